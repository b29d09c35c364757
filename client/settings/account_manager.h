#pragma once
// The user's identity from account.xml: display name, trip, character model, last host, UDP
// port and the RSA key pair by which servers recognise the user. Made by the loading screen,
// filled and saved by its loader thread, changed by the title screen (host) and the script API
// (name, trip, model name), saved again when the world screen ends. Every member is guarded by
// one mutex, so any thread may call any operation.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class ManagerAccessor;

class AccountManager {
 public:
  // The lengths of the account's texts that the login sends (bytes of UTF-8); the account data
  // leaves out a text outside them.
  static constexpr std::size_t kMaxNameBytes = 16;
  static constexpr std::size_t kMaxTripBytes = 16;
  static constexpr std::size_t kMaxModelNameBytes = 64;
  // The largest account.xml that Load reads; Save refuses to write a larger one.
  static constexpr std::size_t kMaxFileSize = 1 << 20;

  explicit AccountManager(std::shared_ptr<ManagerAccessor> accessor = nullptr);

  // Fills the account from the file (defaults for missing elements), makes a key pair when the
  // private key is missing (the public key is derived when only it is missing), then saves.
  // A file that exists but cannot be used (not XML, a bad key, a protected value that does not
  // open, an unreadable per-user key) is kept byte for byte and the reason logged; the account
  // then runs on defaults with a key pair of this run only and is never saved (usable() false).
  void Load(const std::string& path);
  // Writes the file atomically (temporary file in the same folder, fsync, read back and parsed,
  // rename, mode 0600), private_key and trip protected. Returns false (logged) when the account
  // is unusable, when the file would be larger than Load reads (kMaxFileSize), or when it could
  // not be written; the old file then stays as it was.
  bool Save(const std::string& path);
  // The body of the account data command (17).
  std::string Serialize() const;

  bool usable() const;

  std::string GetPublicKey() const;
  std::string GetPrivateKey() const;
  std::string GetName() const;
  std::string GetTrip() const;
  std::string GetModelName() const;
  std::string GetHost() const;
  uint16_t GetUdpPort() const;

  // The setters refuse (false, nothing changed) text that holds NUL or characters XML 1.0
  // cannot carry, or that is not valid UTF-8.
  bool SetName(const std::string& name);
  bool SetTrip(const std::string& trip);
  bool SetModelName(const std::string& model_name);
  bool SetHost(const std::string& host);

 private:
  // Save with mutex_ held.
  bool SaveLocked(const std::string& path);

  std::shared_ptr<ManagerAccessor> accessor_;
  mutable std::mutex mutex_;
  bool usable_ = true;
  std::string public_key_;
  std::string private_key_;
  std::string name_ = "???";
  std::string trip_;
  std::string model_name_ = "char:\xE3\x82\xBD\xE3\x83\xA9\xE3\x83\x8E\xE3\x82\xA2";  // char:ソラノア
  std::string host_ = "127.0.0.1";
  uint16_t udp_port_ = 39391;
};
