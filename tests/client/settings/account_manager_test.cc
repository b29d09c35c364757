/*
 * Tests how AccountManager loads an XML account file, fills gaps with defaults or a new key pair,
 * writes the file back with the trip and private key sealed by a SecretStore, and refuses to
 * overwrite files or keys it cannot use. Each fixture test points XDG_DATA_HOME into its own
 * temporary folder, so the per-user key lands under data/quoril-online beside account.xml. SetUp
 * also swaps the key pair maker for one that counts its calls and returns PairB. Files are built
 * by hand from Element and PlainFile and compared byte for byte after each load and save. The
 * setter and Serialize tests need no files and use a bare AccountManager.
 */
#include "client/settings/account_manager.h"

#include <cryptopp/rsa.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/settings/account_key_maker.h"
#include "client/settings/secret_store.h"
#include "common/base64.h"
#include "network/der.h"
#include "network/encrypter.h"
#include "network/serializer.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Every file the manager writes starts with this declaration, as the exact-text check in the
// fresh-start test shows.
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
// Model name a new account gets, both in the written file and in the default Serialize output; the
// default Serialize test checks that it is 17 bytes.
const std::string kDefaultModel = "char:\xE3\x82\xBD\xE3\x83\xA9\xE3\x83\x8E\xE3\x82\xA2";  // char:ソラノア
const std::string kSora = "\xE3\x82\xBD";  // ソ, three bytes in UTF-8

// Generates a fresh pair with the project's Encrypter and keeps both halves as a DerKeyPair, the
// form the account getters return.
DerKeyPair MakePair() {
  const network::Encrypter encrypter(network::Encrypter::kNewKeyPair);
  return {encrypter.GetPublicKey(), encrypter.GetPrivateKey()};
}

// Two pairs made once for the whole program: `a` stands in files the tests write, `b` is what
// the account's key maker hands out.
const DerKeyPair& PairA() {
  // Built on first use and reused afterwards, so every test sees the same bytes for PairA.
  static const DerKeyPair pair = MakePair();
  return pair;
}
const DerKeyPair& PairB() {
  static const DerKeyPair pair = MakePair();
  return pair;
}

