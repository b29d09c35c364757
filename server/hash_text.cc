#include "server/hash_text.h"

#include <cryptopp/sha.h>

#include <array>

namespace {

// a-z, A-Z, then 26 ASCII punctuation characters: none of them a double quote, apostrophe, comma,
// backslash, backquote, vertical bar or angle bracket, so a trip is safe inside quotes, lists and
// markup. '!' and '#' stand twice to fill the 26 places.
constexpr std::string_view kTripAlphabet =
    "abcdefghijklmnopqrstuvwxyz"
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
    "!#$%&()*+-./:;=?@[]^_{}~!#";
static_assert(kTripAlphabet.size() == 78);

}  // namespace

std::string MakeHashText(std::string_view text) {
  std::array<CryptoPP::byte, CryptoPP::SHA512::DIGESTSIZE> digest{};
  CryptoPP::SHA512().CalculateDigest(
      digest.data(), reinterpret_cast<const CryptoPP::byte*>(text.data()), text.size());
  std::string trip;
  trip.reserve(20);
  for (size_t i = 0; i < 20; ++i) trip += kTripAlphabet[digest[i] % kTripAlphabet.size()];
  return trip;
}
