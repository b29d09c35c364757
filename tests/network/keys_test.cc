// Session keys and the program key pair: DER, OAEP, the common key, PSSR signatures, SHA-512.
#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/pssr.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>
#include <gtest/gtest.h>

#include <memory>

#include "network/encrypter.h"
#include "network/key_pair.h"
#include "test_data.h"

namespace {

using test_data::Noise;

using network::Encrypter;
using network::KeyPair;

// Lowercase hex of raw bytes (the false argument selects lowercase); the StringSource owns the
// encoder and sink given to it and runs them at once.
std::string Hex(std::string_view bytes) {
  std::string out;
  CryptoPP::StringSource(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size(), true,
                         new CryptoPP::HexEncoder(new CryptoPP::StringSink(out), false));
  return out;
}

// IEEE P1363a EMSR3 spelled out: message recovery, MGF1, 20-byte salt, no hash identifier.
struct Emsr3 : CryptoPP::SignatureStandard {
  using SignatureMessageEncodingMethod = CryptoPP::PSSR_MEM<true, CryptoPP::P1363_MGF1, 20, 0, false>;
};

// Parses DER into a Crypto++ public key; BERDecode throws on bytes that do not form one.
CryptoPP::RSA::PublicKey DecodePublic(const std::string& der) {
  CryptoPP::RSA::PublicKey key;
  CryptoPP::StringSource source(der, true);
  key.BERDecode(source);
  return key;
}

// Two key-making Encrypters (users) and one KeyPair (a server), made once for this program.
class Keys : public testing::Test {
 protected:
  // The three key holders are made once and shared by every TEST_F in this suite; tests that need
  // to change keys work on copies from AliceSession.
  static void SetUpTestSuite() {
    alice_ = std::make_unique<Encrypter>(Encrypter::kNewKeyPair);
    bob_ = std::make_unique<Encrypter>(Encrypter::kNewKeyPair);
    server_ = std::make_unique<KeyPair>();
  }
  static void TearDownTestSuite() {
    alice_.reset();
    bob_.reset();
    server_.reset();
  }

  // A session Encrypter holding alice's keys, as a client loads its account.
  static std::unique_ptr<Encrypter> AliceSession() {
    // A default Encrypter filled from alice's DER, so a test can change it without touching the
    // shared alice_.
    auto session = std::make_unique<Encrypter>();
    session->SetPublicKey(alice_->GetPublicKey());
    session->SetPrivateKey(alice_->GetPrivateKey());
    return session;
  }

