#include "server/account_database.h"

#include <cryptopp/sha.h>

#include "common/logger.h"
#include "server/hash_text.h"

namespace {

// Account field codes.
enum PlayerFieldCode : uint16_t {
  kRevision = 0,
  kKey = 1,
  kLogin = 2,
  kName = 163,
  kTrip = 164,
  kModelName = 165,
  kIpAddress = 240,
  kUdpPort = 241,
};

std::string EncodeU16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string EncodeU32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
std::string EncodeString(std::string_view s) {
  return EncodeU32(static_cast<uint32_t>(s.size())) + std::string(s);
}
uint32_t DecodeU32(std::string_view b) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4 && i < b.size(); ++i) v = (v << 8) | static_cast<unsigned char>(b[i]);
  return v;
}

std::string Digest(std::string_view bytes) {
  std::string digest(CryptoPP::SHA512::DIGESTSIZE, '\0');
  CryptoPP::SHA512().CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                                     reinterpret_cast<const CryptoPP::byte*>(bytes.data()),
                                     bytes.size());
  return digest;
}

bool LengthWithin(std::string_view text, size_t most) {
  return !text.empty() && text.size() <= most;
}

}  // namespace

uint32_t AccountDatabase::FindOrCreate(std::string_view public_key) {
  const std::string digest = Digest(public_key);
  uint32_t id = 0;
  {
    std::lock_guard guard(lock_);
    if (const auto it = key_index_.find(digest); it != key_index_.end() && it->second != 0) {
      return it->second;
    }
    id = ++next_id_;
    key_index_[digest] = id;
  }
  SetField(id, kName, EncodeString(kNewAccountName), true);  // creates the account, revision 1
  SetField(id, kKey, EncodeString(public_key), false);
  SetField(id, kRevision, EncodeU32(1), false);
  return id;
}

uint32_t AccountDatabase::Find(std::string_view digest) const {
  std::lock_guard guard(lock_);
  const auto it = key_index_.find(std::string(digest));
  return it == key_index_.end() ? 0 : it->second;
}

std::string AccountDatabase::GetPublicKey(uint32_t id) const {
  std::lock_guard guard(lock_);
  const auto user = users_.find(id);
  if (user == users_.end()) return {};
  const auto field = user->second.find(kKey);
  if (field == user->second.end() || field->second.value.size() < 4) return {};
  return field->second.value.substr(4);
}

uint32_t AccountDatabase::RevisionLocked(uint32_t id) const {
  const auto user = users_.find(id);
  if (user == users_.end()) return 0;
  const auto field = user->second.find(kRevision);
  return field == user->second.end() ? 0 : DecodeU32(field->second.value);
}

uint32_t AccountDatabase::GetRevision(uint32_t id) const {
  std::lock_guard guard(lock_);
  return RevisionLocked(id);
}

std::vector<uint32_t> AccountDatabase::GetUserIds() const {
  std::lock_guard guard(lock_);
  std::vector<uint32_t> ids;
  ids.reserve(users_.size());
  for (const auto& [id, fields] : users_) ids.push_back(id);
  return ids;
}

std::string AccountDatabase::GetUpdate(uint32_t id, uint32_t known) const {
  std::lock_guard guard(lock_);
  const uint32_t revision = RevisionLocked(id);
  if (known >= revision) return {};
  std::string blob = EncodeU32(id) + EncodeU32(revision);
  for (const auto& [code, record] : users_.at(id)) {
    if (record.revision > known) blob += EncodeU16(code) + record.value;
  }
  return blob;
}

void AccountDatabase::ApplyUpdate(uint32_t id, const AccountData& data) {
  if (data.name) SetName(id, *data.name);
  if (data.trip) SetTrip(id, *data.trip);
  if (data.model_name) SetModelName(id, *data.model_name);
}

void AccountDatabase::SetLogin(uint32_t id, bool login) {
  SetField(id, kLogin, std::string(1, login ? '\1' : '\0'), true);
}

void AccountDatabase::SetName(uint32_t id, std::string_view name) {
  if (LengthWithin(name, kMaxNameLength)) SetField(id, kName, EncodeString(name), true);
}

void AccountDatabase::SetTrip(uint32_t id, std::string_view text) {
  if (LengthWithin(text, kMaxTripTextLength)) {
    SetField(id, kTrip, EncodeString(MakeHashText(text)), true);
  }
}

void AccountDatabase::SetModelName(uint32_t id, std::string_view model_name) {
  if (LengthWithin(model_name, kMaxModelNameLength)) {
    SetField(id, kModelName, EncodeString(model_name), true);
  }
}

void AccountDatabase::SetIpAddress(uint32_t id, std::string_view address) {
  SetField(id, kIpAddress, EncodeString(address), true);
}

void AccountDatabase::SetUdpPort(uint32_t id, uint16_t port) {
  SetField(id, kUdpPort, EncodeU16(port), true);
}

void AccountDatabase::SetField(uint32_t id, uint16_t code, const std::string& encoded, bool step) {
  if (id == 0) {
    Logger::Error("Invalid session id");
    return;
  }
  std::lock_guard guard(lock_);
  FieldMap& fields = users_[id];
  const auto existing = fields.find(code);
  if (existing != fields.end() && existing->second.value == encoded) return;
  FieldRecord& record = fields[code];
  record.value = encoded;
  if (step) {
    const uint32_t revision = RevisionLocked(id) + 1;
    record.revision = revision;
    fields[kRevision].value = EncodeU32(revision);
  }
}