// No escaping is done, so callers pass text that is already valid XML or deliberately raw markup
// such as "<b>x</b>".
std::string Element(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

// A file as an older client wrote it: every value in the clear.
std::string PlainFile(const std::string& name_element = Element("name", "Keep"),
                      const std::string& udp_port_element = Element("udp_port", "40000"),
                      const std::string& trip_element = Element("trip", "oldtrip")) {
  // A declaration followed by sibling elements with no root element, the same shape the
  // fresh-start test expects the manager to write; the defaults let a case replace just one
  // element.
  return kDeclaration + name_element + trip_element + Element("model_name", "char:m") + udp_port_element +
         Element("host", "example.org") + Element("public_key", Base64Encode(PairA().public_key)) +
         Element("private_key", Base64Encode(PairA().private_key));
}

// Sorted names of the folder's direct entries, so a test can assert that a save left only
// account.xml and the data folder.
std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class AccountManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keeps the caller's value so TearDown can restore it; the new value puts the per-user key
    // inside this test's temporary folder, where key_path looks.
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_data_home_ = old;
    ::setenv("XDG_DATA_HOME", (folder_.path() / "data").c_str(), 1);
    // Every pair the manager asks for comes through this lambda, so pairs_made_ counts generations
    // and the account's keys equal PairB unless a file supplied them.
    SetAccountKeyPairMakerForTesting([this] {
      ++pairs_made_;
      return PairB();
    });
  }
  void TearDown() override {
    // Restores the real maker so nothing after this test reaches a lambda that captures this
    // destroyed fixture.
    SetAccountKeyPairMakerForTesting(nullptr);
    // When the variable was unset before, it is unset again rather than left pointing at the
    // removed folder.
    if (old_data_home_) {
      ::setenv("XDG_DATA_HOME", old_data_home_->c_str(), 1);
    } else {
      ::unsetenv("XDG_DATA_HOME");
    }
  }

  std::string path() const { return (folder_.path() / "account.xml").string(); }
  // The location where the account keeps its per-user key under the XDG_DATA_HOME set in SetUp;
  // tests read, replace or remove the key here.
  fs::path key_path() const { return folder_.path() / "data" / "quoril-online" / "account.key"; }
  // Opens the same per-user key the manager uses, so a test can build or open sealed values on its
  // own.
  SecretStore Store() const { return SecretStore::Open(key_path(), true); }

  // Loads the file into a new manager.
  std::unique_ptr<AccountManager> LoadNew() {
    auto account = std::make_unique<AccountManager>();
    // Load also writes the file back when it can use it, which later checks rely on.
    account->Load(path());
    return account;
  }

  // The sealed text of an element of the written file, which must be marked as protected.
  std::string SealedValue(const std::string& text, const std::string& name) {
    // Only the protected form matches, so a value written in the clear yields an empty result.
    const std::string open = "<" + name + " protected=\"aes-256-gcm\">";
    const std::size_t begin = text.find(open);
    // A missing element gives an empty string, so a non-empty result shows the element is there
    // and sealed.
    if (begin == std::string::npos) return {};
    const std::size_t end = text.find("</" + name + ">", begin);
    // The text between the opening tag and the first closing tag after it.
    return text.substr(begin + open.size(), end - begin - open.size());
  }

  void ExpectUnreadableKeyLeftAlone(const std::function<bool(const fs::path&)>& make);

  // Per-test temporary folder holding account.xml and the data folder.
  TempDir folder_;
  // Pairs handed out by the injected maker since SetUp, or since a test last reset it.
  int pairs_made_ = 0;

 private:
  // Empty when XDG_DATA_HOME was not set before the test.
  std::optional<std::string> old_data_home_;
};

TEST_F(AccountManagerTest, AFreshStartWritesTheDefaultsAndANewPairWithTheSecretsSealed) {
  SetAccountKeyPairMakerForTesting(nullptr);  // the real maker, once
  // There is no file yet, so the account is built from defaults and a new pair.
  const auto account = LoadNew();
  ASSERT_TRUE(account->usable());

  network::Encrypter check;
  check.SetPublicKey(account->GetPublicKey());
  check.SetPrivateKey(account->GetPrivateKey());
  // Confirms that the two halves belong to one pair, not merely that each decodes.
  EXPECT_TRUE(check.CheckKeyPair());
  CryptoPP::RSA::PublicKey public_key;
  network::der::Decode(public_key, account->GetPublicKey(), "public key");
  // The real maker is expected to make 3072-bit RSA keys with public exponent 17.
  EXPECT_EQ(public_key.GetModulus().BitCount(), 3072u);
  EXPECT_EQ(public_key.GetPublicExponent(), CryptoPP::Integer(17));

  const std::string text = ReadWholeFile(path());
  const std::string sealed = SealedValue(text, "private_key");
  ASSERT_FALSE(sealed.empty()) << text;
  EXPECT_EQ(text, std::string(kDeclaration) + "<name>\?\?\?</name><trip/><model_name>" + kDefaultModel +
                      "</model_name><udp_port>39391</udp_port><host>127.0.0.1</host><public_key>" +
                      Base64Encode(account->GetPublicKey()) +
                      "</public_key><private_key protected=\"aes-256-gcm\">" + sealed + "</private_key>");
  // Opening the sealed value with the per-user key under the label private_key gives back the
  // in-memory key.
  EXPECT_EQ(Store().Unprotect("private_key", sealed), account->GetPrivateKey());
  // The private key's base64 appears nowhere in the file.
  EXPECT_EQ(text.find(Base64Encode(account->GetPrivateKey())), std::string::npos);

  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  // Only the owner may read or write the file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(FolderEntries(folder_.path()), (std::vector<std::string>{"account.xml", "data"}))
      << "no temporary file is left behind";
}

