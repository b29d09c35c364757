#pragma once
// The server's in-memory store of user accounts. An account is found by the SHA-512 digest of the
// client's DER public key and known to everybody by its user id. Every field is kept in its wire
// encoding beside the account revision at which it last changed, so a client that holds an older
// revision fetches only the fields that are newer. Nothing is written anywhere; ids are never
// reused.
//
// The store keeps at most kMaxAccounts proved accounts: past it the account that has been offline
// longest is forgotten (its key coming back makes a new account with a new id, and its client
// tells its name again in its login). An account costs about 2 KB (its key twice, as DER and as
// the digest index, and its fields), and every login is told every account (one
// PlayerUpdateNotify each: about 150 bytes waiting in the session's queue and a microsecond of
// encoding), so the bound keeps the store at a few megabytes and a login's announcement at a few
// hundred kilobytes and a few milliseconds, for a community far larger than the server's places.
// Every operation of a login or a close costs at most the bound; none scans every key.
//
// Threads: any (one lock).
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/account_data.h"

class AccountDatabase {
 public:
  // Length limits of the text fields, in bytes of UTF-8.
  static constexpr size_t kMaxNameLength = 32;
  static constexpr size_t kMaxTripTextLength = 64;
  static constexpr size_t kMaxModelNameLength = 64;
  // The name of an account that has not told its name yet.
  static constexpr char kNewAccountName[] = "???";
  static constexpr size_t kMaxAccounts = 2048;

  explicit AccountDatabase(size_t max_accounts = kMaxAccounts) : max_accounts_(max_accounts) {}

  // The id of the account of this DER public key; a new account (revision 1, named "???") when
  // there is none. The caller has checked that the key is a usable RSA public key. A new account
  // is not proved until MarkProved: until then it is among no ids that others are told.
  uint32_t FindOrCreate(std::string_view public_key);
  // The holder of the account's key has shown that it holds the private key too. Past the bound,
  // the proved account offline longest is forgotten.
  void MarkProved(uint32_t id);
  // The account exists and its key was proved.
  bool IsProved(uint32_t id) const;
  // Forgets an account whose key was never proved, as if it had never been made (its id is not
  // given out again). A proved account stays.
  void DropUnproved(uint32_t id);
  // The id of the account whose key digest (64 raw bytes) this is, or 0.
  uint32_t Find(std::string_view digest) const;

  std::string GetPublicKey(uint32_t id) const;  // DER, or empty for an unknown account
  uint32_t GetRevision(uint32_t id) const;      // 0 for an unknown account
  std::vector<uint32_t> GetUserIds() const;     // ascending
  std::vector<uint32_t> GetProvedUserIds() const;  // ascending, proved accounts only
  // Each proved account's id and revision, ascending by id, taken at once (what a login is told).
  std::vector<std::pair<uint32_t, uint32_t>> GetProvedRevisions() const;

  // The body of a PlayerUpdateData: u32 id, u32 revision, then every field changed after `known`
  // as u16 code and stored value, in ascending code order. Empty when `known` is not older.
  std::string GetUpdate(uint32_t id, uint32_t known) const;

  // Name, trip and model name items from a client's field list, in list order, each through its
  // setter (so each changed item is one revision step). The UDP port item is not taken from here
  // (the login announces the port).
  void ApplyUpdate(uint32_t id, const AccountData& data);

  // Each setter steps the revision when the value changes; values outside their limits are
  // ignored. User id 0 logs "Invalid session id" and changes nothing.
  // Also keeps the order in which proved accounts went offline.
  void SetLogin(uint32_t id, bool login);
  void SetName(uint32_t id, std::string_view name);
  void SetTrip(uint32_t id, std::string_view text);  // stores MakeHashText of the text
  void SetModelName(uint32_t id, std::string_view model_name);
  void SetIpAddress(uint32_t id, std::string_view address);
  void SetUdpPort(uint32_t id, uint16_t port);

 private:
  struct FieldRecord {
    uint32_t revision = 0;  // account revision of the last change; 0 for fields 0 and 1
    std::string value;      // wire encoding
  };
  using FieldMap = std::map<uint16_t, FieldRecord>;

  // Stores the encoded value; with `step`, raises the account revision by one and gives the field
  // that revision. An unchanged value changes nothing.
  void SetField(uint32_t id, uint16_t code, const std::string& encoded, bool step);
  uint32_t RevisionLocked(uint32_t id) const;
  // Forgets the account: fields, key index, order. With lock_ held.
  void ForgetLocked(uint32_t id);
  // Puts the account's revision now into proved_ (an account that is not unproved). With lock_
  // held.
  void KeepProvedRevisionLocked(uint32_t id);

  mutable std::mutex lock_;
  std::map<uint32_t, FieldMap> users_;
  std::unordered_map<std::string, uint32_t> key_index_;
  std::set<uint32_t> unproved_;
  // Each proved account's id and revision, ascending by id: what a login is told, in one copy.
  std::vector<std::pair<uint32_t, uint32_t>> proved_;
  std::unordered_map<uint32_t, std::string> digests_;  // each account's key index entry
  // Proved accounts that are offline, the longest offline first.
  std::list<uint32_t> offline_;
  std::unordered_map<uint32_t, std::list<uint32_t>::iterator> offline_at_;
  size_t max_accounts_;
  uint32_t next_id_ = 0;
};
