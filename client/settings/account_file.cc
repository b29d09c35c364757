/*
 * Reads and writes an account record as XML elements at the top level, with no enclosing root,
 * each holding one text. Format checks the text fields and writes each element by hand, sealing
 * the trip and private key through a SecretStore and marking them with its marker attribute.
 * Reading takes two steps. Parse turns the text into a map of the first element of each name, with
 * its text, whether it holds child elements, and any marker. Decode turns that map into a record:
 * it unseals marked values and keeps defaults, with a note, for text or port values it cannot use.
 * A bad key or an unknown marker throws instead.
 */
#include "client/settings/account_file.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <sstream>
#include <vector>

#include "client/settings/secret_store.h"
#include "client/settings/strict_value.h"
#include "common/base64.h"

namespace account_file {

namespace {

namespace pt = boost::property_tree;

constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

// Character data with the characters that a reader would take as markup, or would normalise
// (line ends, tabs), written as references.
std::string Escape(std::string_view text) {
  // Tab, line feed and carriage return become numeric references because a reader would normalise
  // them in character data. For example, "a\r\nb" is written as "a&#13;&#10;b" and reads back
  // unchanged.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default: out += c;
    }
  }
  return out;
}

void AppendElement(std::string& out, std::string_view name, std::string_view value, bool sealed) {
  // An empty value becomes an empty element without the marker, so an empty trip or private key
  // reads back unmarked.
  if (value.empty()) {
    out.append("<").append(name).append("/>");
    return;
  }
  out.append("<").append(name);
  // The attribute's value is the store's own marker, which RawValue later requires to match
  // exactly.
  if (sealed) out.append(" ").append(SecretStore::kMarkerAttribute).append("=\"").append(SecretStore::kMarker).append("\"");
  out.append(">").append(Escape(value)).append("</").append(name).append(">");
}

void RequireText(std::string_view value, const char* name) {
  if (!IsXmlText(value)) throw std::invalid_argument(std::string("the account's ") + name + " is not XML text");
}

}  // namespace

bool IsXmlText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    char32_t code = 0;
    std::size_t length = 0;
    // Leads 0x80 to 0xC1 and 0xF5 to 0xFF are refused: these are continuation bytes, the overlong
    // two-byte leads, and leads beyond U+10FFFF.
    if (lead < 0x80) {
      code = lead;
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      code = lead & 0x1F;
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      code = lead & 0x0F;
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      code = lead & 0x07;
      length = 4;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      // Six bits are added per continuation byte. For example, E2 82 AC gives 0x2, then 0x82, then
      // 0x20AC.
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF))) return false;
    if (code >= 0xD800 && code <= 0xDFFF) return false;
    // Controls other than tab, line feed and carriage return, as well as U+FFFE and U+FFFF, are
    // refused.
    const bool xml_char = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                          (code >= 0xE000 && code <= 0xFFFD) || code >= 0x10000;
    if (!xml_char) return false;
    i += length;
  }
  return true;
}

std::string Format(const AccountRecord& record, const SecretStore& store) {
  // All four text fields are checked before any output is built. A record with, for example, a NUL
  // in its host throws std::invalid_argument and yields no text.
  RequireText(record.name, kName);
  RequireText(record.trip, kTrip);
  RequireText(record.model_name, kModelName);
  RequireText(record.host, kHost);
  std::string out = kDeclaration;
  AppendElement(out, kName, record.name, false);
  // The trip is sealed only when it is not empty.
  AppendElement(out, kTrip, record.trip.empty() ? std::string() : store.Protect(kTrip, record.trip), true);
  AppendElement(out, kModelName, record.model_name, false);
  // The port is written in decimal whatever its value, but Decode accepts only 1 to 65535.
  AppendElement(out, kUdpPort, std::to_string(record.udp_port), false);
  AppendElement(out, kHost, record.host, false);
  AppendElement(out, kPublicKey, Base64Encode(record.public_key), false);
  // The private key is sealed as raw bytes, not base64, which is why ReadKey skips base64 decoding
  // for a marked key.
  AppendElement(out, kPrivateKey,
                record.private_key.empty() ? std::string() : store.Protect(kPrivateKey, record.private_key), true);
  return out;
}

