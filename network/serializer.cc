/*
 * Length check of the body reader: a read that would pass the end throws MalformedCommand naming
 * the field kind, its size, the offset and the body's length.
 */
#include "network/serializer.h"

namespace network::serializer {

namespace detail {

void Reader::Need(std::size_t count, const char* what) const {
  if (bytes_.size() - offset_ < count) {
    throw MalformedCommand("Malformed command: " + std::string(what) + " of " +
                           std::to_string(count) + " bytes at offset " + std::to_string(offset_) +
                           " runs past the end of " + std::to_string(bytes_.size()) + " bytes");
  }
}

}  // namespace detail

std::string ReverseBytes(std::string_view bytes) { return std::string(bytes.rbegin(), bytes.rend()); }

}  // namespace network::serializer
