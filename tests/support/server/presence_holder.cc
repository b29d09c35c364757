// Stands in for a client that started its server: holds the presence object until it is killed.
// Prints "ready" once it holds it.
#include <unistd.h>

#include <iostream>

#include "common/presence_mapping.h"

int main() {
  presence::PresenceMapping held(presence::kServerWithClient);
  std::cout << "ready" << std::endl;
  for (;;) ::pause();
}
