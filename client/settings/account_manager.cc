/*
 * Loads, holds and saves the account. Load reads account.xml with ReadAccountFile, parses and
 * decodes it through account_file with the per-user SecretStore, and completes the key pair with
 * SettleKeys; on success it moves the record into the members and writes it back with SaveLocked.
 * Any exception on that path leaves the members at the AccountRecord defaults with a fresh pair
 * and sets usable_ false, which makes every later SaveLocked refuse to write. SaveLocked formats
 * the members and writes them with WriteFileAtomically, whose check reads the file back and
 * decodes it again. Every accessor and setter takes mutex_, and Load and Save hold it for the
 * whole read or write.
 */
#include "client/settings/account_manager.h"

#include <cryptopp/rsa.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "client/settings/account_file.h"
#include "client/settings/account_key_maker.h"
#include "client/settings/atomic_file.h"
#include "client/settings/secret_store.h"
#include "common/logger.h"
#include "network/client_commands.h"
#include "network/der.h"
#include "network/encrypter.h"

namespace {

// An account file is a few kilobytes; anything far larger is not one.
constexpr std::size_t kMaxFileSize = AccountManager::kMaxFileSize;
constexpr std::size_t kMaxNameBytes = AccountManager::kMaxNameBytes;
constexpr std::size_t kMaxTripBytes = AccountManager::kMaxTripBytes;
constexpr std::size_t kMaxModelNameBytes = AccountManager::kMaxModelNameBytes;

// The file's text, or nothing when there is no file. Throws AccountFileError when there is one
// that cannot be read.
std::optional<std::string> ReadAccountFile(const std::string& path) {
  // stat comes first so that a missing file (ENOENT only) can be told apart from one that exists
  // but cannot be examined.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw AccountFileError(std::string("it cannot be examined: ") + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) throw AccountFileError("it is not a regular file");
  // The size is checked before any byte is read, so an oversized file is never loaded;
  // kMaxFileSize is 1 << 20 = 1048576 bytes, the 1 MiB of the message.
  if (static_cast<std::size_t>(st.st_size) > kMaxFileSize) throw AccountFileError("it is larger than 1 MiB");
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // Inserting an empty rdbuf sets failbit on the ostringstream even when nothing went wrong, so a
  // zero-size file with an open stream counts as an empty text rather than a read error.
  if (!in || !(text << in.rdbuf())) {
    if (st.st_size == 0 && in) return std::string();
    throw AccountFileError(std::string("it cannot be read: ") + std::strerror(errno));
  }
  return text.str();
}

SecretStore OpenSecretStore(bool create) {
  try {
    // The store error becomes an AccountFileError, so Load's catch reports it as a file that
    // cannot be used.
    return SecretStore::Open(SecretStore::DefaultKeyPath(), create);
  } catch (const SecretStoreError& e) {
    throw AccountFileError(e.what());
  }
}

// Completes the key pair of a record read from the file: a missing public key is derived from
// the private one, a missing private key means a new pair, and a pair that does not work
// together makes the file unusable.
void SettleKeys(AccountRecord& record, const std::string& path, bool file_exists) {
  // An empty private key always means a whole new pair, so any public key in the file is replaced,
  // never kept.
  if (record.private_key.empty()) {
    if (!file_exists) {
      Logger::Info("%s does not exist; a new account with a new key pair is made", path);
    } else if (!record.public_key.empty()) {
      Logger::Info("%s holds a public key without its private key; a new key pair replaces it", path);
    } else {
      Logger::Info("%s holds no key pair; a new one is made", path);
    }
    DerKeyPair pair = MakeAccountKeyPair();
    record.public_key = std::move(pair.public_key);
    record.private_key = std::move(pair.private_key);
    return;
  }
  // Both keys are loaded into one Encrypter so CheckKeyPair can test them together; any exception
  // while decoding either key becomes one message that carries no key material.
  network::Encrypter check;
  try {
    check.SetPrivateKey(record.private_key);
    if (record.public_key.empty()) {
      CryptoPP::RSA::PrivateKey private_key;
      network::der::Decode(private_key, record.private_key, "private key");
      // The public key is built from the private key's modulus and exponent and stored as DER, so
      // it will be written into the file on the next save.
      record.public_key = network::der::Encode(CryptoPP::RSA::PublicKey(private_key));
      Logger::Info("%s holds no public key; it is derived from the private key", path);
    }
    check.SetPublicKey(record.public_key);
  } catch (const std::exception&) {
    throw AccountFileError("its key pair is not a valid RSA key pair");
  }
  // A pair of valid keys that do not match still makes the whole file unusable, through Load's
  // catch.
  if (!check.CheckKeyPair()) throw AccountFileError("its public and private keys do not belong together");
}

}  // namespace

AccountManager::AccountManager(std::shared_ptr<ManagerAccessor> accessor) : accessor_(std::move(accessor)) {}

