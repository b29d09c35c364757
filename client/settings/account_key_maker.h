#pragma once
// How the account makes a fresh RSA key pair: through a key-making network::Encrypter
// (3072 bits, e = 17), DER encoded. A pair takes about a second to make, so tests may install
// a maker that hands out pairs they made once. Any thread may call MakeAccountKeyPair; install a
// maker only while no account is being loaded.
#include <functional>
#include <string>

struct DerKeyPair {
  std::string public_key;   // X.509 SubjectPublicKeyInfo
  std::string private_key;  // PKCS#8 PrivateKeyInfo
};

DerKeyPair MakeAccountKeyPair();

// An empty function puts the real maker back.
void SetAccountKeyPairMakerForTesting(std::function<DerKeyPair()> maker);
