#include "server/server_config.h"

#include <boost/property_tree/ptree.hpp>
#include <cmath>
#include <limits>
#include <optional>

#include "common/json_reader.h"

namespace {

// The key's text as a whole integer within [low, high], or nothing.
std::optional<long long> ReadInteger(const boost::property_tree::ptree& root, const char* key,
                                     long long low, long long high) {
  const auto child = root.get_child_optional(key);
  if (!child || !child->empty()) return std::nullopt;  // absent, or an object or array
  const auto value = child->get_value_optional<long long>();
  if (!value || *value < low || *value > high) return std::nullopt;
  return *value;
}

// The key's text as a finite number above 0, or nothing.
std::optional<double> ReadPositive(const boost::property_tree::ptree& root, const char* key) {
  const auto child = root.get_child_optional(key);
  if (!child || !child->empty()) return std::nullopt;
  const auto value = child->get_value_optional<double>();
  if (!value || !std::isfinite(*value) || *value <= 0) return std::nullopt;
  return *value;
}

std::optional<std::string> ReadText(const boost::property_tree::ptree& root, const char* key) {
  const auto child = root.get_child_optional(key);
  if (!child || !child->empty()) return std::nullopt;
  return child->data();
}

}  // namespace

ServerConfig ReadServerConfig(const std::filesystem::path& path) {
  ServerConfig config;
  boost::property_tree::ptree root;
  try {
    ReadJsonFile(path, root);
  } catch (const boost::property_tree::ptree_error&) {
    return config;
  }
  if (const auto port = ReadInteger(root, "port", 0, std::numeric_limits<uint16_t>::max())) {
    config.port = static_cast<uint16_t>(*port);
  }
  if (const auto name = ReadText(root, "server_name")) config.server_name = *name;
  if (const auto stage = ReadText(root, "stage")) config.stage = *stage;
  if (const auto capacity = ReadInteger(root, "capacity", std::numeric_limits<int32_t>::min(),
                                        std::numeric_limits<int32_t>::max())) {
    config.capacity = static_cast<int32_t>(*capacity);
  }
  if (const auto timeout = ReadInteger(root, "login_timeout", 1, 24 * 60 * 60)) {
    config.login_timeout = std::chrono::seconds(*timeout);
  }
  if (const auto burst = ReadInteger(root, "login_burst", 1, std::numeric_limits<int32_t>::max())) {
    config.login_burst = static_cast<int32_t>(*burst);
  }
  if (const auto places = ReadInteger(root, "waiting_per_address", 1, std::numeric_limits<int32_t>::max())) {
    config.waiting_per_address = static_cast<int32_t>(*places);
  }
  if (const auto places = ReadInteger(root, "sessions_per_address", 1, std::numeric_limits<int32_t>::max())) {
    config.sessions_per_address = static_cast<int32_t>(*places);
  }
  if (const auto rate = ReadPositive(root, "logins_per_second")) config.logins_per_second = *rate;
  if (const auto burst = ReadPositive(root, "relay_burst_bytes")) config.relay_burst_bytes = *burst;
  if (const auto rate = ReadPositive(root, "relay_bytes_per_second")) config.relay_bytes_per_second = *rate;
  return config;
}
