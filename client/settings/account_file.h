#pragma once
// The text form of account.xml: the XML declaration on a line of its own, then the seven
// elements at the top level in a fixed order with nothing between them, each value as character
// data with XML's special characters as entities, an empty value as an empty-element tag, the
// secrets sealed by a SecretStore and marked:
//
//   <?xml version="1.0" encoding="utf-8"?>
//   <name>???</name><trip/><model_name>char:...</model_name><udp_port>39391</udp_port>
//   <host>127.0.0.1</host><public_key>MIIB...</public_key><private_key protected="aes-256-gcm">...</private_key>
//
// (shown on several lines here; the file has no line break after the declaration's).
// Free functions without state; any thread may call them.
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class SecretStore;

// The account's values, with the defaults of a missing element. Keys are DER.
struct AccountRecord {
  std::string name = "???";
  std::string trip;
  std::string model_name = "char:\xE3\x82\xBD\xE3\x83\xA9\xE3\x83\x8E\xE3\x82\xA2";  // char:ソラノア
  std::uint16_t udp_port = 39391;
  std::string host = "127.0.0.1";
  std::string public_key;
  std::string private_key;

  bool operator==(const AccountRecord&) const = default;
};

// A file that cannot be used as an account; the message is fit for the log (no secrets).
class AccountFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace account_file {

inline constexpr char kName[] = "name";
inline constexpr char kTrip[] = "trip";
inline constexpr char kModelName[] = "model_name";
inline constexpr char kUdpPort[] = "udp_port";
inline constexpr char kHost[] = "host";
inline constexpr char kPublicKey[] = "public_key";
inline constexpr char kPrivateKey[] = "private_key";

// True when `text` is well-formed UTF-8 made only of characters XML 1.0 can carry (tab, line
// feed, carriage return and U+0020 on, without surrogates, U+FFFE and U+FFFF); so no NUL.
bool IsXmlText(std::string_view text);

// One top-level element as read: its character data, whether it has child elements, and the
// value of its marker attribute when it has one.
struct Element {
  std::string text;
  bool has_children = false;
  std::optional<std::string> protection;
};
// The first occurrence of each top-level element, by name; other elements are kept too.
using Elements = std::map<std::string, Element>;

// The whole file text. `private_key` and `trip` are sealed by `store` when not empty. Every
// text value must pass IsXmlText (std::invalid_argument otherwise).
std::string Format(const AccountRecord& record, const SecretStore& store);

// Reads the elements of a file text. Throws AccountFileError when the text is not well-formed
// XML or holds no element.
Elements Parse(std::string_view text);

// True when some element carries the marker attribute.
bool AnyProtected(const Elements& elements);

// The account held by the elements, each missing element at its default, marked values unsealed
// by `store`. A text or number element that cannot be used keeps its default and adds a line to
// `notes`. Throws AccountFileError when the file cannot be used at all: a key element that is
// not base64, a marked value that does not open, an unknown marker.
AccountRecord Decode(const Elements& elements, const SecretStore& store, std::vector<std::string>& notes);

}  // namespace account_file
