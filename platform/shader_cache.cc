/*
 * Compiles a vertex and a fragment shader, links them, and keeps the program under its name, so a
 * later request for that name returns it without reading the sources. Only programs that link are
 * stored, so a name that failed is built again on its next request. The shader objects are deleted
 * after each attempt, whatever its outcome. Clear empties the map and deletes the GL programs only
 * when asked to.
 */
#include "platform/shader_cache.h"

#include <vector>

#include "common/logger.h"

namespace platform {
namespace {

// The compiler's or linker's message of a shader or program object.
template <class GetParameter, class GetLog>
std::string InfoLog(GLuint object, GetParameter get_parameter, GetLog get_log) {
  GLint length = 0;
  get_parameter(object, GL_INFO_LOG_LENGTH, &length);
  // The extra byte guarantees a terminator, even when the length is 0 and nothing is written.
  std::vector<char> log(static_cast<size_t>(length) + 1);
  get_log(object, length, nullptr, log.data());
  return log.data();
}

GLuint Compile(GLenum type, const std::string& source, const std::string& name) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    Logger::Error("Shader %s does not compile: %s", name,
                  InfoLog(shader, glGetShaderiv, glGetShaderInfoLog));
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

ShaderCache& ShaderCache::Instance() {
  static ShaderCache cache;
  return cache;
}

GLuint ShaderCache::Get(const std::string& name, const std::string& vertex_source,
                        const std::string& fragment_source) {
  auto it = programs_.find(name);
  // A cached name returns its program even if different sources are passed now.
  if (it != programs_.end()) return it->second;
  GLuint vs = Compile(GL_VERTEX_SHADER, vertex_source, name);
  GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment_source, name);
  GLuint program = 0;
  // Linking is tried only when both stages compiled, and each failed stage has already been
  // logged.
  if (vs != 0 && fs != 0) {
    program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      Logger::Error("Shader %s does not link: %s", name,
                    InfoLog(program, glGetProgramiv, glGetProgramInfoLog));
      glDeleteProgram(program);
      program = 0;
    }
  }
  if (vs != 0) glDeleteShader(vs);
  if (fs != 0) glDeleteShader(fs);
  if (program != 0) programs_[name] = program;
  return program;
}

void ShaderCache::Clear(bool delete_programs) {
  if (delete_programs) {
    for (auto& [name, program] : programs_) glDeleteProgram(program);
  }
  programs_.clear();
}

}  // namespace platform