TEST_F(AccountManagerTest, ALaterStartKeepsTheKeyPairAndTheValues) {
  const auto first = LoadNew();
  // A first load with no file makes exactly one pair.
  ASSERT_EQ(pairs_made_, 1);
  ASSERT_TRUE(first->SetTrip("trip-secret"));
  // Contains each markup character plus tab, newline and carriage return, to exercise escaping on
  // save and unescaping on load.
  ASSERT_TRUE(first->SetName("a<b&c>\"d'\te\nf\r"));
  ASSERT_TRUE(first->SetModelName("char:" + kSora + ":x"));
  ASSERT_TRUE(first->SetHost("example.org"));
  ASSERT_TRUE(first->Save(path()));

  const std::string text = ReadWholeFile(path());
  EXPECT_EQ(text.find("trip-secret"), std::string::npos);
  EXPECT_FALSE(SealedValue(text, "trip").empty()) << text;
  // Markup characters and tab, newline and carriage return are written as references, while the
  // quotes stay literal in element text.
  EXPECT_NE(text.find("<name>a&lt;b&amp;c&gt;\"d'&#9;e&#10;f&#13;</name>"), std::string::npos) << text;

  const auto second = LoadNew();
  EXPECT_TRUE(second->usable());
  // Still one: the saved pair is read back rather than replaced.
  EXPECT_EQ(pairs_made_, 1);
  EXPECT_EQ(second->GetPublicKey(), first->GetPublicKey());
  EXPECT_EQ(second->GetPrivateKey(), first->GetPrivateKey());
  EXPECT_EQ(second->GetTrip(), "trip-secret");
  EXPECT_EQ(second->GetName(), "a<b&c>\"d'\te\nf\r");
  EXPECT_EQ(second->GetModelName(), "char:" + kSora + ":x");
  EXPECT_EQ(second->GetHost(), "example.org");
}

TEST_F(AccountManagerTest, AFileWithSecretsInTheClearIsReadAndRewrittenSealed) {
  // Laid out with line breaks, as a hand-edited file may be.
  std::string text = PlainFile();
  // Puts a newline and two spaces before every element but the first, so reading must ignore
  // whitespace between elements.
  for (const char* name : {"<trip>", "<model_name>", "<udp_port>", "<host>", "<public_key>", "<private_key>"}) {
    text.insert(text.find(name), "\n  ");
  }
  WriteFile(path(), text);
  const auto account = LoadNew();
  ASSERT_TRUE(account->usable());
  // Both keys come from the file, so no pair is made.
  EXPECT_EQ(pairs_made_, 0);
  EXPECT_EQ(account->GetName(), "Keep");
  EXPECT_EQ(account->GetTrip(), "oldtrip");
  EXPECT_EQ(account->GetModelName(), "char:m");
  EXPECT_EQ(account->GetUdpPort(), 40000);
  EXPECT_EQ(account->GetHost(), "example.org");
  EXPECT_EQ(account->GetPublicKey(), PairA().public_key);
  EXPECT_EQ(account->GetPrivateKey(), PairA().private_key);

  // Load rewrote the file, this time with the trip and private key sealed.
  const std::string rewritten = ReadWholeFile(path());
  EXPECT_EQ(rewritten.find("oldtrip"), std::string::npos);
  EXPECT_EQ(rewritten.find(Base64Encode(PairA().private_key)), std::string::npos);
  // Each sealed value opens under its own element's name as the label.
  EXPECT_EQ(Store().Unprotect("trip", SealedValue(rewritten, "trip")), "oldtrip");
  EXPECT_EQ(Store().Unprotect("private_key", SealedValue(rewritten, "private_key")), PairA().private_key);
  // The public key stays in the clear.
  EXPECT_NE(rewritten.find(Element("public_key", Base64Encode(PairA().public_key))), std::string::npos);
}

