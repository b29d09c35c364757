#pragma once
// The client's world screen run inside the bench, from the client's own libraries: the window
// (800 x 600, unpaced), the font, the managers as the loading screen makes them, the command
// pump with a network client to a real server, then the world screen, driven by the same frame
// pass as the client program's loop. The working folder must hold ./resources, ./cards and
// config.json. Main thread only (the thread that made it).
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>


class AccountManager;
class CardManager;
class CommandManager;
class ConfigManager;
class ManagerAccessor;
class PlayerManager;

namespace scene {
class MainLoop;
}

// Where the own character stands and the way it faces (radians).
struct OwnPlace {
  float x = 0, y = 0, z = 0, angle = 0;
};

class WorldClient {
 public:
  // Opens the window and makes the managers: config.json, the edge size, the model database,
  // account.xml (made with a fresh key pair when missing), the cards. Throws when the window
  // cannot be opened.
  WorldClient();
  ~WorldClient();
  WorldClient(const WorldClient&) = delete;
  WorldClient& operator=(const WorldClient&) = delete;

  // Connects to host and the configured ports, pumping the commands once a frame until the
  // status is 2 (true) or another final status or the time comes (false, with the reason).
  bool Connect(const std::string& host, std::chrono::seconds timeout, std::string* why);
  // Makes the world screen and calls its Begin.
  void EnterWorld();
  // Puts the own character on the floor at one of the stage's start points (its info.json),
  // facing `angle`, in place of the random start point, so that every run sees the same view.
  // False when the stage has no such point.
  bool PlaceOwnCharacter(size_t start_point, float angle);
  // The three above as every bench starts: connects to this machine's server (within 60 s),
  // enters the world and places the own character; false with the reason when one fails.
  bool EnterWorldAt(size_t start_point, float angle, std::string* why);

  // One pass of the client's frame loop: messages, Flip, Clear, the input, then the world
  // screen's Update and Draw (before EnterWorld: the command pump only). False when the window
  // was closed.
  bool Frame();

  // The other players' characters (the own one not counted).
  size_t OtherCharacters() const;
  // The other players' characters whose head is on the screen (after a Draw).
  size_t OtherCharactersOnScreen() const;
  std::optional<OwnPlace> OwnCharacter() const;
  int Status() const;
  // The world screen's players (after EnterWorld), to announce players to as the pump would.
  std::shared_ptr<PlayerManager> Players() const;

 private:
  std::shared_ptr<ManagerAccessor> accessor_;
  std::shared_ptr<ConfigManager> config_manager_;
  std::shared_ptr<CardManager> card_manager_;
  std::shared_ptr<AccountManager> account_manager_;
  std::shared_ptr<CommandManager> command_manager_;
  std::shared_ptr<scene::MainLoop> world_;
};
