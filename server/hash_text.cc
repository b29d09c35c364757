#include "server/hash_text.h"

#include "network/encrypter.h"

namespace {

// a-z, A-Z, then 26 ASCII punctuation characters: none of them a double quote, apostrophe, comma,
// backslash, backquote, vertical bar or angle bracket, so a trip is safe inside quotes, lists and
// markup. '!' and '#' stand twice to fill the 26 places.
constexpr std::string_view kTripAlphabet =
    "abcdefghijklmnopqrstuvwxyz"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "!#$%&()*+-./:;=?@[]^_{}~!#";
static_assert(kTripAlphabet.size() == 78);

constexpr size_t kTripLength = 20;

}  // namespace

std::string MakeHashText(std::string_view text) {
  const std::string digest = network::Encrypter::GetHash(text);
  std::string trip;
  trip.reserve(kTripLength);
  for (size_t i = 0; i < kTripLength; ++i) {
    trip += kTripAlphabet[static_cast<unsigned char>(digest[i]) % kTripAlphabet.size()];
  }
  return trip;
}
