#pragma once
// RSA key pairs for test clients. Making a 3072-bit key takes long, so the build makes a few
// once (make_client_keys) and every test reads them from that file.
#include <string>
#include <vector>

struct ClientKey {
  std::string public_der;
  std::string private_der;
};

// The keys of the file the build made; the test fails when there are fewer than `count`.
const std::vector<ClientKey>& ClientKeys();
const ClientKey& ClientKeyAt(size_t index);

// Writes `keys` to `path` (one line of base64 public key, one of base64 private key, each).
void WriteClientKeys(const std::string& path, const std::vector<ClientKey>& keys);
std::vector<ClientKey> ReadClientKeys(const std::string& path);
