#include "server/account_database.h"

#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include "server/hash_text.h"
#include "tests/support/count_occurrences.h"

namespace {

using namespace std::string_literals;

std::string Sha512(std::string_view bytes) {
  std::string digest(64, '\0');
  CryptoPP::SHA512().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                                     reinterpret_cast<const CryptoPP::byte*>(bytes.data()),
                                     bytes.size());
  return digest;
}

std::string U32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string Str(std::string_view s) { return U32(uint32_t(s.size())) + std::string(s); }

// The codes of an update blob, in order.
std::vector<uint16_t> Codes(const std::string& blob) {
  std::vector<uint16_t> codes;
  size_t i = 8;
  while (i + 2 <= blob.size()) {
    const uint16_t code = uint16_t(uint8_t(blob[i]) << 8 | uint8_t(blob[i + 1]));
    codes.push_back(code);
    i += 2;
    if (code == 2) {
      i += 1;
    } else if (code == 241) {
      i += 2;
    } else {
      const uint32_t n = uint32_t(uint8_t(blob[i])) << 24 | uint8_t(blob[i + 1]) << 16 |
                         uint8_t(blob[i + 2]) << 8 | uint8_t(blob[i + 3]);
      i += 4 + n;
    }
  }
  return codes;
}

class AccountDatabaseTest : public testing::Test {
 protected:
  AccountDatabase db_;
  const std::string key_a_ = "public key A";
  const std::string key_b_ = "public key B";
};

