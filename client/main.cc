// The client program. It reads no command line: everything comes from config.json and
// account.xml in the working directory.
#include <csignal>

#include "client/application.h"

int main() {
  std::signal(SIGPIPE, SIG_IGN);
  int result = 0;
  {
    Application application;
    result = application.Run();
  }
  return result;
}
