#pragma once
// Every player that the server has announced, by user id, and the data of the characters in
// the world. The command pump hands it the account updates (command 11) and the positions
// (command 6); it tells the cards about logins and logouts, and keeps one character (with its
// CharacterData) for every other player who is logged in with a model name, within its bounds
// on players and characters.
//
// Another player's model loads in the background: its character's figure appears in the frame
// after the load ends, and no frame waits for it.
//
// Each frame it moves the name tips' anchors to the characters, sends the own position to the
// server every 30 frames and draws the name tips and balloons of the logged-in players: the own
// player's, and those of the players whose characters are on screen. A player without a
// character, or whose character is off screen, costs the frame no layout of its name.
//
// Threads: ApplyUpdate, UpdatePosition and GetCharacterData on the main thread; GetRevision,
// GetPlayer, GetMyself and GetLoginPlayers from any thread (card timers). The players map has a
// lock of its own (taken before a Player's lock, never after it), and no lock of this class or
// of a Player is held while a card handler runs.
//
// Which of Player, CharacterData, Character, FieldPlayer, PlayerCharacter and CharacterManager is
// which, and who owns whom: client/world/README.md.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "client/world/character_data.h"
#include "client/world/character_manager.h"
#include "client/world/name_tip.h"
#include "client/world/timer.h"
#include "client/world/player.h"
#include "common/report_latch.h"
#include "network/player_position.h"

class ManagerAccessor;

class PlayerManager : public std::enable_shared_from_this<PlayerManager> {
 public:
  // The longest texts that a server keeps of an account (bytes of UTF-8): its names and model
  // names are at most 32 and 64 bytes, its trips 20 characters made from a text of at most 64
  // bytes; an address text is at most 45 characters (IPv6).
  static constexpr std::size_t kMaxNameBytes = 32;
  static constexpr std::size_t kMaxTripBytes = 64;
  static constexpr std::size_t kMaxModelNameBytes = 64;
  static constexpr std::size_t kMaxIpAddressBytes = 64;

  // The players of one connection that are kept. A server tells each login about every
  // account that logged in since it started (its capacity, 20 by default, bounds only those
  // logged in at once): a busy server's day of users coming and going names a few hundred.
  // Each costs its record, its name tip and the cards' login events. Past the bound a new player
  // is refused (no record, no request for its data) with one Error line for the connection;
  // the players kept stay.
  static constexpr std::size_t kMaxPlayers = 1000;
  // The other players that get a character at once: twice the others of a full server of the
  // default capacity (19), so that a server set to a larger one still shows its crowd. Each
  // character costs its figure's pose and skinning every frame. A logged-in player past it
  // has none, and takes the place of one that leaves (one a frame, lowest id first).
  static constexpr std::size_t kMaxCharacters = 40;

  explicit PlayerManager(std::shared_ptr<ManagerAccessor> accessor);
  virtual ~PlayerManager();
  PlayerManager(const PlayerManager&) = delete;
  PlayerManager& operator=(const PlayerManager&) = delete;

  // Applies the body of one command 11: user id, revision, then field code and value pairs.
  // An id of 0 changes nothing; a field code without a meaning takes only its two bytes.
  // A text is kept only within the length that a server keeps of it (kMaxNameBytes and the
  // others): a longer name is cut at a whole character, a longer trip, model name or address is
  // dropped (the old value stays), with one Error line for the connection.
  // Throws network::MalformedCommand, having changed nothing, when the body does not fit.
  // False when the player is refused past kMaxPlayers (nothing of the update is kept).
  bool ApplyUpdate(const std::string& body);
  // The position received for a player (command 6): the target and speed of its character;
  // a player without a character is ignored.
  void UpdatePosition(std::uint32_t id, const PlayerPosition& position);

  // The record of the player of this id, made when it is new and the bound has room (a player
  // that the server announces takes its place before its data comes); empty when it is
  // refused. The first refusal of the connection is logged (main thread).
  std::shared_ptr<Player> Admit(std::uint32_t id);
  // 0 for an unknown id.
  std::uint32_t GetRevision(std::uint32_t id) const;
  // Empty for an unknown id.
  std::shared_ptr<Player> GetPlayer(std::uint32_t id) const;
  // The player of the own user id (the connection's); empty without a connection.
  std::shared_ptr<Player> GetMyself() const;
  // The logged-in players, ascending by id.
  std::vector<std::shared_ptr<Player>> GetLoginPlayers() const;