TEST_F(AccountManagerTest, APrivateKeyAloneGivesItsPublicKey) {
  // The file holds only a private key, with no declaration and no other elements.
  WriteFile(path(), Element("private_key", Base64Encode(PairA().private_key)));
  const auto account = LoadNew();
  ASSERT_TRUE(account->usable());
  EXPECT_EQ(pairs_made_, 0);
  EXPECT_EQ(account->GetPrivateKey(), PairA().private_key);
  EXPECT_EQ(account->GetPublicKey(), PairA().public_key);
  // The derived public key is written back to the file.
  EXPECT_NE(ReadWholeFile(path()).find(Element("public_key", Base64Encode(PairA().public_key))), std::string::npos);
}

TEST_F(AccountManagerTest, APublicKeyAloneIsReplacedWithANewPair) {
  // Without a private key the public key is of no use, so a new pair replaces it while other
  // values, such as the name, are kept.
  WriteFile(path(), Element("name", "Keep") + Element("public_key", Base64Encode(PairA().public_key)));
  const auto account = LoadNew();
  ASSERT_TRUE(account->usable());
  EXPECT_EQ(pairs_made_, 1);
  EXPECT_EQ(account->GetPublicKey(), PairB().public_key);
  EXPECT_EQ(account->GetPrivateKey(), PairB().private_key);
  EXPECT_EQ(account->GetName(), "Keep");
}

// Each file is kept byte for byte, at the start and by a later Save; the run goes on with the
// default values and a pair of its own.
TEST_F(AccountManagerTest, AFileThatCannotBeUsedIsNeverWritten) {
  const SecretStore store = Store();
  // The bytes of a genuine sealed private key, decoded from base64 so that one of them can be
  // altered.
  std::string changed = Base64Decode(store.Protect("private_key", PairA().private_key));
  // Flips one bit of byte 20, so the sealed value no longer opens.
  changed[20] ^= 0x40;
  // Each case fails in a different way: the text does not parse or holds nothing, a key does not
  // decode, is not a key or belongs to another pair, a sealed value was altered or sealed under
  // another element's label, the protection is unknown, or a key holds markup.
  const std::pair<const char*, std::string> cases[] = {
      {"not XML", "this is not an account file"},
      {"cut short", kDeclaration + Element("name", "x") + "<trip>"},
      {"empty", ""},
      {"no elements", std::string(kDeclaration) + "<!-- nothing -->"},
      {"public key not base64",
       Element("public_key", "@@@@") + Element("private_key", Base64Encode(PairA().private_key))},
      {"private key not a key", Element("private_key", Base64Encode("hello"))},
      {"the keys of two pairs", Element("public_key", Base64Encode(PairA().public_key)) +
                                    Element("private_key", Base64Encode(PairB().private_key))},
      {"a sealed value changed", "<private_key protected=\"aes-256-gcm\">" + Base64Encode(changed) + "</private_key>"},
      {"a value sealed for another element",
       "<private_key protected=\"aes-256-gcm\">" + store.Protect("trip", PairA().private_key) + "</private_key>"},
      {"an unknown protection", "<private_key protected=\"rot13\">" + Base64Encode(PairA().private_key) + "</private_key>"},
      {"a trip that does not open", PlainFile(Element("name", "Keep"), Element("udp_port", "1"),
                                              "<trip protected=\"aes-256-gcm\">" + store.Protect("name", "oldtrip") + "</trip>")},
      {"a key holding elements", Element("private_key", "<x/>")},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    WriteFile(path(), text);
    // Reset for each case, so each case shows exactly one new pair.
    pairs_made_ = 0;
    const auto account = LoadNew();
    EXPECT_FALSE(account->usable());
    // The run falls back to a pair of its own, the default name and an empty trip, ignoring
    // everything in the file.
    EXPECT_EQ(pairs_made_, 1);
    EXPECT_EQ(account->GetPublicKey(), PairB().public_key);
    EXPECT_EQ(account->GetPrivateKey(), PairB().private_key);
    EXPECT_EQ(account->GetName(), "???");
    EXPECT_EQ(account->GetTrip(), "");
    // Load leaves the file it could not use untouched.
    EXPECT_EQ(ReadWholeFile(path()), text);
    ASSERT_TRUE(account->SetName("Changed"));
    // Save refuses as well, even after a change, so the unusable file is never replaced with
    // defaults.
    EXPECT_FALSE(account->Save(path()));
    EXPECT_EQ(ReadWholeFile(path()), text);
    // A refused save leaves no temporary file behind.
    EXPECT_EQ(FolderEntries(folder_.path()), (std::vector<std::string>{"account.xml", "data"}));
  }
}