TEST_F(AccountDatabaseTest, IdsCountFromOneAndKeysFindTheirAccount) {
  EXPECT_EQ(db_.FindOrCreate(key_a_), 1u);
  EXPECT_EQ(db_.FindOrCreate(key_b_), 2u);
  EXPECT_EQ(db_.FindOrCreate(key_a_), 1u);
  EXPECT_EQ(db_.GetUserIds(), (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(db_.GetRevision(1), 1u);

  EXPECT_EQ(db_.Find(Sha512(key_a_)), 1u);
  EXPECT_EQ(db_.Find(Sha512(key_b_)), 2u);
  EXPECT_EQ(db_.Find(Sha512("unknown")), 0u);
  EXPECT_EQ(db_.GetPublicKey(2), key_b_);
  EXPECT_EQ(db_.GetPublicKey(3), "");
  EXPECT_EQ(db_.GetRevision(3), 0u);
  EXPECT_EQ(db_.GetUpdate(3, 0), "");
}

TEST_F(AccountDatabaseTest, NewAccountUpdateHoldsOnlyItsName) {
  const uint32_t id = db_.FindOrCreate(key_a_);
  EXPECT_EQ(db_.GetUpdate(id, 0), U32(1) + U32(1) + "\x00\xA3"s + Str("???"));
  EXPECT_EQ(db_.GetUpdate(id, 1), "");
  EXPECT_EQ(db_.GetUpdate(id, 7), "");
}

TEST_F(AccountDatabaseTest, LoginRoadRevisionsAndUpdatesFromEachRevision) {
  const uint32_t id = db_.FindOrCreate(key_a_);
  db_.SetLogin(id, true);
  db_.SetIpAddress(id, "127.0.0.1");
  db_.SetUdpPort(id, 39391);
  ASSERT_EQ(db_.GetRevision(id), 4u);

  const std::string head = U32(id) + U32(4);
  const std::string name = "\x00\xA3"s + Str("???");
  const std::string login = "\x00\x02\x01"s;
  const std::string address = "\x00\xF0"s + Str("127.0.0.1");
  const std::string port = "\x00\xF1\x99\xDF"s;
  EXPECT_EQ(db_.GetUpdate(id, 0), head + login + name + address + port);
  EXPECT_EQ(db_.GetUpdate(id, 2), head + address + port);
  EXPECT_EQ(db_.GetUpdate(id, 3), head + port);
  EXPECT_EQ(db_.GetUpdate(id, 4), "");

  // A later login from the same address and port adds only the login steps.
  db_.SetLogin(id, false);
  db_.SetLogin(id, true);
  db_.SetIpAddress(id, "127.0.0.1");
  db_.SetUdpPort(id, 39391);
  EXPECT_EQ(db_.GetRevision(id), 6u);
  EXPECT_EQ(db_.GetUpdate(id, 5), U32(id) + U32(6) + login);
  for (uint16_t code : Codes(db_.GetUpdate(id, 0))) {
    EXPECT_NE(code, 0);
    EXPECT_NE(code, 1);
  }
}

TEST_F(AccountDatabaseTest, TextFieldLimitsAndUnchangedValues) {
  const uint32_t id = db_.FindOrCreate(key_a_);
  struct Case {
    const char* what;
    void (AccountDatabase::*setter)(uint32_t, std::string_view);
    std::string value;
    bool stored;
  };
  const Case cases[] = {
      {"name of 32 bytes", &AccountDatabase::SetName, std::string(32, 'n'), true},
      {"same name again", &AccountDatabase::SetName, std::string(32, 'n'), false},
      {"name of 33 bytes", &AccountDatabase::SetName, std::string(33, 'n'), false},
      {"empty name", &AccountDatabase::SetName, "", false},
      {"trip text of 64 bytes", &AccountDatabase::SetTrip, std::string(64, 't'), true},
      {"same trip text again", &AccountDatabase::SetTrip, std::string(64, 't'), false},
      {"trip text of 65 bytes", &AccountDatabase::SetTrip, std::string(65, 't'), false},
      {"empty trip text", &AccountDatabase::SetTrip, "", false},
      {"model name of 64 bytes", &AccountDatabase::SetModelName, std::string(64, 'm'), true},
      {"model name of 65 bytes", &AccountDatabase::SetModelName, std::string(65, 'm'), false},
  };
  for (const Case& c : cases) {
    const uint32_t before = db_.GetRevision(id);
    (db_.*c.setter)(id, c.value);
    EXPECT_EQ(db_.GetRevision(id), before + (c.stored ? 1 : 0)) << c.what;
  }
  // The trip is stored as its hash text, never as the secret text.
  const std::string update = db_.GetUpdate(id, 0);
  EXPECT_NE(update.find("\x00\xA4"s + Str(MakeHashText(std::string(64, 't')))), std::string::npos);
  EXPECT_EQ(update.find(std::string(64, 't')), std::string::npos);
  EXPECT_NE(update.find("\x00\xA3"s + Str(std::string(32, 'n'))), std::string::npos);
}

// A new account is known only to its own login until MarkProved; dropped unproved, it is gone
// with its key, and its id is not given out again. A proved account is never dropped.
TEST_F(AccountDatabaseTest, AccountsCountForOthersOnceProvedAndUnprovedOnesCanBeDropped) {
  EXPECT_EQ(db_.FindOrCreate(key_a_), 1u);
  EXPECT_EQ(db_.FindOrCreate(key_b_), 2u);
  EXPECT_FALSE(db_.IsProved(1));
  EXPECT_EQ(db_.GetProvedUserIds(), std::vector<uint32_t>{});
  EXPECT_EQ(db_.GetPublicKey(1), key_a_);  // the login in progress still needs it
  db_.MarkProved(2);
  EXPECT_TRUE(db_.IsProved(2));
  EXPECT_EQ(db_.GetProvedUserIds(), (std::vector<uint32_t>{2}));

  db_.DropUnproved(1);
  db_.DropUnproved(2);  // proved: stays
  EXPECT_EQ(db_.GetUserIds(), (std::vector<uint32_t>{2}));
  EXPECT_EQ(db_.Find(Sha512(key_a_)), 0u);
  EXPECT_EQ(db_.GetPublicKey(1), "");
  EXPECT_EQ(db_.FindOrCreate(key_a_), 3u);
  EXPECT_EQ(db_.Find(Sha512(key_b_)), 2u);
  EXPECT_FALSE(db_.IsProved(4));
}

TEST_F(AccountDatabaseTest, UserIdZeroChangesNothingAndLogs) {
  db_.FindOrCreate(key_a_);
  testing::internal::CaptureStdout();
  db_.SetName(0, "name");
  db_.SetLogin(0, true);
  db_.SetUdpPort(0, 5);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(db_.GetUserIds(), (std::vector<uint32_t>{1}));
  EXPECT_EQ(db_.GetRevision(0), 0u);
  EXPECT_EQ(CountOccurrences(out, "ERROR: Invalid session id\n"), 3u);
}

TEST_F(AccountDatabaseTest, ApplyUpdateStepsOncePerChangedItemInListOrder) {
  using Text = AccountData::Text;
  const Text name{PlayerField::Name, "Alice"};
  const Text trip{PlayerField::Trip, "secret"};
  const Text model{PlayerField::ModelName, "char:a:b"};
  const std::string name_item = "\x00\xA3"s + Str("Alice");
  const std::string trip_item = "\x00\xA4"s + Str(MakeHashText("secret"));
  const std::string model_item = "\x00\xA5"s + Str("char:a:b");
  struct Case {
    const char* what;
    std::vector<Text> texts;
    uint32_t revision;  // after the creation's revision 1
    uint32_t known;     // GetUpdate from this revision ...
    std::string newer;  // ... holds these items
  };
  const Case cases[] = {
      {"name, trip, model name", {name, trip, model}, 4, 2, trip_item + model_item},
      {"model name before name: the name is the newer", {model, name}, 3, 2, name_item},
      {"a name given twice: two steps, the last one stays",
       {{PlayerField::Name, "Al"}, name},
       3,
       2,
       name_item},
      {"values outside their limits take no step",
       {{PlayerField::Name, std::string(33, 'n')}, {PlayerField::ModelName, ""}, model},
       2,
       1,
       model_item},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccountDatabase db;
    const uint32_t id = db.FindOrCreate(key_a_);
    db.ApplyUpdate(id, AccountData{c.texts, 39391});
    EXPECT_EQ(db.GetRevision(id), c.revision);
    EXPECT_EQ(db.GetUpdate(id, c.known), U32(id) + U32(c.revision) + c.newer);
  }

  // The same list again changes nothing; a new model name is one step; the UDP port item never
  // reaches the store.
  const uint32_t id = db_.FindOrCreate(key_a_);
  db_.ApplyUpdate(id, AccountData{{name, trip, model}, 39391});
  db_.ApplyUpdate(id, AccountData{{name, trip, model}, 39391});
  EXPECT_EQ(db_.GetRevision(id), 4u);
  db_.ApplyUpdate(id, AccountData{{{PlayerField::ModelName, "char:c:d"}}, 1});
  EXPECT_EQ(db_.GetRevision(id), 5u);
  EXPECT_EQ(db_.GetUpdate(id, 0),
            U32(id) + U32(5) + name_item + trip_item + "\x00\xA5"s + Str("char:c:d"));
}

TEST(AccountDataTest, DecodesWholeListsOnly) {
  struct Case {
    const char* what;
    std::string body;
    bool decodes;
  };
  const std::string port = "\x00\xF1\x99\xDF"s;
  const Case cases[] = {
      {"name, trip, model name, port",
       "\x00\xA3"s + Str("Al") + "\x00\xA4"s + Str("tr") + "\x00\xA5"s + Str("m") + port, true},
      {"port only", port, true},
      {"empty body", "", false},
      {"no port", "\x00\xA3"s + Str("Al"), false},
      {"string longer than the body", "\x00\xA3"s + U32(10) + "Al" + port, false},
      {"unknown code", "\x00\xA6"s + Str("x") + port, false},
      {"port cut short", "\x00\xF1\x99"s, false},
      {"one byte left over", port + "\x00"s, false},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeAccountData(c.body).has_value(), c.decodes) << c.what;

  // The text items in the order of the list, repeated codes included.
  const auto data = DecodeAccountData("\x00\xA5"s + Str("m") + "\x00\xA3"s + Str("") + port +
                                      "\x00\xA5"s + Str("n"));
  ASSERT_TRUE(data);
  const std::vector<AccountData::Text> texts = {
      {PlayerField::ModelName, "m"}, {PlayerField::Name, ""}, {PlayerField::ModelName, "n"}};
  EXPECT_EQ(data->texts, texts);
  EXPECT_EQ(data->udp_port, 39391);
}

TEST(HashTextTest, KnownTripTexts) {
  // Independently computed: SHA-512, first 20 bytes, each mod 78 into the trip alphabet.
  EXPECT_EQ(MakeHashText("secret"), "HRAtWkg##lS]+(~z#Zob");
  EXPECT_EQ(MakeHashText(""), "Z#[#WfCHhgOc)FYh)G_f");
  EXPECT_EQ(MakeHashText("\xE3\x81\xA8\xE3\x82\x8A\xE3\x81\xA3\xE3\x81\xB7"),
            "=S?H;^)*:Fpz@dildkJM");
  // No trip holds a character that would need quoting in a list or in markup.
  for (int i = 0; i < 300; ++i) {
    const std::string trip = MakeHashText(std::to_string(i));
    ASSERT_EQ(trip.size(), 20u);
    EXPECT_EQ(trip.find_first_of("\"',\\`|<> "), std::string::npos) << trip;
  }
}

}  // namespace

namespace {

// Past its bound the store forgets the proved account that has been offline longest, and only
// offline ones: its key is then a new key (a new id), and the forgotten id is known to nobody.
TEST(AccountDatabaseBound, TheAccountOfflineLongestIsForgotten) {
  AccountDatabase db(3);
  const auto login = [&db](const std::string& key) {
    const uint32_t id = db.FindOrCreate(key);
    db.MarkProved(id);
    db.SetLogin(id, true);
    return id;
  };
  const uint32_t a = login("key a"), b = login("key b"), c = login("key c");
  db.SetLogin(b, false);  // offline first
  db.SetLogin(a, false);
  const uint32_t d = login("key d");
  EXPECT_EQ(db.GetProvedUserIds(), (std::vector<uint32_t>{a, c, d}));
  EXPECT_EQ(db.GetRevision(b), 0u);
  EXPECT_FALSE(db.IsProved(b));
  EXPECT_EQ(db.Find(Sha512("key b")), 0u);
  EXPECT_TRUE(db.GetPublicKey(b).empty());
  // Back online, a is no longer the longest offline: the next newcomer pushes nobody out while
  // everybody is online, and the store passes its bound until someone is offline.
  db.SetLogin(a, true);
  const uint32_t e = login("key e");
  EXPECT_EQ(db.GetProvedUserIds(), (std::vector<uint32_t>{a, c, d, e}));
  db.SetLogin(c, false);
  const uint32_t b_again = login("key b");
  EXPECT_GT(b_again, e);  // ids are never reused
  EXPECT_EQ(db.GetProvedUserIds(), (std::vector<uint32_t>{a, d, e, b_again}));
  // An unproved account is dropped through its own index entry; the others stay.
  const uint32_t unproved = db.FindOrCreate("key f");
  db.DropUnproved(unproved);
  EXPECT_EQ(db.Find(Sha512("key f")), 0u);
  EXPECT_EQ(db.Find(Sha512("key a")), a);
  EXPECT_EQ(db.Find(Sha512("key b")), b_again);
}

}  // namespace
