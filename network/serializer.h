#pragma once
// The body serializer: big-endian integers, u32-length-prefixed strings, tuples of them laid
// one after another. The frame around a body (byte stuffing, LZ4 blocks) is network/framing.h.
//
// Field types on the wire: std::uint8_t, std::int8_t, std::uint16_t, std::int16_t,
// std::uint32_t and strings. Plain int is refused at compile time, so every field states its
// width.
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "network/malformed_command.h"

namespace network::serializer {

template <class T>
concept WireInteger = std::same_as<T, std::uint8_t> || std::same_as<T, std::int8_t> ||
                      std::same_as<T, std::uint16_t> || std::same_as<T, std::int16_t> ||
                      std::same_as<T, std::uint32_t>;

template <class T>
concept WireString = !WireInteger<T> && !std::is_arithmetic_v<T> &&
                     std::convertible_to<const T&, std::string_view>;

template <class T>
concept WireField = WireInteger<std::remove_cvref_t<T>> || WireString<std::remove_cvref_t<T>>;

// The bytes in reverse order.
std::string ReverseBytes(std::string_view bytes);

namespace detail {

template <WireInteger T>
void Append(std::string& out, T value) {
  using U = std::make_unsigned_t<T>;
  const U bits = static_cast<U>(value);
  for (int shift = 8 * (static_cast<int>(sizeof(T)) - 1); shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((bits >> shift) & 0xFF));
  }
}

inline void Append(std::string& out, std::string_view text) {
  Append(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

template <WireInteger T>
constexpr std::size_t WireSize(T) {
  return sizeof(T);
}
inline std::size_t WireSize(std::string_view text) { return 4 + text.size(); }

// Reads fields from the front of a byte range; every read checks its length first.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  template <WireInteger T>
  void Read(T& value) {
    Need(sizeof(T), "integer");
    using U = std::make_unsigned_t<T>;
    U bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      bits = static_cast<U>((bits << 8) | static_cast<unsigned char>(bytes_[offset_ + i]));
    }
    offset_ += sizeof(T);
    value = static_cast<T>(bits);
  }

  void Read(std::string& value) {
    std::uint32_t length = 0;
    Read(length);
    Need(length, "string");
    value.assign(bytes_.substr(offset_, length));
    offset_ += length;
  }

  std::size_t Consumed() const { return offset_; }

 private:
  void Need(std::size_t count, const char* what) const;

  std::string_view bytes_;
  std::size_t offset_ = 0;
};

}  // namespace detail

// Writers: one field or a tuple of fields, in wire order.
//   Serialize(std::uint16_t{39391})                      -> 99 DF
//   Serialize(std::string("ab"))                         -> 00 00 00 02 61 62
//   Serialize(x, y, z, angle, speed)  (s16 s16 s16 u8 s8) -> command 7
template <WireField... T>
  requires(sizeof...(T) >= 1)
std::string Serialize(const T&... fields) {
  std::string out;
  out.reserve((detail::WireSize(fields) + ...));
  (detail::Append(out, fields), ...);
  return out;
}

// Destructive primitive reader: takes one field from the front of `bytes` and removes it.
//   std::uint32_t id = Deserialize<std::uint32_t>(body);
// Throws MalformedCommand (and leaves `bytes` unchanged) when the field is not all there.
template <class T>
  requires WireInteger<T> || std::same_as<T, std::string>
T Deserialize(std::string& bytes) {
  detail::Reader reader(bytes);
  T value{};
  reader.Read(value);
  bytes.erase(0, reader.Consumed());
  return value;
}

// Tuple reader: fills the outputs in wire order from a copy of `bytes` and returns how many
// bytes it consumed; bytes behind the layout are ignored.
//   std::string info, json;  Deserialize(body, info, json);             command 21
//   Deserialize(body, id, x, y, z, angle, speed);                        command 6
// Throws MalformedCommand when the body is too short; the outputs are then unspecified.
template <class... T>
  requires(sizeof...(T) >= 1 && ((WireInteger<T> || std::same_as<T, std::string>) && ...))
std::size_t Deserialize(std::string_view bytes, T&... fields) {
  detail::Reader reader(bytes);
  (reader.Read(fields), ...);
  return reader.Consumed();
}

// A command body as a struct: `Fields(Body&)`, found by argument lookup in the body's namespace,
// ties its members in wire order, and that one list serves the writer and the reader.
//   auto Fields(PlayerUpdateRequest& b) { return std::tie(b.user_id, b.known_revision); }
//   SerializeBody(PlayerUpdateRequest{7, 0});  DeserializeBody<PlayerUpdateRequest>(body);
template <class Body>
std::string SerializeBody(Body body) {
  return std::apply([](const auto&... fields) { return Serialize(fields...); }, Fields(body));
}

// Throws MalformedCommand when the body is too short for the layout; bytes behind it are ignored.
template <class Body>
Body DeserializeBody(std::string_view bytes) {
  Body body;
  std::apply([bytes](auto&... fields) { Deserialize(bytes, fields...); }, Fields(body));
  return body;
}

}  // namespace network::serializer
