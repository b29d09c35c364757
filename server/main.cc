// The server program: reads config.json, tells whether a client started it (the client's start
// mark, and its presence object), logs its banner, stops at once when the client that started it
// is already gone, watches that client (if there is one), makes its key pair, account store,
// network server and command handler, and runs the event loop on this thread until it is
// stopped. The command line is not read.
#include <csignal>
#include <exception>
#include <optional>

#include "common/logger.h"
#include "common/presence_mapping.h"
#include "common/start_mark.h"
#include "network/key_pair.h"
#include "server/account_database.h"
#include "server/client_watch.h"
#include "server/command_handler.h"
#include "server/network_server.h"
#include "server/pending_stop.h"
#include "server/server_config.h"
#include "server/version.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  // The mark leaves the environment first: nothing that this server starts inherits it.
  const presence::StartMark mark = presence::TakeStartMark();
  const ServerConfig config = ReadServerConfig("config.json");
  // Whether a client started this server is settled before the key pair, which takes seconds:
  // a client that ends meanwhile is then noticed by the watch instead of leaving a server that
  // runs on by itself.
  const bool with_client = presence::PresenceMappingExists(presence::kServerWithClient);
  Logger::Info("%s", kVersionBanner);
  if (mark == presence::StartMark::kForeign) {
    Logger::Error("%s holds a value that no client sets: ignored", presence::kStartMarkVariable);
  }
  if (mark == presence::StartMark::kClient && !with_client) {
    // The client that started this server ended before the server could look for it.
    Logger::Info("The client that started this server is gone: stop server");
    return 0;
  }
  if (!with_client) Logger::Info("Stand-alone Mode");
  try {
    PendingStop stop;
    std::optional<ClientWatch> watch;
    if (with_client) watch.emplace(presence::kServerWithClient, [&stop] { stop.Request(); });
    const network::KeyPair key_pair;
    AccountDatabase accounts;
    network::Server server(config);
    CommandHandler handler(server, accounts, key_pair, config);
    // A stop asked for while the key pair was made takes effect here: Run returns at once.
    const PendingStop::Attachment stops_server = stop.Attach([&server] { server.Stop(); });
    server.Run(handler.AsCallback());
    // The attachment ends before the server it stops is destroyed; the watch is joined last.
  } catch (const std::exception& failure) {
    Logger::Error("%s", EscapeLogText(failure.what()));
    Logger::Info("Stop Server");
    return 1;
  }
  return 0;
}
