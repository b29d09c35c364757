#pragma once
// The prepared image of an environment's engine heap: a startup snapshot whose default context
// already holds Sugar (script_libraries.h), made at build time by tools/script_image from the
// shipped library files. An engine instance made from it has it without compiling or running
// it; the environment then only adds `Script`, and loads the compiler when it is first asked for.
//
// The file ("libraries.image" beside the libraries) is a short text header and the snapshot:
//   QQO script image 2                                          (the layout: Sugar alone)
//   engine <V8 version> <build id of the engine's library>
//   <library file name> <SHA-256 of the file, or "missing">     (one line per library)
//   snapshot <size in bytes> <SHA-256 of the snapshot>
//   <empty line>
//   <the snapshot's bytes>
// An image is used only when its header names this process's engine and the library files
// that the environment would load now, byte for byte, and its snapshot is whole (size and
// hash). Any other image is never handed to the engine: the libraries are then loaded from
// their files, and the log says why in one line.
//
// Instances made from the image and instances made from the engine's own snapshot never live
// at the same time in a process: the engine shares one read-only heap among its live instances,
// set up from the snapshot of the first, and an instance of the other kind beside them breaks.
// So while an environment's instance lives, every new one is made the same way (from the same
// image, or without one), whatever the files say meanwhile. When none lives, the image and the
// library files are looked at again (their size, time and inode), and read and hashed again
// only when one of them changed: a run checks them once. The accepted snapshot is shared, and
// stays alive for as long as an instance made from it does.
#include <v8.h>

#include <filesystem>
#include <memory>
#include <string>

class ScriptImage {
 public:
  static constexpr const char* kFileName = "libraries.image";

  // What one engine instance is made from, held from before the instance is made until after
  // it is disposed.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    ~Hold();
    // The image, or null: the libraries are then loaded from their files.
    const ScriptImage* image() const { return image_.get(); }

   private:
    friend class ScriptImage;
    std::shared_ptr<const ScriptImage> image_;
    bool held_ = false;
  };

  // The choice for a new engine instance of an environment that loads its libraries from
  // `folder` ("resources/js"): the image when it may be used (a reason why not is logged once
  // per state of the files), while no other instance lives; otherwise what the live instances
  // were made from. Any thread.
  static Hold ForInstance(const std::filesystem::path& folder);

  // The header that an image for the library files in `folder` has on this engine, without its
  // snapshot line.
  static std::string Identity(const std::filesystem::path& folder);

  // Writes an image of the snapshot for the library files in `folder` to `path` (through a
  // temporary file, so a reader never sees half of it). False, with `error` set, on failure.
  static bool Write(const std::filesystem::path& path, const std::filesystem::path& folder,
                    const v8::StartupData& snapshot, std::string* error);

  // Reads and checks the image at `path` against `folder`. Null, with `error` set to the
  // reason, when it may not be used.
  static std::shared_ptr<const ScriptImage> Read(const std::filesystem::path& path,
                                                 const std::filesystem::path& folder,
                                                 std::string* error);

  // For Isolate::CreateParams::snapshot_blob; valid while this object lives.
  const v8::StartupData* snapshot() const { return &snapshot_; }

  ScriptImage(const ScriptImage&) = delete;
  ScriptImage& operator=(const ScriptImage&) = delete;

 private:
  explicit ScriptImage(std::string bytes, size_t snapshot_offset);

  std::string bytes_;  // the snapshot
  v8::StartupData snapshot_{};
};
