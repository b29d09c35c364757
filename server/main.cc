// The server program: reads config.json, logs its banner, makes its key pair, account store,
// network server and command handler, watches the client that started it (if one did), and runs
// the event loop on this thread until it is stopped. The command line is not read.
#include <csignal>
#include <exception>
#include <optional>

#include "common/logger.h"
#include "common/presence_mapping.h"
#include "network/key_pair.h"
#include "server/account_database.h"
#include "server/client_watch.h"
#include "server/command_handler.h"
#include "server/network_server.h"
#include "server/server_config.h"
#include "server/version.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  const ServerConfig config = ReadServerConfig("config.json");
  Logger::Info("%s", kVersionBanner);
  try {
    const network::KeyPair key_pair;
    AccountDatabase accounts;
    network::Server server(config);
    CommandHandler handler(server, accounts, key_pair, config);
    std::optional<ClientWatch> watch;
    if (presence::PresenceMappingExists(presence::kServerWithClient)) {
      watch.emplace(presence::kServerWithClient, [&server] { server.Stop(); });
    } else {
      Logger::Info("Stand-alone Mode");
    }
    server.Run(handler.AsCallback());
    // The watch ends (and is joined) before the server it stops is destroyed.
  } catch (const std::exception& failure) {
    Logger::Error("%s", EscapeLogText(failure.what()));
    Logger::Info("Stop Server");
    return 1;
  }
  return 0;
}