  static std::unique_ptr<Encrypter> alice_, bob_;
  static std::unique_ptr<KeyPair> server_;
};

std::unique_ptr<Encrypter> Keys::alice_, Keys::bob_;
std::unique_ptr<KeyPair> Keys::server_;

TEST_F(Keys, GeneratedKeysAreRsa3072WithExponent17AndRoundTripThroughDer) {
  const std::string public_der = alice_->GetPublicKey();
  const std::string private_der = alice_->GetPrivateKey();
  const CryptoPP::RSA::PublicKey key = DecodePublic(public_der);
  EXPECT_EQ(key.GetModulus().BitCount(), 3072u);
  EXPECT_EQ(key.GetPublicExponent(), CryptoPP::Integer(17));
  // X.509 SubjectPublicKeyInfo names rsaEncryption (1.2.840.113549.1.1.1); PKCS#8 wraps the
  // key after a version 0.
  EXPECT_NE(Hex(public_der).find("06092a864886f70d0101010500"), std::string::npos);
  // Hex offset 8 skips the outer SEQUENCE tag and its long-form length (30 82 followed by two
  // length bytes), leaving the version INTEGER 0 as 02 01 00.
  EXPECT_EQ(Hex(private_der).substr(8, 6), "020100");

  const std::unique_ptr<Encrypter> loaded = AliceSession();
  EXPECT_EQ(loaded->GetPublicKey(), public_der);
  EXPECT_EQ(loaded->GetPrivateKey(), private_der);
  EXPECT_TRUE(loaded->CheckKeyPair());
  // Equal DER lengths are consistent with the server key having the same modulus size.
  EXPECT_EQ(server_->GetPublicKey().size(), public_der.size());
}

TEST_F(Keys, BadDerRaisesAndEmptyDerKeepsTheKey) {
  const std::unique_ptr<Encrypter> session = AliceSession();
  const std::string public_der = session->GetPublicKey();
  // Empty DER is ignored instead of decoded, so both keys stay and the pair still checks.
  session->SetPublicKey("");
  session->SetPrivateKey("");
  EXPECT_EQ(session->GetPublicKey(), public_der);
  EXPECT_TRUE(session->CheckKeyPair());

  EXPECT_THROW(session->SetPublicKey("not a key"), CryptoPP::BERDecodeErr);
  EXPECT_THROW(session->SetPublicKey(public_der.substr(0, public_der.size() - 10)), CryptoPP::BERDecodeErr);
  EXPECT_THROW(session->SetPrivateKey(Noise(300, 1)), CryptoPP::BERDecodeErr);
  // A well-formed key that is no usable RSA key (even modulus).
  CryptoPP::RSA::PublicKey even;
  // 1000000 is even, so the DER parses but the key fails validation; the session must then still
  // hold its earlier key.
  even.Initialize(CryptoPP::Integer(1000000), CryptoPP::Integer(17));
  std::string even_der;
  CryptoPP::StringSink sink(even_der);
  even.DEREncode(sink);
  EXPECT_THROW(session->SetPublicKey(even_der), CryptoPP::CryptoMaterial::InvalidMaterial);
  EXPECT_EQ(session->GetPublicKey(), public_der);
  EXPECT_TRUE(session->CheckKeyPair());
}

TEST_F(Keys, OaepEncryptsUnderThePublicKeyOnly) {
  const std::unique_ptr<Encrypter> session = AliceSession();
  const std::string message = Noise(342, 2);
  const std::string ciphertext = session->PublicEncrypt(message);
  // A 3072-bit modulus gives 384-byte ciphertext; 384 - 342 = 42 bytes of OAEP overhead, which is
  // why 343 bytes throw below.
  EXPECT_EQ(ciphertext.size(), 384u);
  EXPECT_NE(session->PublicEncrypt(message), ciphertext);  // randomised padding
  EXPECT_EQ(session->PrivateDecrypt(ciphertext), message);
  EXPECT_EQ(session->PrivateDecrypt(session->PublicEncrypt("")), "");

  EXPECT_THROW(session->PublicEncrypt(Noise(343, 3)), CryptoPP::Exception);
  EXPECT_THROW(session->PrivateDecrypt(ciphertext.substr(1)), CryptoPP::Exception);
  std::string flipped = ciphertext;
  // Any flipped bit makes the OAEP padding check fail.
  flipped[100] ^= 1;
  EXPECT_THROW(session->PrivateDecrypt(flipped), CryptoPP::Exception);
  // Under bob's public key alice's private key recovers nothing.
  auto to_bob = std::make_unique<Encrypter>();
  to_bob->SetPublicKey(bob_->GetPublicKey());
  EXPECT_THROW(session->PrivateDecrypt(to_bob->PublicEncrypt(message)), CryptoPP::Exception);
}

TEST_F(Keys, CheckKeyPairAnswersFalseForMismatchedOrMissingKeys) {
  EXPECT_TRUE(alice_->CheckKeyPair());
  Encrypter mixed;
  // A private key paired with another user's public key fails the check, as does an Encrypter with
  // no keys at all.
  mixed.SetPrivateKey(alice_->GetPrivateKey());
  mixed.SetPublicKey(bob_->GetPublicKey());
  EXPECT_FALSE(mixed.CheckKeyPair());
  Encrypter no_keys;
  EXPECT_FALSE(no_keys.CheckKeyPair());
}

TEST_F(Keys, CommonKeyExchangeGivesBothEndsTheSameStreams) {
  // The server's session draws the key; the client installs it from the ciphertext.
  Encrypter server;
  server.SetPublicKey(alice_->GetPublicKey());
  // The common key travels OAEP-encrypted under alice's public key, hence 384 bytes like any other
  // ciphertext here.
  const std::string encrypted = server.GetEncryptedCommonKey();
  EXPECT_EQ(encrypted.size(), 384u);
  const std::unique_ptr<Encrypter> client = AliceSession();
  EXPECT_NE(client->GetCommonKey(), server.GetCommonKey());
  // Moves the client's stream first, so the test shows that SetCommonKey restarts it.
  client->Encrypt(Noise(5, 4));  // streams that moved on restart with the new key
  client->SetCommonKey(encrypted);
  EXPECT_EQ(client->GetCommonKey(), server.GetCommonKey());
  // The 32 bytes are the AES-128 key in the first 16 and the IV in the last 16, as the CFB check
  // further down uses them.
  EXPECT_EQ(client->GetCommonKey().size(), 32u);

  const std::string up = Noise(1000, 5), down = Noise(777, 6);
  EXPECT_EQ(server.Decrypt(client->Encrypt(up)), up);
  EXPECT_EQ(client->Decrypt(server.Encrypt(down)), down);

  // After the re-key the first byte depends only on key and IV.
  Encrypter fresh;
  // A freshly installed Encrypter is the reference for a stream started at the beginning.
  fresh.InstallCommonKey(server.GetCommonKey());
  const std::unique_ptr<Encrypter> again = AliceSession();
  again->SetCommonKey(encrypted);
  EXPECT_EQ(again->Encrypt("Q"), fresh.Encrypt("Q"));
  EXPECT_EQ(again->Decrypt("Q"), fresh.Decrypt("Q"));
}

TEST_F(Keys, UnusableCommonKeyRaisesAndKeepsTheOldStreams) {
  const std::unique_ptr<Encrypter> client = AliceSession();
  Encrypter mirror;
  mirror.InstallCommonKey(client->GetCommonKey());
  const std::string before = client->GetCommonKey();
  EXPECT_EQ(client->Encrypt("ab"), mirror.Encrypt("ab"));

  // 31 decrypted bytes are too few for key plus IV and give invalid_argument; 384 noise bytes and
  // an empty string already fail the RSA decryption with a Crypto++ exception.
  EXPECT_THROW(client->SetCommonKey(client->PublicEncrypt(Noise(31, 7))), std::invalid_argument);
  EXPECT_THROW(client->SetCommonKey(Noise(384, 8)), CryptoPP::Exception);
  EXPECT_THROW(client->SetCommonKey(""), CryptoPP::Exception);
  EXPECT_EQ(client->GetCommonKey(), before);
  // The stream carries on where it was, in step with the mirror.
  EXPECT_EQ(client->Encrypt("cd"), mirror.Encrypt("cd"));
  // 33 bytes: the first 32 are taken.
  const std::string longer = Noise(33, 9);
  client->SetCommonKey(client->PublicEncrypt(longer));
  EXPECT_EQ(client->GetCommonKey(), longer.substr(0, 32));
}

TEST_F(Keys, CfbStreamRunsOnAcrossCalls) {
  Encrypter a, b;
  b.InstallCommonKey(a.GetCommonKey());
  // Encrypting nothing leaves the stream where it was, so a's next pieces still line up with b's
  // whole.
  EXPECT_EQ(a.Encrypt(""), "");
  const std::string whole = b.Encrypt("abcd");
  const std::string first = a.Encrypt("ab");
  EXPECT_EQ(first + a.Encrypt("cd"), whole);
  Encrypter c, d;
  c.InstallCommonKey(a.GetCommonKey());
  d.InstallCommonKey(a.GetCommonKey());
  // Decrypting in pieces of 1 and 3 bytes must equal decrypting all 4 in one call.
  const std::string head = c.Decrypt(whole.substr(0, 1));
  EXPECT_EQ(head + c.Decrypt(whole.substr(1)), "abcd");
  EXPECT_EQ(d.Decrypt(whole), "abcd");
  // 128-bit feedback, by hand from the block cipher: C[i] = P[i] ^ AES(C[i-1]), C[-1] = IV.
  const std::string key = a.GetCommonKey();
  // The first 16 bytes of the common key are the AES-128 key.
  CryptoPP::AES::Encryption aes(reinterpret_cast<const CryptoPP::byte*>(key.data()), 16);
  const std::string plain = Noise(40, 10);
  // The last 16 bytes are the IV, serving as C[-1].
  std::string expected, previous = key.substr(16);
  for (std::size_t at = 0; at < plain.size(); at += 16) {
    std::string stream(16, '\0');
    aes.ProcessBlock(reinterpret_cast<const CryptoPP::byte*>(previous.data()),
                     reinterpret_cast<CryptoPP::byte*>(stream.data()));
    // 40 bytes give blocks of 16, 16 and 8; the short last block is XORed with only the first 8
    // keystream bytes.
    std::string block = plain.substr(at, 16);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] ^= stream[i];
    expected += block;
    // The feedback is the ciphertext block just made, not the plaintext.
    previous = block;
  }
  Encrypter e;
  e.InstallCommonKey(key);
  // Splitting at 7, inside the first block, shows the position within a partial block carries over
  // between calls.
  const std::string start = e.Encrypt(plain.substr(0, 7));
  EXPECT_EQ(start + e.Encrypt(plain.substr(7)), expected);
  // A 31-byte common key is refused, one byte short of key plus IV.
  EXPECT_THROW(e.InstallCommonKey(Noise(31, 1)), std::invalid_argument);
}

