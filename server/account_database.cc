#include "server/account_database.h"

#include "common/logger.h"
#include "network/encrypter.h"
#include "network/player_field.h"
#include "network/serializer.h"
#include "server/hash_text.h"

namespace {

using network::serializer::Serialize;

constexpr uint16_t Code(PlayerField field) { return static_cast<uint16_t>(field); }
constexpr uint16_t kRevision = Code(PlayerField::Revision);
constexpr uint16_t kKey = Code(PlayerField::Key);
constexpr uint16_t kLogin = Code(PlayerField::Login);
constexpr uint16_t kName = Code(PlayerField::Name);
constexpr uint16_t kTrip = Code(PlayerField::Trip);
constexpr uint16_t kModelName = Code(PlayerField::ModelName);
constexpr uint16_t kIpAddress = Code(PlayerField::IpAddress);
constexpr uint16_t kUdpPort = Code(PlayerField::UdpPort);

bool LengthWithin(std::string_view text, size_t most) {
  return !text.empty() && text.size() <= most;
}

}  // namespace

uint32_t AccountDatabase::FindOrCreate(std::string_view public_key) {
  const std::string digest = network::Encrypter::GetHash(public_key);
  uint32_t id = 0;
  {
    std::lock_guard guard(lock_);
    if (const auto it = key_index_.find(digest); it != key_index_.end() && it->second != 0) {
      return it->second;
    }
    id = ++next_id_;
    key_index_[digest] = id;
    digests_[id] = digest;
    unproved_.insert(id);
  }
  SetField(id, kName, Serialize(std::string_view(kNewAccountName)),
           true);  // creates the account, revision 1
  SetField(id, kKey, Serialize(public_key), false);
  SetField(id, kRevision, Serialize(uint32_t{1}), false);
  return id;
}

void AccountDatabase::MarkProved(uint32_t id) {
  std::lock_guard guard(lock_);
  if (unproved_.erase(id) == 0) return;
  while (users_.size() - unproved_.size() > max_accounts_ && !offline_.empty()) ForgetLocked(offline_.front());
}

void AccountDatabase::ForgetLocked(uint32_t id) {
  users_.erase(id);
  unproved_.erase(id);
  if (const auto digest = digests_.find(id); digest != digests_.end()) {
    key_index_.erase(digest->second);
    digests_.erase(digest);
  }
  if (const auto at = offline_at_.find(id); at != offline_at_.end()) {
    offline_.erase(at->second);
    offline_at_.erase(at);
  }
}

bool AccountDatabase::IsProved(uint32_t id) const {
  std::lock_guard guard(lock_);
  return users_.contains(id) && !unproved_.contains(id);
}

void AccountDatabase::DropUnproved(uint32_t id) {
  std::lock_guard guard(lock_);
  if (!unproved_.contains(id)) return;
  ForgetLocked(id);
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
  if (field == user->second.end()) return {};
  std::string key;
  network::serializer::Deserialize(field->second.value, key);
  return key;
}

uint32_t AccountDatabase::RevisionLocked(uint32_t id) const {
  const auto user = users_.find(id);
  if (user == users_.end()) return 0;
  const auto field = user->second.find(kRevision);
  if (field == user->second.end()) return 0;
  uint32_t revision = 0;
  network::serializer::Deserialize(field->second.value, revision);
  return revision;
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

std::vector<uint32_t> AccountDatabase::GetProvedUserIds() const {
  std::lock_guard guard(lock_);
  std::vector<uint32_t> ids;
  ids.reserve(users_.size());
  for (const auto& [id, fields] : users_) {
    if (!unproved_.contains(id)) ids.push_back(id);
  }
  return ids;
}

std::string AccountDatabase::GetUpdate(uint32_t id, uint32_t known) const {
  std::lock_guard guard(lock_);
  const uint32_t revision = RevisionLocked(id);
  if (known >= revision) return {};
  std::string blob = Serialize(id, revision);
  for (const auto& [code, record] : users_.at(id)) {
    if (record.revision > known) blob += Serialize(code) + record.value;
  }
  return blob;
}

void AccountDatabase::ApplyUpdate(uint32_t id, const AccountData& data) {
  for (const AccountData::Text& text : data.texts) {
    switch (text.code) {
      case PlayerField::Name:
        SetName(id, text.value);
        break;
      case PlayerField::Trip:
        SetTrip(id, text.value);
        break;
      case PlayerField::ModelName:
        SetModelName(id, text.value);
        break;
      default:
        break;
    }
  }
}

void AccountDatabase::SetLogin(uint32_t id, bool login) {
  SetField(id, kLogin, Serialize(uint8_t{login}), true);
  std::lock_guard guard(lock_);
  if (!users_.contains(id)) return;
  const auto at = offline_at_.find(id);
  if (login && at != offline_at_.end()) {
    offline_.erase(at->second);
    offline_at_.erase(at);
  } else if (!login && at == offline_at_.end() && !unproved_.contains(id)) {
    offline_at_[id] = offline_.insert(offline_.end(), id);
  }
}

void AccountDatabase::SetName(uint32_t id, std::string_view name) {
  if (LengthWithin(name, kMaxNameLength)) SetField(id, kName, Serialize(name), true);
}

void AccountDatabase::SetTrip(uint32_t id, std::string_view text) {
  if (LengthWithin(text, kMaxTripTextLength)) {
    SetField(id, kTrip, Serialize(MakeHashText(text)), true);
  }
}

void AccountDatabase::SetModelName(uint32_t id, std::string_view model_name) {
  if (LengthWithin(model_name, kMaxModelNameLength)) {
    SetField(id, kModelName, Serialize(model_name), true);
  }
}

void AccountDatabase::SetIpAddress(uint32_t id, std::string_view address) {
  SetField(id, kIpAddress, Serialize(address), true);
}

void AccountDatabase::SetUdpPort(uint32_t id, uint16_t port) {
  SetField(id, kUdpPort, Serialize(port), true);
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
    fields[kRevision].value = Serialize(revision);
  }
}
