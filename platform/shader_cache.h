#pragma once
// Compiled GL programs kept by name for the life of a context.
#include <epoxy/gl.h>

#include <string>
#include <unordered_map>

namespace platform {

class ShaderCache {
 public:
  static ShaderCache& Instance();

  // The program of that name, compiled and linked at the first request. 0 on failure (logged).
  GLuint Get(const std::string& name, const std::string& vertex_source,
             const std::string& fragment_source);
  // Forgets every program (the context that held them is gone or about to go).
  void Clear(bool delete_programs);

 private:
  std::unordered_map<std::string, GLuint> programs_;
};

}  // namespace platform
