#include "server/server_info.h"

#include "common/json_text.h"
#include "server/version.h"

std::string MakeServerInfo(const ServerConfig& config, int user_count) {
  const std::string version = std::to_string(kVersionMajor) + '.' + std::to_string(kVersionMinor) +
                              '.' + std::to_string(kVersionRevision);
  return "{\"nam\":" + JsonQuote(config.server_name) + ",\"ver\":" + JsonQuote(version) +
         ",\"cnt\":" + std::to_string(user_count) + ",\"cap\":" + std::to_string(config.capacity) +
         ",\"stg\":" + JsonQuote(config.stage) + "}";
}
