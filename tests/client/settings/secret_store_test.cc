/*
 * Checks that SecretStore keeps one owner-only key file and seals labelled values under it. Open
 * either reads the key or, when its second argument is true, makes it. Sealed values are base64
 * text that opens only with the same key and label. A key file or folder that is the wrong size,
 * is open to others, or is a link, a folder or another user's file is refused and left untouched.
 * DefaultKeyPath is resolved from XDG_DATA_HOME or HOME.
 */
#include "client/settings/secret_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "common/base64.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class SecretStoreTest : public ::testing::Test {
 protected:
  // The key sits two levels below the temporary folder, so Open has to make the missing folders on
  // its way.
  fs::path key_path() const { return folder_.path() / "data" / "quoril-online" / "account.key"; }

  TempDir folder_;
};

// A failed lstat is reported as a test failure, but a mode is still returned so the caller carries
// on.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // lstat reads a symbolic link itself rather than its target, and the mask keeps the permission,
  // setuid, setgid and sticky bits while dropping the file-type bits.
  return st.st_mode & 07777;
}

TEST_F(SecretStoreTest, MakesAPrivateKeyOnceAndSealsUnderIt) {
  // The true argument lets Open make the key when it is missing; the false one used later only
  // reads it.
  const SecretStore first = SecretStore::Open(key_path(), true);
  EXPECT_EQ(fs::file_size(key_path()), SecretStore::kKeySize);
  EXPECT_EQ(ModeOf(key_path()), 0600u);
  EXPECT_EQ(ModeOf(key_path().parent_path()), 0700u);
  // Only the folder's first entry is compared, and it must be the key.
  EXPECT_EQ(fs::directory_iterator(key_path().parent_path())->path(), key_path()) << "no temporary file is left";
  const std::string key_bytes = ReadWholeFile(key_path());

  const std::string sealed = first.Protect("trip", "my secret trip");
  // "my secret trip" is 14 bytes, so the decoded size is the nonce, then ciphertext as long as the
  // text, then the tag.
  EXPECT_EQ(Base64Decode(sealed).size(), SecretStore::kNonceSize + 14 + SecretStore::kTagSize);
  EXPECT_EQ(sealed.find("secret"), std::string::npos);
  EXPECT_NE(first.Protect("trip", "my secret trip"), sealed) << "every value has a nonce of its own";

  // A later run reads the same key and opens what the first sealed; the key is not remade.
  const SecretStore second = SecretStore::Open(key_path(), false);
  EXPECT_EQ(second.Unprotect("trip", sealed), "my secret trip");
  // Reopening must not rewrite the key file.
  EXPECT_EQ(ReadWholeFile(key_path()), key_bytes);
  // An empty text also seals and opens again.
  EXPECT_EQ(second.Unprotect("trip", second.Protect("trip", "")), "");
}

TEST_F(SecretStoreTest, RefusesSealedValuesThatWereMovedChangedOrMadeElsewhere) {
  const SecretStore store = SecretStore::Open(key_path(), true);
  const std::string sealed = store.Protect("private_key", "DER bytes");
  std::string changed = Base64Decode(sealed);
  // Flips the lowest bit of the first byte after the nonce, which is the first ciphertext byte.
  changed[SecretStore::kNonceSize] ^= 1;
  TempDir other_folder;
  // A second store in its own folder gets a fresh key of its own.
  const SecretStore other = SecretStore::Open(other_folder.path() / "k" / "account.key", true);

  const std::pair<const char*, std::function<void()>> cases[] = {
      {"another label", [&] { store.Unprotect("trip", sealed); }},
      {"a changed byte", [&] { store.Unprotect("private_key", Base64Encode(changed)); }},
      {"another user's key", [&] { other.Unprotect("private_key", sealed); }},
      {"not base64", [&] { store.Unprotect("private_key", "@@@@"); }},
      {"too short", [&] { store.Unprotect("private_key", Base64Encode(std::string(27, 'x'))); }},
  };
  for (const auto& [what, call] : cases) {
    SCOPED_TRACE(what);
    // SCOPED_TRACE puts the case's label on any failure in this loop.
    EXPECT_THROW(call(), SecretStoreError);
  }
}

TEST_F(SecretStoreTest, NoKeyIsMadeWhenOnlyReading) {
  EXPECT_THROW(SecretStore::Open(key_path(), false), SecretStoreError);
  // Not even the key's folder is made when making is not allowed.
  EXPECT_FALSE(fs::exists(key_path().parent_path()));
}