TEST_F(Keys, PssrSignatureVerifiesUnderTheServerKey) {
  const std::string data = Noise(384, 11);
  // The signature is as long as the modulus, 384 bytes.
  const std::string signature = server_->Sign(data);
  EXPECT_EQ(signature.size(), 384u);
  EXPECT_NE(server_->Sign(data), signature);  // fresh salt each time

  // EMSR3: SHA-1, MGF1-SHA-1, 20-byte salt, no hash identifier.
  using Verifier = CryptoPP::RSASS<Emsr3, CryptoPP::SHA1>::Verifier;
  // Verification uses only the DER public key, so the check does not depend on KeyPair's own code.
  Verifier verifier(DecodePublic(server_->GetPublicKey()));
  auto verify = [&](const std::string& message, const std::string& sig) {
    return verifier.VerifyMessage(reinterpret_cast<const CryptoPP::byte*>(message.data()), message.size(),
                                  reinterpret_cast<const CryptoPP::byte*>(sig.data()), sig.size());
  };
  EXPECT_TRUE(verify(data, signature));
  std::string tampered = data;
  tampered[0] ^= 1;
  // One flipped bit in the message makes verification fail.
  EXPECT_FALSE(verify(tampered, signature));
  Verifier other(DecodePublic(alice_->GetPublicKey()));
  // The same signature must not verify under alice's key.
  EXPECT_FALSE(other.VerifyMessage(reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size(),
                                   reinterpret_cast<const CryptoPP::byte*>(signature.data()), signature.size()));
}

TEST(Fingerprint, IsTheSha512OfTheBytes) {
  // Digests are compared as lowercase hex of the 64-byte result.
  EXPECT_EQ(Hex(Encrypter::GetHash("")),
            "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
            "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e");
  EXPECT_EQ(Hex(Encrypter::GetHash("abc")),
            "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
            "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
  // A single zero byte still gives 64 bytes, so the input is hashed by its length and not as a C
  // string.
  EXPECT_EQ(Encrypter::GetHash(std::string(1, '\0')).size(), 64u);
}

}  // namespace
