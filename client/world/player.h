#pragma once
// One user as the client knows it: the account fields that the server announces (name, trip,
// model name, login state, address, UDP port, revision) and the position that its name tip is
// anchored to. Held by shared reference: the player manager keeps one per known user id for its
// whole life, and scripts may keep further references.
//
// Threads: the player manager changes the fields on the main thread; any thread may read them
// (card timers read beside the main thread). Each field access takes the player's own lock, a
// leaf lock that is never held while anything else runs.
//
// Balloon: the content that a card set (setBalloonContent of the script Player object) is kept
// as a BalloonContent, which reaches its widget only inside the card's engine. The script side
// hands changes to the main thread, so SetBalloonContent runs there; GetBalloonContent from any
// thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "client/world/balloon_content.h"
#include "network/player_position.h"

class PlayerManager;

class Player {
 public:
  Player(std::uint32_t id, std::weak_ptr<PlayerManager> manager);
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  std::uint32_t GetId() const { return id_; }
  std::string GetName() const;
  std::string GetTrip() const;
  std::string GetModelName() const;
  bool IsLoggedIn() const;
  std::uint32_t GetRevision() const;
  PlayerPosition GetPosition() const;
  std::string GetIpAddress() const;
  std::uint16_t GetUdpPort() const;

  // The player manager's writers (main thread).
  void SetName(const std::string& name);
  void SetTrip(const std::string& trip);
  void SetModelName(const std::string& model_name);
  void SetLogin(bool login);
  void SetRevision(std::uint32_t revision);
  void SetPosition(const PlayerPosition& position);
  void SetIpAddress(const std::string& ip_address);
  void SetUdpPort(std::uint16_t udp_port);

  // The balloon content, empty when none (main thread sets it).
  std::shared_ptr<BalloonContent> GetBalloonContent() const;
  void SetBalloonContent(std::shared_ptr<BalloonContent> content);

 private:
  const std::uint32_t id_;
  const std::weak_ptr<PlayerManager> manager_;

  mutable std::mutex mutex_;
  std::string name_;
  std::string trip_;
  std::string model_name_;
  bool login_ = false;
  std::uint32_t revision_ = 0;
  PlayerPosition position_;
  std::string ip_address_;
  std::uint16_t udp_port_ = 0;
  std::shared_ptr<BalloonContent> balloon_content_;
};