// A key file that is there but cannot be used is reported and left exactly as it was; its
// folder keeps the `entries` it holds.
void ExpectUnusableKeyLeftAlone(const fs::path& key, long entries) {
  // symlink_status does not follow a link, so only a real regular file has its contents compared.
  const bool is_file = fs::is_regular_file(fs::symlink_status(key));
  const std::string before = is_file ? ReadWholeFile(key) : std::string();
  const mode_t mode_before = ModeOf(key);

  EXPECT_THROW(SecretStore::Open(key, true), SecretStoreError);
  EXPECT_EQ(ModeOf(key), mode_before);
  if (is_file) {
    EXPECT_EQ(ReadWholeFile(key), before);
  }
  // std::distance over the folder counts its entries, so any extra file Open might leave shows up.
  EXPECT_EQ(std::distance(fs::directory_iterator(key.parent_path()), fs::directory_iterator()), entries);
}

// The key's place in a fresh private folder.
fs::path KeyInPrivateFolder(const TempDir& folder) {
  const fs::path key = folder.path() / "quoril-online" / "account.key";
  fs::create_directories(key.parent_path());
  // The folder is made owner-only so that the key itself is the only thing wrong in each case.
  fs::permissions(key.parent_path(), fs::perms(0700));
  return key;
}

TEST_F(SecretStoreTest, LeavesUnusableKeysAlone) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& key)> make;
    long entries;  // in the key's folder once made
  };
  // The link case expects two entries, the link and its ".real" target; every other case leaves
  // one.
  const Case cases[] = {
      {"too short", [](const fs::path& key) { WriteFile(key, std::string(31, 'k')); }, 1},
      {"too long", [](const fs::path& key) { WriteFile(key, std::string(33, 'k')); }, 1},
      {"empty", [](const fs::path& key) { WriteFile(key, ""); }, 1},
      {"open to others",
       [](const fs::path& key) {
         WriteFile(key, std::string(32, 'k'));
         fs::permissions(key, fs::perms(0644));
       },
       1},
      {"a symbolic link",
       [](const fs::path& key) {
         WriteFile(key.string() + ".real", std::string(32, 'k'));
         fs::permissions(key.string() + ".real", fs::perms(0600));
         fs::create_symlink(key.string() + ".real", key);
       },
       2},
      {"a folder", [](const fs::path& key) { ASSERT_TRUE(fs::create_directory(key)); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder;
    const fs::path key = KeyInPrivateFolder(folder);
    c.make(key);
    ExpectUnusableKeyLeftAlone(key, c.entries);
  }
}

// Only root can give a file to another user.
TEST_F(SecretStoreTest, LeavesAnotherUsersKeyAlone) {
  TempDir folder;
  const fs::path key = KeyInPrivateFolder(folder);
  WriteFile(key, std::string(32, 'k'));
  fs::permissions(key, fs::perms(0600));
  // chown succeeds only with the right privilege, so otherwise the test is skipped instead of
  // failing.
  if (::chown(key.c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "this user cannot give a file to another user";
  }
  ExpectUnusableKeyLeftAlone(key, 1);
}

TEST_F(SecretStoreTest, RefusesAKeyFolderOthersMayWrite) {
  fs::create_directories(key_path().parent_path());
  fs::permissions(key_path().parent_path(), fs::perms(0777));
  EXPECT_THROW(SecretStore::Open(key_path(), true), SecretStoreError);
  // A folder that others may write is refused before any key is written into it.
  EXPECT_FALSE(fs::exists(key_path()));
}

// Saves one environment variable when built and puts it back, or unsets it if it was unset, when
// destroyed; name_ is kept as a raw pointer, so it must outlive the guard.
class EnvironmentGuard {
 public:
  explicit EnvironmentGuard(const char* name) : name_(name) {
    const char* value = std::getenv(name);
    // Keeping old_ as an optional tells an unset variable apart from an empty one.
    if (value != nullptr) old_ = value;
  }
  ~EnvironmentGuard() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(SecretStoreDefaultPath, FollowsXdgDataHomeOnlyWhenItIsAbsolute) {
  // The guards are made before any setenv, so both variables are restored when the test ends.
  EnvironmentGuard xdg("XDG_DATA_HOME");
  EnvironmentGuard home("HOME");
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_DATA_HOME", "/var/data", 1);
  EXPECT_EQ(SecretStore::DefaultKeyPath(), fs::path("/var/data/quoril-online/account.key"));
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  // A relative XDG_DATA_HOME is ignored and the path falls back to HOME/.local/share, the same as
  // when it is unset.
  EXPECT_EQ(SecretStore::DefaultKeyPath(), fs::path("/home/someone/.local/share/quoril-online/account.key"));
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(SecretStore::DefaultKeyPath(), fs::path("/home/someone/.local/share/quoril-online/account.key"));
}

}  // namespace