// A file that the next start would refuse (past the 1 MiB that Load reads) is never written: the
// file of the last good Save stays, and the next Load reads it.
TEST_F(AccountManagerTest, AFileLargerThanLoadReadsIsNotWritten) {
  {
    // This first save leaves a good file holding the name Good.
    const auto account = LoadNew();
    ASSERT_TRUE(account->SetName("Good"));
    ASSERT_TRUE(account->Save(path()));
  }
  // Every text setter, since any of them can push the file past the limit.
  const std::pair<const char*, bool (AccountManager::*)(const std::string&)> members[] = {
      {"name", &AccountManager::SetName}, {"trip", &AccountManager::SetTrip},
      {"model name", &AccountManager::SetModelName}, {"host", &AccountManager::SetHost}};
  for (const auto& [what, set] : members) {
    SCOPED_TRACE(what);
    const auto account = LoadNew();  // which saves the file once more
    const std::string good = ReadWholeFile(path());
    // The setter accepts a kMaxFileSize-byte value, but the file holding it and the other elements
    // would exceed what Load reads, so Save must fail.
    ASSERT_TRUE(((*account).*set)(std::string(AccountManager::kMaxFileSize, 'x')));
    EXPECT_FALSE(account->Save(path()));
    EXPECT_EQ(ReadWholeFile(path()), good);
    EXPECT_EQ(FolderEntries(folder_.path()), (std::vector<std::string>{"account.xml", "data"}));
  }
  // After all four refusals, a new load still reads the last good file and makes no pair.
  pairs_made_ = 0;
  const auto again = LoadNew();
  EXPECT_TRUE(again->usable());
  EXPECT_EQ(again->GetName(), "Good");
  EXPECT_EQ(pairs_made_, 0);
}

// A per-user key that is there but cannot be read makes the account unusable; the key and the
// account file stay as they are. `make` puts the key in place and returns false when this user
// cannot (the case is then skipped).
void AccountManagerTest::ExpectUnreadableKeyLeftAlone(const std::function<bool(const fs::path&)>& make) {
  // Each key case is run both with and without an account file, so the refusal does not depend on
  // there being values to open.
  for (const bool file_exists : {true, false}) {
    SCOPED_TRACE(file_exists ? "plain account file" : "no account file");
    // Each round starts with no key folder and no account file.
    fs::remove_all(folder_.path() / "data");
    fs::remove(path());
    fs::create_directories(key_path().parent_path());
    // The key folder gets owner-only access before the key is made, so only the key itself is at
    // fault.
    fs::permissions(key_path().parent_path(), fs::perms(0700));
    if (!make(key_path())) {
      // GTEST_SKIP returns from this helper only; the calling test checks IsSkipped itself.
      GTEST_SKIP() << "the key cannot be set up by this user";
    }
    if (file_exists) WriteFile(path(), PlainFile());
    // symlink_status looks at the link itself, so a symbolic link is not taken for the file it
    // points to.
    const bool key_is_file = fs::is_regular_file(fs::symlink_status(key_path()));
    // Contents are kept only for a regular file; a folder or link is compared by kind alone.
    const std::string key_before = key_is_file ? ReadWholeFile(key_path()) : std::string();

    const auto account = LoadNew();
    EXPECT_FALSE(account->usable());
    EXPECT_FALSE(account->Save(path()));
    // No account file is created when none existed.
    EXPECT_EQ(fs::exists(path()), file_exists);
    if (file_exists) {
      EXPECT_EQ(ReadWholeFile(path()), PlainFile());
    }
    EXPECT_EQ(fs::is_regular_file(fs::symlink_status(key_path())), key_is_file);
    if (key_is_file) {
      EXPECT_EQ(ReadWholeFile(key_path()), key_before);
    }
    // No second key or temporary file appears beside the unusable one.
    EXPECT_EQ(FolderEntries(key_path().parent_path()), (std::vector<std::string>{"account.key"}));
  }
}

