#pragma once
// At-rest protection of the account's secrets (the private key and the trip in account.xml).
//
// Each value is sealed with AES-256-GCM under a random 256-bit key made once per user and kept
// in a file of its own, <data>/quoril-online/account.key, where <data> is $XDG_DATA_HOME when it
// is an absolute path and ~/.local/share otherwise. The folder is made with mode 0700, the key
// file with mode 0600 (exclusive create, no symbolic links followed). Every value gets a fresh
// 96-bit nonce, and the name of the element that holds it is bound in as associated data, so a
// sealed value cannot be moved to another element. A sealed value is the base64 text of
// nonce | ciphertext | 128-bit tag.
//
// A key file that exists but cannot be used (a symbolic link, not a regular file, not the user's,
// open to group or others, of the wrong size, unreadable) is never replaced: opening fails with
// the reason, and the caller keeps what it protects untouched.
//
// A SecretStore object is immutable after Open; any thread may use it.
#include <cryptopp/secblock.h>

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

class SecretStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SecretStore {
 public:
  // An element that holds a sealed value carries the attribute protected="aes-256-gcm".
  static constexpr char kMarkerAttribute[] = "protected";
  static constexpr char kMarker[] = "aes-256-gcm";
  static constexpr std::size_t kKeySize = 32;
  static constexpr std::size_t kNonceSize = 12;
  static constexpr std::size_t kTagSize = 16;

  // Where the per-user key lives. Throws SecretStoreError when neither $XDG_DATA_HOME nor a
  // home folder is known.
  static std::filesystem::path DefaultKeyPath();

  // Reads the key at `key_path`. With `create`, a key that does not exist yet is made first
  // (its folder too); without, a missing key is an error. Throws SecretStoreError with a reason
  // fit for the log (never key material).
  static SecretStore Open(const std::filesystem::path& key_path, bool create);

  // The sealed form of `plain`, with `label` as associated data.
  std::string Protect(std::string_view label, std::string_view plain) const;
  // The plain value. Throws SecretStoreError when the text is not base64, is too short, or does
  // not authenticate under this key and label.
  std::string Unprotect(std::string_view label, std::string_view sealed) const;

 private:
  explicit SecretStore(CryptoPP::SecByteBlock key) : key_(std::move(key)) {}

  CryptoPP::SecByteBlock key_;
};
