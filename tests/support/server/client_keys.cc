/*
 * Stores test RSA key pairs as base64 text, two lines per key, and reads them back; ClientKeys
 * loads the build's key file once, and ClientKeyAt hands out one of its keys by index.
 */
#include "tests/support/server/client_keys.h"

#include <fstream>
#include <stdexcept>

#include "common/base64.h"

void WriteClientKeys(const std::string& path, const std::vector<ClientKey>& keys) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const ClientKey& key : keys) {
    out << Base64Encode(key.public_der) << '\n' << Base64Encode(key.private_der) << '\n';
  }
  // Checked once after all writes: a failed open or a failed write leaves the stream failed, so
  // either one throws.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<ClientKey> ReadClientKeys(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<ClientKey> keys;
  std::string public_line, private_line;
  // A missing file gives no keys, and a last public line without its private line is dropped.
  while (std::getline(in, public_line) && std::getline(in, private_line)) {
    keys.push_back({Base64Decode(public_line), Base64Decode(private_line)});
  }
  return keys;
}

const std::vector<ClientKey>& ClientKeys() {
  // A function-local static: the file is read on the first call only, and later calls share the
  // same vector.
  static const std::vector<ClientKey> keys = ReadClientKeys(QQO_CLIENT_KEYS_FILE);
  return keys;
}

const ClientKey& ClientKeyAt(size_t index) {
  const auto& keys = ClientKeys();
  if (index >= keys.size()) {
    throw std::runtime_error("only " + std::to_string(keys.size()) + " test keys in " +
                             QQO_CLIENT_KEYS_FILE);
  }
  return keys[index];
}