Elements Parse(std::string_view text) {
  pt::ptree tree;
  try {
    std::istringstream in{std::string(text)};
    pt::read_xml(in, tree);
  } catch (const pt::xml_parser_error& e) {
    // Both parser failures become AccountFileError, the first with the line where parsing stopped.
    throw AccountFileError("it is not well-formed XML (line " + std::to_string(e.line()) + ": " + e.message() + ")");
  } catch (const pt::ptree_error& e) {
    throw AccountFileError(std::string("it is not well-formed XML (") + e.what() + ")");
  }
  Elements elements;
  for (const auto& [name, node] : tree) {
    // Only the first element of each name counts; later duplicates and comments are skipped.
    if (name == "<xmlcomment>" || elements.count(name) != 0) continue;
    Element element;
    element.text = node.data();
    for (const auto& [child, unused] : node) {
      // Any child other than attributes or comments marks the element as holding elements. Its
      // text is still kept, but Decode will not use it.
      if (child != "<xmlattr>" && child != "<xmlcomment>") element.has_children = true;
    }
    // The path is split at '/' rather than the default '.', so the attribute's name is looked up
    // as one key.
    if (const auto marker = node.get_child_optional(pt::ptree::path_type(std::string("<xmlattr>/") +
                                                                         SecretStore::kMarkerAttribute, '/'))) {
      element.protection = marker->data();
    }
    elements.emplace(name, std::move(element));
  }
  // An XML document needs an element; a file without one is not an account file.
  if (elements.empty()) throw AccountFileError("it holds no XML element");
  return elements;
}

bool AnyProtected(const Elements& elements) {
  for (const auto& [name, element] : elements) {
    // Any marker counts here, known or not.
    if (element.protection) return true;
  }
  return false;
}

namespace {

// The value of an element as it stands in the file, unsealed when it is marked; nothing when the
// element is missing.
std::optional<std::string> RawValue(const Elements& elements, const char* name, const SecretStore& store) {
  const auto found = elements.find(name);
  if (found == elements.end()) return std::nullopt;
  const Element& element = found->second;
  // An unmarked element's text is returned as it stands.
  if (!element.protection) return element.text;
  // A marker other than the store's own is refused rather than read as clear text.
  if (*element.protection != SecretStore::kMarker) {
    throw AccountFileError(std::string("the element \"") + name + "\" is protected in a way this client does not know");
  }
  try {
    // A store failure is rethrown as AccountFileError, naming the element.
    return store.Unprotect(name, element.text);
  } catch (const SecretStoreError& e) {
    throw AccountFileError(std::string("the element \"") + name + "\" cannot be unprotected: " + e.what());
  }
}

void ReadText(const Elements& elements, const char* name, const SecretStore& store, std::string& value,
              std::vector<std::string>& notes) {
  const auto raw = RawValue(elements, name, store);
  if (!raw) return;
  // Unsealing comes first, so a marked element that cannot be unsealed throws even when it holds
  // elements.
  if (elements.at(name).has_children) {
    notes.push_back(std::string("the element \"") + name + "\" holds elements, not text; its default is used");
  } else if (!IsXmlText(*raw)) {
    notes.push_back(std::string("the element \"") + name +
                    "\" holds characters that XML 1.0 cannot carry (or is not UTF-8); its default is used");
  } else {
    value = *raw;
  }
}

void ReadKey(const Elements& elements, const char* name, const SecretStore& store, std::string& value) {
  const auto raw = RawValue(elements, name, store);
  if (!raw) return;
  const Element& element = elements.at(name);
  // Keys get no default: a key element with children throws rather than adding a note.
  if (element.has_children) throw AccountFileError(std::string("the element \"") + name + "\" holds elements");
  // A sealed key holds the DER itself; a key in the clear is its base64 text.
  if (element.protection) {
    value = *raw;
    return;
  }
  try {
    value = Base64Decode(*raw);
  } catch (const std::invalid_argument&) {
    throw AccountFileError(std::string("the element \"") + name + "\" is not base64");
  }
}

}  // namespace

AccountRecord Decode(const Elements& elements, const SecretStore& store, std::vector<std::string>& notes) {
  AccountRecord record;
  ReadText(elements, kName, store, record.name, notes);
  ReadText(elements, kTrip, store, record.trip, notes);
  ReadText(elements, kModelName, store, record.model_name, notes);
  ReadText(elements, kHost, store, record.host, notes);
  if (const auto port = RawValue(elements, kUdpPort, store)) {
    // A port element with children, or a value that ParseInteger refuses against 1 to 65535 (such
    // as "0" or "65536"), keeps the record's default and adds a note naming it.
    const auto value = elements.at(kUdpPort).has_children ? std::nullopt : strict_value::ParseInteger(*port, 1, 65535);
    if (value) {
      record.udp_port = static_cast<std::uint16_t>(*value);
    } else {
      notes.push_back(std::string("the element \"") + kUdpPort +
                      "\" is not a port number from 1 to 65535; the default " + std::to_string(record.udp_port) +
                      " is used");
    }
  }
  // A missing key element leaves that key empty, while an unreadable one stops the whole decode.
  ReadKey(elements, kPublicKey, store, record.public_key);
  ReadKey(elements, kPrivateKey, store, record.private_key);
  return record;
}

}  // namespace account_file
