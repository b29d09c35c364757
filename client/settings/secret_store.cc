#include "client/settings/secret_store.h"

#include <cryptopp/aes.h>
#include <cryptopp/gcm.h>
#include <cryptopp/osrng.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/base64.h"

namespace {

namespace fs = std::filesystem;

constexpr char kAppFolder[] = "quoril-online";
constexpr char kKeyFile[] = "account.key";

const CryptoPP::byte* Bytes(std::string_view text) { return reinterpret_cast<const CryptoPP::byte*>(text.data()); }
CryptoPP::byte* Bytes(std::string& text) { return reinterpret_cast<CryptoPP::byte*>(text.data()); }

std::string Quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

std::string ErrnoText(int error) { return std::strerror(error); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Makes every missing folder on the way with mode 0700; folders that exist are left alone.
void MakeFolders(const fs::path& folder) {
  fs::path partial;
  for (const fs::path& part : folder) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
      throw SecretStoreError("the folder " + Quoted(partial) + " cannot be made: " + ErrnoText(errno));
    }
  }
}

// The key's own folder must be a real folder of the user that nobody else may write to, or
// another user could swap the key.
void CheckFolder(const fs::path& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    throw SecretStoreError("the folder " + Quoted(folder) + " cannot be examined: " + ErrnoText(errno));
  }
  if (S_ISLNK(st.st_mode)) throw SecretStoreError("the folder " + Quoted(folder) + " is a symbolic link");
  if (!S_ISDIR(st.st_mode)) throw SecretStoreError(Quoted(folder) + " is not a folder");
  if (st.st_uid != ::geteuid()) throw SecretStoreError("the folder " + Quoted(folder) + " belongs to another user");
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    throw SecretStoreError("the folder " + Quoted(folder) + " may be written by other users");
  }
}

void FsyncFolder(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() >= 0) ::fsync(fd.get());
}

