#pragma once
// The error of a body or frame that does not fit its layout. The session that meets it writes
// its text as an error line and drops that one command; the connection stays.
#include <stdexcept>
#include <string>

namespace network {

class MalformedCommand : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace network