  // Whether the character of the player waits for its model to load (main thread).
  bool IsLoadingModel(std::uint32_t id) const;
  // A copy of the data of the character under `id` (0 the own character), empty when none.
  std::optional<CharacterData> GetCharacterData(int id) const;
  // Every character's data by key (0 the own character), ascending (main thread).
  const std::map<int, std::unique_ptr<CharacterData>>& GetCharacterDataMap() const {
    return character_data_;
  }
  const std::shared_ptr<CharacterManager>& GetCharacterManager() const { return characters_; }
  const std::shared_ptr<Timer>& GetTimer() const { return timer_; }

  // The own character from the account's model name, focused (main thread, once the world
  // manager exists).
  void CreateMyCharacterFromAccount();
  void CreateMyCharacter(const std::wstring& model_name);

  // Once a frame (main thread): the clock, the own position (sent every 30 frames), the
  // balloon contents' layout.
  void Update();
  // Once a frame after the world: the name tips and balloons of the logged-in players.
  void Draw();

  // The own position goes to the server in every kPositionInterval-th frame of the run.
  static constexpr std::uint32_t kPositionInterval = 30;
  // The frames counted since the program started, modulo kPositionInterval: 0 in a frame that
  // sends the position.
  static std::uint32_t FramePhase();
  // Moves the count on as that many frames would (for tests of very long runs).
  static void SkipFrames(std::uint64_t frames);

 private:
  // The cards' login and logout calls, through the accessor's card manager.
  virtual void TellCardsLogin(const std::shared_ptr<Player>& player);
  virtual void TellCardsLogout(const std::shared_ptr<Player>& player);

  // A character for another player: its CharacterData, and its figure once its model is
  // loaded (in the background, so that no frame waits for a model file).
  void CreateCharacter(std::uint32_t id, const std::wstring& model_name);
  // The figure of a character whose model is there (none without a stage).
  void AddFigure(std::uint32_t id);
  // Once a frame: the figures of the characters whose models have finished loading.
  void ShowLoaded();
  // Makes the data under the key and the figure that `make` builds on it.
  template <class Make>
  void PlaceCharacter(int key, const std::wstring& model_name, Make make);
  void DrawPlayer(const std::shared_ptr<Player>& player, const PlayerPosition& position);
  // Removes the player's character and then its CharacterData.
  void RemoveCharacter(std::uint32_t id);
  bool HasCharacter(std::uint32_t id) const;
  // The characters of other players, the own one left out.
  std::size_t OtherCharacters() const;
  // A character for the player when it is logged in with a model, has none and there is room;
  // false when it needs one that the bound refused.
  bool ShowIfRoom(const std::shared_ptr<Player>& player);
  // Once a frame: gives a free place to the first player that waits for one.
  void ShowWaiting();
  // An Info line that the server's updates cause.
  void LogInfo(const std::wstring& line) const;
  // The user id of the connection, 0 without one.
  std::uint32_t GetOwnUserId() const;

  const std::shared_ptr<ManagerAccessor> accessor_;

  mutable std::mutex players_mutex_;
  std::map<std::uint32_t, std::shared_ptr<Player>> players_;

  // Main thread only. Key 0 is the own character, other keys are user ids.
  std::map<int, std::unique_ptr<CharacterData>> character_data_;
  std::shared_ptr<Timer> timer_;
  std::shared_ptr<CharacterManager> characters_;
  // The name tip and balloon drawing state of each player, with the name as the tip draws it:
  // converted when the player's name changes, not in every frame (main thread).
  struct TipState {
    NameTip tip;
    std::string name;     // UTF-8, as the player had it when `shown` was made
    std::wstring shown;   // what the tip draws
  };
  std::map<std::uint32_t, TipState> name_tips_;
  // A field of the server's longer than a server keeps was cut or dropped, and logged: once for
  // the connection (main thread).
  ReportLatch long_field_;
  // A new player was refused past kMaxPlayers, and logged (main thread).
  ReportLatch players_full_;
  // A logged-in player waits for a character that kMaxCharacters refused (main thread).
  bool characters_waiting_ = false;
  // The characters whose models load in the background (main thread).
  std::set<std::uint32_t> loading_;
};
