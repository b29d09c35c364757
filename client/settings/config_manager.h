#pragma once
// The client's settings from config.json, which the user edits by hand; the client only reads
// it. Filled once by the loader thread (and read once more, earlier, by Application::Init for the
// window settings); read-only afterwards, so any thread may read it then.
#include <cstdint>
#include <memory>
#include <string>

class ManagerAccessor;

class ConfigManager {
 public:
  explicit ConfigManager(std::shared_ptr<ManagerAccessor> accessor = nullptr);

  // Fills every setting from the JSON file at `path`. A missing, unreadable or invalid file,
  // or one longer than the JSON reader takes (kMaxJsonBytes, never read whole), leaves every
  // default; a key that is missing keeps its default; a value of the wrong type or
  // out of its member's range keeps the default and logs a line.
  static void Load(const std::string& path, ConfigManager& target);

  bool fullscreen() const { return fullscreen_; }
  int32_t screen_width() const { return screen_width_; }
  int32_t screen_height() const { return screen_height_; }
  bool antialias() const { return antialias_; }
  uint16_t port() const { return port_; }
  uint16_t udp_port() const { return udp_port_; }
  int32_t max_local_storage_size() const { return max_local_storage_size_; }
  float edge_size() const { return edge_size_; }

 private:
  std::shared_ptr<ManagerAccessor> accessor_;
  bool fullscreen_ = false;
  int32_t screen_width_ = 800;
  int32_t screen_height_ = 600;
  bool antialias_ = false;
  uint16_t port_ = 39390;
  uint16_t udp_port_ = 39391;
  int32_t max_local_storage_size_ = 512000;
  float edge_size_ = 1.0f;
};