// Reads the key; false when there is no file at all. Throws for a file that exists but cannot
// be used, without touching it.
bool ReadKey(const fs::path& path, CryptoPP::SecByteBlock& key) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    if (error == ENOENT) return false;
    if (error == ELOOP) throw SecretStoreError("the per-user key " + Quoted(path) + " is a symbolic link");
    throw SecretStoreError("the per-user key " + Quoted(path) + " cannot be opened: " + ErrnoText(error));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    throw SecretStoreError("the per-user key " + Quoted(path) + " cannot be examined: " + ErrnoText(errno));
  }
  if (!S_ISREG(st.st_mode)) throw SecretStoreError("the per-user key " + Quoted(path) + " is not a regular file");
  if (st.st_uid != ::geteuid()) {
    throw SecretStoreError("the per-user key " + Quoted(path) + " belongs to another user");
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    throw SecretStoreError("the per-user key " + Quoted(path) + " is open to other users (its mode must be 0600)");
  }
  if (st.st_size != static_cast<off_t>(SecretStore::kKeySize)) {
    throw SecretStoreError("the per-user key " + Quoted(path) + " has " + std::to_string(st.st_size) +
                           " bytes, not " + std::to_string(SecretStore::kKeySize));
  }
  CryptoPP::SecByteBlock bytes(SecretStore::kKeySize + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw SecretStoreError("the per-user key " + Quoted(path) + " cannot be read: " + ErrnoText(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != SecretStore::kKeySize) {
    throw SecretStoreError("the per-user key " + Quoted(path) + " has " + std::to_string(got) + " bytes, not " +
                           std::to_string(SecretStore::kKeySize));
  }
  key.Assign(bytes.data(), SecretStore::kKeySize);
  return true;
}

// Writes a fresh key under a temporary name and links it into place, so the key file appears
// whole or not at all; a key that another process linked in first wins.
void CreateKey(const fs::path& path) {
  CryptoPP::AutoSeededRandomPool rng;
  CryptoPP::SecByteBlock key(SecretStore::kKeySize);
  rng.GenerateBlock(key.data(), key.size());
  std::string suffix(8, '\0');
  rng.GenerateBlock(Bytes(suffix), suffix.size());
  static const char kHex[] = "0123456789abcdef";
  std::string tag;
  for (unsigned char c : suffix) {
    tag += kHex[c >> 4];
    tag += kHex[c & 15];
  }
  const fs::path temp = path.parent_path() / ("." + path.filename().string() + "." + tag + ".new");

  Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    throw SecretStoreError("the per-user key cannot be made in " + Quoted(path.parent_path()) + ": " +
                           ErrnoText(errno));
  }
  std::string failure;
  if (::fchmod(fd.get(), 0600) != 0) failure = "fchmod: " + ErrnoText(errno);
  std::size_t written = 0;
  while (failure.empty() && written < key.size()) {
    const ssize_t n = ::write(fd.get(), key.data() + written, key.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failure = "write: " + ErrnoText(errno);
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (failure.empty() && ::fsync(fd.get()) != 0) failure = "fsync: " + ErrnoText(errno);
  if (::close(fd.release()) != 0 && failure.empty()) failure = "close: " + ErrnoText(errno);
  if (failure.empty() && ::link(temp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
    failure = "link: " + ErrnoText(errno);
  }
  ::unlink(temp.c_str());
  if (!failure.empty()) throw SecretStoreError("the per-user key " + Quoted(path) + " cannot be made (" + failure + ")");
  FsyncFolder(path.parent_path());
}

fs::path HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  std::vector<char> buffer(16384);
  struct passwd pw {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  throw SecretStoreError("neither XDG_DATA_HOME nor a home folder is known");
}

}  // namespace

std::filesystem::path SecretStore::DefaultKeyPath() {
  fs::path data;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') {
    data = xdg;
  } else {
    data = HomeFolder() / ".local" / "share";
  }
  return data / kAppFolder / kKeyFile;
}

SecretStore SecretStore::Open(const std::filesystem::path& key_path, bool create) {
  const fs::path path = key_path.is_absolute() ? key_path : fs::absolute(key_path);
  const fs::path folder = path.parent_path();
  if (create) MakeFolders(folder);
  struct stat st {};
  if (!create && ::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) {
    throw SecretStoreError("there is no per-user key (" + Quoted(path) + " is missing)");
  }
  CheckFolder(folder);
  CryptoPP::SecByteBlock key;
  if (!ReadKey(path, key)) {
    if (!create) throw SecretStoreError("there is no per-user key (" + Quoted(path) + " is missing)");
    CreateKey(path);
    if (!ReadKey(path, key)) throw SecretStoreError("the per-user key " + Quoted(path) + " vanished after it was made");
  }
  return SecretStore(std::move(key));
}

std::string SecretStore::Protect(std::string_view label, std::string_view plain) const {
  CryptoPP::AutoSeededRandomPool rng;
  std::string sealed(kNonceSize + plain.size() + kTagSize, '\0');
  CryptoPP::byte* nonce = Bytes(sealed);
  rng.GenerateBlock(nonce, kNonceSize);
  CryptoPP::GCM<CryptoPP::AES>::Encryption encryption;
  encryption.SetKeyWithIV(key_.data(), key_.size(), nonce, kNonceSize);
  encryption.EncryptAndAuthenticate(nonce + kNonceSize, nonce + kNonceSize + plain.size(), kTagSize, nonce,
                                    kNonceSize, Bytes(label), label.size(), Bytes(plain), plain.size());
  return Base64Encode(sealed);
}

std::string SecretStore::Unprotect(std::string_view label, std::string_view text) const {
  std::string sealed;
  try {
    sealed = Base64Decode(text);
  } catch (const std::invalid_argument&) {
    throw SecretStoreError("the protected value is not base64");
  }
  if (sealed.size() < kNonceSize + kTagSize) throw SecretStoreError("the protected value is too short");
  const std::size_t size = sealed.size() - kNonceSize - kTagSize;
  const CryptoPP::byte* nonce = Bytes(sealed);
  std::string plain(size, '\0');
  CryptoPP::GCM<CryptoPP::AES>::Decryption decryption;
  decryption.SetKeyWithIV(key_.data(), key_.size(), nonce, kNonceSize);
  const bool authentic =
      decryption.DecryptAndVerify(Bytes(plain), nonce + kNonceSize + size, kTagSize, nonce, kNonceSize,
                                  Bytes(label), label.size(), nonce + kNonceSize, size);
  if (!authentic) {
    throw SecretStoreError("the protected value does not open with the per-user key (another user's key, or changed)");
  }
  return plain;
}