TEST_F(AccountManagerTest, AKeyThatCannotBeReadLeavesKeyAndFileAlone) {
  const std::pair<const char*, std::function<bool(const fs::path&)>> cases[] = {
      {"wrong size",
       [](const fs::path& key) {
         // Owner-only mode, so only the 16-byte size is wrong.
         WriteFile(key, std::string(16, 'k'));
         fs::permissions(key, fs::perms(0600));
         return true;
       }},
      {"open to others", [](const fs::path& key) { WriteFile(key, std::string(32, 'k')); fs::permissions(key, fs::perms(0640)); return true; }},
      {"a folder", [](const fs::path& key) { return fs::create_directory(key); }},
      {"a symbolic link",
       [](const fs::path& key) {
         // A link in the key's place, which the manager must refuse without changing it.
         fs::create_symlink("/dev/zero", key);
         return true;
       }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    ExpectUnreadableKeyLeftAlone(make);
    // Any user can set up these four keys, so a skip here counts as a failure.
    ASSERT_FALSE(IsSkipped()) << "a key every user can make was not made";
  }
}

// Only root can give a file to another user.
TEST_F(AccountManagerTest, AnotherUsersKeyLeavesKeyAndFileAlone) {
  ExpectUnreadableKeyLeftAlone([](const fs::path& key) {
    WriteFile(key, std::string(32, 'k'));
    fs::permissions(key, fs::perms(0600));
    // The result of chown decides whether the helper runs the case or skips it.
    return ::chown(key.c_str(), 65534, 65534) == 0;
  });
}

TEST_F(AccountManagerTest, SealedValuesWithoutTheirKeyAreNotReplacedByANewKey) {
  // The first load writes sealed values and creates the key; removing the data folder afterwards
  // leaves nothing that can open them.
  ASSERT_TRUE(LoadNew()->usable());
  const std::string text = ReadWholeFile(path());
  fs::remove_all(folder_.path() / "data");

  const auto account = LoadNew();
  // The sealed values cannot be opened, so the account is unusable and its file is kept as it was.
  EXPECT_FALSE(account->usable());
  EXPECT_EQ(ReadWholeFile(path()), text);
  EXPECT_FALSE(fs::exists(folder_.path() / "data")) << "no new key is made for sealed values";
}

TEST_F(AccountManagerTest, AFailedSaveLeavesTheOldFile) {
  const auto account = LoadNew();
  const std::string text = ReadWholeFile(path());
  ASSERT_TRUE(account->SetName("Later"));
  // Save fails for a folder that does not exist, and it does not create that folder.
  EXPECT_FALSE(account->Save((folder_.path() / "missing-folder" / "account.xml").string()));
  EXPECT_FALSE(fs::exists(folder_.path() / "missing-folder"));

  // With the key replaced by a short file, sealing fails, so Save fails and the old file stays.
  WriteFile(key_path(), "short");
  EXPECT_FALSE(account->Save(path()));
  EXPECT_EQ(ReadWholeFile(path()), text);
}

// One element of an otherwise good file at a time; it takes its default, the rest is read and
// the file is rewritten.
TEST_F(AccountManagerTest, AnElementWithAnUnusableValueTakesItsDefault) {
  // Each case gives the file text and the checks to run, both after the first load and after
  // loading the rewritten file.
  struct Case {
    const char* what;
    std::string file;
    std::function<void(const AccountManager&)> expect;
  };
  const auto name_default = [](const AccountManager& a) {
    EXPECT_EQ(a.GetName(), "???");
    EXPECT_EQ(a.GetUdpPort(), 40000);
  };
  // The port falls back to 39391 while the name Keep is still read.
  const auto port_default = [](const AccountManager& a) {
    EXPECT_EQ(a.GetUdpPort(), 39391);
    EXPECT_EQ(a.GetName(), "Keep");
  };
  // The bad names hold control characters, a NUL, broken UTF-8, a surrogate, U+FFFE or child
  // elements; the bad ports are negative, zero, above 65535, not a number, empty, or followed by a
  // space.
  const Case cases[] = {
      {"a control character", PlainFile(Element("name", "a&#1;b")), name_default},
      {"a NUL", PlainFile(Element("name", "a&#0;b")), name_default},
      {"not UTF-8", PlainFile(Element("name", "a\xC3(b")), name_default},
      {"a surrogate", PlainFile(Element("name", "\xED\xA0\x80")), name_default},
      {"U+FFFE", PlainFile(Element("name", "&#xFFFE;")), name_default},
      {"child elements", PlainFile(Element("name", "<b>x</b>")), name_default},
      {"a bad trip", PlainFile(Element("name", "Keep"), Element("udp_port", "40000"), Element("trip", "&#27;")),
       [](const AccountManager& a) {
         EXPECT_EQ(a.GetTrip(), "");
         EXPECT_EQ(a.GetName(), "Keep");
       }},
      {"port -1", PlainFile(Element("name", "Keep"), Element("udp_port", "-1")), port_default},
      {"port 70000", PlainFile(Element("name", "Keep"), Element("udp_port", "70000")), port_default},
      {"port 0", PlainFile(Element("name", "Keep"), Element("udp_port", "0")), port_default},
      {"port abc", PlainFile(Element("name", "Keep"), Element("udp_port", "abc")), port_default},
      {"port empty", PlainFile(Element("name", "Keep"), "<udp_port/>"), port_default},
      {"port with a space", PlainFile(Element("name", "Keep"), Element("udp_port", "80 ")), port_default},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(path(), c.file);
    const auto account = LoadNew();
    // One bad element does not make the file unusable.
    ASSERT_TRUE(account->usable());
    EXPECT_EQ(pairs_made_, 0);
    EXPECT_EQ(account->GetPrivateKey(), PairA().private_key);
    EXPECT_EQ(account->GetHost(), "example.org");
    c.expect(*account);
    EXPECT_FALSE(SealedValue(ReadWholeFile(path()), "private_key").empty()) << "the file is rewritten";
    // Loading the rewritten file gives the same values, so the file now holds the default, not the
    // bad value.
    const auto again = LoadNew();
    ASSERT_TRUE(again->usable()) << "the rewritten file is read again";
    c.expect(*again);
  }
}

TEST(AccountManagerSetters, RefuseTextThatXmlCannotCarry) {
  // NUL and other control characters, and byte sequences that are not valid UTF-8 or that encode
  // characters XML excludes.
  const std::string bad[] = {std::string("a\0b", 3), "\x01", "a\x1F", "\xC3", "\xC0\xAF", "\xED\xA0\x80",
                             "\xEF\xBF\xBE", "\xF4\x90\x80\x80", "\xFF"};
  // The empty string, tab, newline, multibyte characters and markup characters are all accepted,
  // because the file escapes markup.
  const std::string good[] = {"", "plain", "tab\there", "line\nbreak", kSora + kSora, "\xF0\x9F\x98\x80",
                              "\xEF\xBF\xBD", "<&>"};
  using Setter = bool (AccountManager::*)(const std::string&);
  using Getter = std::string (AccountManager::*)() const;
  const std::pair<Setter, Getter> members[] = {{&AccountManager::SetName, &AccountManager::GetName},
                                               {&AccountManager::SetTrip, &AccountManager::GetTrip},
                                               {&AccountManager::SetModelName, &AccountManager::GetModelName},
                                               {&AccountManager::SetHost, &AccountManager::GetHost}};
  for (const auto& [set, get] : members) {
    // A new manager for each member, so before holds that member's default.
    AccountManager account;
    const std::string before = (account.*get)();
    for (const std::string& text : bad) {
      SCOPED_TRACE(testing::PrintToString(text));
      EXPECT_FALSE((account.*set)(text));
      // A refused text leaves the value unchanged.
      EXPECT_EQ((account.*get)(), before);
    }
    for (const std::string& text : good) {
      SCOPED_TRACE(testing::PrintToString(text));
      EXPECT_TRUE((account.*set)(text));
      EXPECT_EQ((account.*get)(), text);
    }
  }
}

// One serialized code and value, so the expectations need not spell out bytes.
std::string Pair(std::uint16_t code, const std::string& text) { return network::serializer::Serialize(code, text); }
std::string Pair(std::uint16_t code, std::uint16_t value) { return network::serializer::Serialize(code, value); }

TEST(AccountManagerSerialize, TheDefaultAccount) {
  const AccountManager account;
  // The default account sends its name, model and port; the empty trip is left out.
  const std::string expected = std::string("\x00\xA3\x00\x00\x00\x03???", 9) +
                               std::string("\x00\xA5\x00\x00\x00\x11", 6) + kDefaultModel +
                               std::string("\x00\xF1\x99\xDF", 4);
  // Confirms the model length that the expected bytes assume.
  EXPECT_EQ(kDefaultModel.size(), 17u);
  EXPECT_EQ(account.Serialize(), expected);
}

TEST(AccountManagerSerialize, LeavesOutTextsOutsideTheirByteLimits) {
  struct Case {
    std::string name, trip, model;
    std::string expected;
  };
  const std::string six_japanese = kSora + kSora + kSora + kSora + kSora + kSora;  // 18 bytes
  // The port entry ends every expected output, here with the default 39391.
  const std::string port = Pair(241, std::uint16_t{39391});
  // Name and trip are sent only up to 16 bytes and the model up to 64; a longer text is dropped
  // entirely, not cut, and empty texts are left out. Six three-byte characters make 18 bytes, so
  // that name is dropped even though it is short in characters, while five make 15 bytes and are
  // kept.
  const Case cases[] = {
      {six_japanese, "", "", port},
      {std::string(16, 'n'), std::string(16, 't'), std::string(64, 'm'),
       Pair(163, std::string(16, 'n')) + Pair(164, std::string(16, 't')) + Pair(165, std::string(64, 'm')) + port},
      {std::string(17, 'n'), std::string(17, 't'), std::string(65, 'm'), port},
      {"n", "t", "m", Pair(163, "n") + Pair(164, "t") + Pair(165, "m") + port},
      {kSora + kSora + kSora + kSora + kSora, "", kDefaultModel, Pair(163, kSora + kSora + kSora + kSora + kSora) +
                                                                   Pair(165, kDefaultModel) + port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.trip + " / " + c.model);
    AccountManager account;
    ASSERT_TRUE(account.SetName(c.name));
    ASSERT_TRUE(account.SetTrip(c.trip));
    ASSERT_TRUE(account.SetModelName(c.model));
    EXPECT_EQ(account.Serialize(), c.expected);
  }
}

TEST_F(AccountManagerTest, SerializeAnnouncesThePortOfTheFile) {
  WriteFile(path(), PlainFile());
  const auto account = LoadNew();
  // The port 40000 read from the file is what Serialize sends, not the default.
  EXPECT_EQ(account->Serialize(), Pair(163, "Keep") + Pair(164, "oldtrip") + Pair(165, "char:m") +
                                      Pair(241, std::uint16_t{40000}));
}

}  // namespace
