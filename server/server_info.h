#pragma once
// The JSON text with which the server answers a UDP information request.
#include <string>

#include "server/server_config.h"

// {"nam":<server_name>,"ver":"0.1.5","cnt":<connected sessions>,"cap":<capacity>,"stg":<stage>}
// without a blank anywhere.
std::string MakeServerInfo(const ServerConfig& config, int user_count);
