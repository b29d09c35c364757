#include "client/world/player.h"

#include <utility>

Player::Player(std::uint32_t id, std::weak_ptr<PlayerManager> manager) : id_(id), manager_(std::move(manager)) {}

std::string Player::GetName() const {
  std::lock_guard lock(mutex_);
  return name_;
}

std::string Player::GetTrip() const {
  std::lock_guard lock(mutex_);
  return trip_;
}

std::string Player::GetModelName() const {
  std::lock_guard lock(mutex_);
  return model_name_;
}

bool Player::IsLoggedIn() const {
  std::lock_guard lock(mutex_);
  return login_;
}

std::uint32_t Player::GetRevision() const {
  std::lock_guard lock(mutex_);
  return revision_;
}

PlayerPosition Player::GetPosition() const {
  std::lock_guard lock(mutex_);
  return position_;
}

std::string Player::GetIpAddress() const {
  std::lock_guard lock(mutex_);
  return ip_address_;
}

std::uint16_t Player::GetUdpPort() const {
  std::lock_guard lock(mutex_);
  return udp_port_;
}

void Player::SetName(const std::string& name) {
  std::lock_guard lock(mutex_);
  name_ = name;
}

void Player::SetTrip(const std::string& trip) {
  std::lock_guard lock(mutex_);
  trip_ = trip;
}

void Player::SetModelName(const std::string& model_name) {
  std::lock_guard lock(mutex_);
  model_name_ = model_name;
}

void Player::SetLogin(bool login) {
  std::lock_guard lock(mutex_);
  login_ = login;
}

void Player::SetRevision(std::uint32_t revision) {
  std::lock_guard lock(mutex_);
  revision_ = revision;
}

void Player::SetPosition(const PlayerPosition& position) {
  std::lock_guard lock(mutex_);
  position_ = position;
}

void Player::SetIpAddress(const std::string& ip_address) {
  std::lock_guard lock(mutex_);
  ip_address_ = ip_address;
}

void Player::SetUdpPort(std::uint16_t udp_port) {
  std::lock_guard lock(mutex_);
  udp_port_ = udp_port;
}

std::shared_ptr<BalloonContent> Player::GetBalloonContent() const {
  std::lock_guard lock(mutex_);
  return balloon_content_;
}

void Player::SetBalloonContent(std::shared_ptr<BalloonContent> content) {
  // The old content goes after the lock: its destructor may take locks of its own.
  std::lock_guard lock(mutex_);
  balloon_content_.swap(content);
}
