#pragma once
// The script side of players: the objects of class "Player" that cards get (Player.all,
// Player.getFromId, Player.onLogin and Player.onLogout), and the balloon contents that their
// setBalloonContent sets.
//
// PlayerObjects stands for Player::GetJSObject: one per card engine, it makes the "Player"
// template once and reuses it for every object (a template per object would cost about 5 KB
// each, never returned). Each object holds a shared reference to its Player in a heap cell that
// the engine's collector frees; the cells still alive when the engine goes are freed by
// Release.
//
// Members of a Player object: id(), name(), trip() (undefined when empty), login() and
// setBalloonContent(widget): a widget made by the UI constructors becomes the player's balloon,
// no argument or a value that is no object clears it, the player object itself or any other
// object changes nothing. The change is handed to the main thread (it is carried out at once
// when the call runs there).
//
// Bound: a card holds at most kMaxObjects player objects at once (an object counts until the
// engine has collected it); past that New refuses (Player.all and Player.getFromId give
// undefined, a login or logout handler is not called) and one Error line names the card, no
// other until it holds half the bound again. Each object tells the engine what it keeps outside
// the heap (kObjectBytes), so that the collector comes sooner for a card that makes many.
//
// Threads: New and Release inside the card's engine (its lock held), on any thread.
#include <v8.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/world/balloon_content.h"
#include "common/report_latch.h"

class Player;
class ScriptEnvironment;

// The engine handles of the balloons of one card engine. Balloons die on any thread, but their
// handles may only be let go inside the engine: a dying balloon leaves its handle here, and the
// card lets go of them inside the engine (Collect). When the engine goes, its release hook
// empties every balloon (Detach): from then on they are dead.
class BalloonLink {
 public:
  explicit BalloonLink(ScriptEnvironment* environment) : environment_(environment) {}

  // Inside the engine: lets go of the handles of balloons that died.
  void Collect();
  // Inside the engine, when it goes: every live balloon is emptied, the engine forgotten.
  void Detach();

 private:
  friend class CardBalloon;
  std::mutex mutex_;  // leaf lock
  ScriptEnvironment* environment_;
  std::set<class CardBalloon*> live_;
  std::vector<v8::Global<v8::Object>> garbage_;
};

class CardBalloon : public BalloonContent {
 public:
  // Inside the engine: keeps the widget object (and with it its whole tree) alive.
  CardBalloon(std::shared_ptr<BalloonLink> link, v8::Isolate* isolate, v8::Local<v8::Object> object);
  ~CardBalloon() override;
  bool Visit(const std::function<void(UIBase& widget)>& visit) override;

 private:
  friend class BalloonLink;
  std::shared_ptr<BalloonLink> link_;
  v8::Global<v8::Object> object_;  // guarded by link_->mutex_ for moves; used inside the engine
};

class PlayerObjects {
 public:
  // Posts a balloon change to the main thread (or runs it there at once).
  using BalloonPoster = std::function<void(std::function<void()>)>;

  // Objects of one card at once: a world of a few hundred players listed a few dozen times between
  // two collections; about 2 MiB outside the heap at the bound (kObjectBytes each).
  static constexpr std::size_t kMaxObjects = 16384;
  // What one object keeps outside the heap: its cell, its entry in the table, its handle.
  static constexpr std::size_t kObjectBytes = 128;

  // `owner` names the card in the log line of the bound ("Card chat").
  PlayerObjects(std::shared_ptr<BalloonLink> balloons, BalloonPoster post, std::string owner = "A card");
  ~PlayerObjects();
  PlayerObjects(const PlayerObjects&) = delete;
  PlayerObjects& operator=(const PlayerObjects&) = delete;

  // A new Player object of the player, inside the engine. Empty on failure (the engine is
  // terminating a script, or the card holds kMaxObjects).
  v8::Local<v8::Object> New(v8::Local<v8::Context> context, std::shared_ptr<Player> player);
  // Inside the engine: the template and every cell still alive go.
  void Release();

  // Objects whose player reference is still held (for tests and diagnostics).
  std::size_t LiveCount();

 private:
  struct Cell;
  static void OnCollected(const v8::WeakCallbackInfo<Cell>& info);
  static void Id(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Name(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Trip(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void Login(const v8::FunctionCallbackInfo<v8::Value>& args);
  static void SetBalloonContent(const v8::FunctionCallbackInfo<v8::Value>& args);
  static std::shared_ptr<Player> PlayerOf(const v8::FunctionCallbackInfo<v8::Value>& args);

  std::shared_ptr<BalloonLink> balloons_;
  BalloonPoster post_;
  v8::Global<v8::FunctionTemplate> template_;
  std::string owner_;
  std::mutex cells_mutex_;  // leaf lock
  std::set<Cell*> cells_;
  // The report of reaching the bound, which falls back at half of it (under cells_mutex_).
  ReportLatch bound_report_;
};