void AccountManager::Load(const std::string& path) {
  std::lock_guard lock(mutex_);
  AccountRecord record;
  try {
    const std::optional<std::string> text = ReadAccountFile(path);
    account_file::Elements elements;
    // With no file the elements stay empty, so Decode gives every default and SettleKeys makes a
    // new pair.
    if (text) elements = account_file::Parse(*text);
    // The key is made here when there is none yet, so that a key that cannot be used shows now
    // rather than when the file is saved. A file with sealed values needs the key it was
    // sealed with: making a new one would not open them.
    const SecretStore store = OpenSecretStore(!account_file::AnyProtected(elements));
    std::vector<std::string> notes;
    record = account_file::Decode(elements, store, notes);
    // Notes are elements that fell back to their defaults; they are logged but do not make the
    // account unusable.
    for (const std::string& note : notes) Logger::Error("%s: %s", path, note);
    // Whether the file existed only picks which line SettleKeys logs when it makes a new pair.
    SettleKeys(record, path, text.has_value());
  } catch (const std::exception& e) {
    Logger::Error(
        "%s cannot be used: %s. The file is left as it is and is not written in this run; the run uses the default "
        "account with a key pair of its own",
        path, e.what());
    // The fallback values come from a default AccountRecord, so they match those of missing
    // elements.
    const AccountRecord defaults;
    DerKeyPair pair = MakeAccountKeyPair();
    // With usable_ false every later SaveLocked returns false, so the defaults never overwrite the
    // file that was refused.
    usable_ = false;
    public_key_ = std::move(pair.public_key);
    private_key_ = std::move(pair.private_key);
    name_ = defaults.name;
    trip_ = defaults.trip;
    model_name_ = defaults.model_name;
    host_ = defaults.host;
    udp_port_ = defaults.udp_port;
    return;
  }
  // usable_ is set again here, so a later successful Load makes the account savable after a failed
  // one.
  usable_ = true;
  public_key_ = std::move(record.public_key);
  private_key_ = std::move(record.private_key);
  name_ = std::move(record.name);
  trip_ = std::move(record.trip);
  model_name_ = std::move(record.model_name);
  host_ = std::move(record.host);
  udp_port_ = record.udp_port;
  // Saving at once writes any derived or new keys and defaults; a failure is only logged, and the
  // result is not used.
  SaveLocked(path);
}

bool AccountManager::Save(const std::string& path) {
  std::lock_guard lock(mutex_);
  return SaveLocked(path);
}

bool AccountManager::SaveLocked(const std::string& path) {
  if (!usable_) {
    Logger::Error("%s is not written: the account read from it could not be used, so the file stays as it was", path);
    return false;
  }
  try {
    // The store may be created here; a file with sealed values was loaded only after an existing
    // store opened.
    const SecretStore store = OpenSecretStore(true);
    AccountRecord record;
    record.name = name_;
    record.trip = trip_;
    record.model_name = model_name_;
    record.udp_port = udp_port_;
    record.host = host_;
    record.public_key = public_key_;
    record.private_key = private_key_;
    // Format throws std::invalid_argument for a value that fails IsXmlText; the catch below turns
    // that into false.
    const std::string text = account_file::Format(record, store);
    // A file that the next start would refuse to read is never written.
    if (text.size() > kMaxFileSize) {
      Logger::Error("%s is not written: it would be %d bytes, larger than the %d bytes that are read; the file stays "
                    "as it was",
                    path, text.size(), kMaxFileSize);
      return false;
    }
    // The check runs before the rename: the bytes must match, and the decoded record must equal
    // the one written, which also proves the sealed values open again with this store.
    WriteFileAtomically(path, text, [&](const std::string& read_back) {
      if (read_back != text) throw std::runtime_error("the file read back differs from what was written");
      std::vector<std::string> notes;
      // Any note would mean an element falls back to its default on the next start, changing the
      // account without notice.
      if (account_file::Decode(account_file::Parse(read_back), store, notes) != record || !notes.empty()) {
        throw std::runtime_error("the file read back does not hold the account");
      }
    });
    return true;
  } catch (const std::exception& e) {
    Logger::Error("%s could not be written (%s); the file stays as it was", path, e.what());
    return false;
  }
}

std::string AccountManager::Serialize() const {
  std::lock_guard lock(mutex_);
  // A text longer than its bound is left out, as an empty one is.
  const auto within = [](const std::string& value, std::size_t max_bytes) {
    // For example, a 17-byte name is sent as an empty text, while one of exactly 16 bytes is sent
    // whole.
    return value.size() <= max_bytes ? std::string_view(value) : std::string_view();
  };
  return network::AccountDataBody(within(name_, kMaxNameBytes), within(trip_, kMaxTripBytes),
                                  within(model_name_, kMaxModelNameBytes), udp_port_);
}

bool AccountManager::usable() const {
  std::lock_guard lock(mutex_);
  return usable_;
}

std::string AccountManager::GetPublicKey() const {
  std::lock_guard lock(mutex_);
  return public_key_;
}

std::string AccountManager::GetPrivateKey() const {
  std::lock_guard lock(mutex_);
  return private_key_;
}

std::string AccountManager::GetName() const {
  std::lock_guard lock(mutex_);
  return name_;
}

std::string AccountManager::GetTrip() const {
  std::lock_guard lock(mutex_);
  return trip_;
}

std::string AccountManager::GetModelName() const {
  std::lock_guard lock(mutex_);
  return model_name_;
}

std::string AccountManager::GetHost() const {
  std::lock_guard lock(mutex_);
  return host_;
}

uint16_t AccountManager::GetUdpPort() const {
  std::lock_guard lock(mutex_);
  return udp_port_;
}

namespace {

// Validation runs before the lock, and refused text leaves the member as it was; nothing is saved
// until Save is called.
bool SetText(std::mutex& mutex, std::string& member, const std::string& value) {
  if (!account_file::IsXmlText(value)) return false;
  std::lock_guard lock(mutex);
  member = value;
  return true;
}

}  // namespace

bool AccountManager::SetName(const std::string& name) { return SetText(mutex_, name_, name); }
bool AccountManager::SetTrip(const std::string& trip) { return SetText(mutex_, trip_, trip); }
bool AccountManager::SetModelName(const std::string& model_name) { return SetText(mutex_, model_name_, model_name); }
bool AccountManager::SetHost(const std::string& host) { return SetText(mutex_, host_, host); }
