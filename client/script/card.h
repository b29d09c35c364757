#pragma once
// One loaded card: its metadata, its own script environment with the card API installed, its
// board (the root widget it shows), its local storage and the handlers its scripts registered.
//
// Life: the constructor builds the environment, installs the API (card_api.h), runs "qqo.js",
// reads the storage and makes the board ("(new UI.Board)"); Run runs the card's scripts. The
// destructor stops the timers, calls Card.onClose, writes the storage, lets go of every engine
// handle and disposes the environment.
//
// Every call of script code runs under the environment's time limit (5 s): the card's scripts,
// "qqo.js" and the board expression, event handlers, function keys, onClose, console lines. The
// per-frame work on the board (input, update, drawing, the stacking order) runs inside the
// environment on the calling thread.
//
// No card code runs on the main thread during the run. Every event (received JSON, a login or
// logout, a function key, a chat or console line, a label's onclick) is handed to the card's
// own thread (the environment's, on which its timers run too) and waits in its event queue
// (script_event_queue.h: its bound, and the backlog and stall rules, which count every moment
// the card's engine is held, slow handlers included); the card's thread runs them one at a time
// in the order they came, each under the time limit. Handing an event over never waits for the
// engine. What a call gives back to the main thread (a console line's result) is posted to it
// when the call ends.
// A busy card does not hold up the frame. The per-frame work waits a moment at most for the
// card's engine (ScriptEnvironment::HoldForFrame) and leaves the card out of the frame when
// its own thread (or any other) is inside it: no input, update or drawing, and the stacking
// order of the last frame.
// A card whose engine reached its heap limit is dead: it gets no event and no per-frame work
// from then on, its thread has stopped, and at its end only its storage is written (no
// onClose).
//
// Threads: construction and Run on the loader thread (the console card on the main thread; the
// engine-only part of construction also on a thread of the card loader's own); events are
// handed over and the per-frame work runs on the main thread; the card's scripts run on its
// own thread. Every operation enters the environment itself. Destruction on the main thread,
// while no other thread uses the card; a call running on the card's thread then is terminated,
// and onClose runs on the main thread under its time limit.
#include <v8.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/input.h"
#include "client/script/account_changes.h"
#include "client/script/card_metadata.h"
#include "client/script/card_shared_state.h"
#include "client/script/card_storage.h"
#include "client/script/player_object.h"
#include "client/script/script_environment.h"
#include "client/script/send_limiter.h"
#include "common/report_latch.h"

class ManagerAccessor;
class Player;
class UIBase;

class Card {
 public:
  static constexpr const char* kBootstrapFile = "qqo.js";
  static constexpr const char* kBoardExpression = "(new UI.Board)";
  static constexpr const char* kMainScript = "main.js";
  // The bounds of its event queue (script_event_queue.h).
  static constexpr size_t kMaxPendingEvents = ScriptEventQueue::kMaxEvents;
  static constexpr size_t kBackedUpEvents = ScriptEventQueue::kBackedUpEvents;
  static constexpr std::chrono::milliseconds kStallTime = ScriptEventQueue::kStallTime;

  // The function keys in the order they are polled, with their key codes.
  struct FunctionKey {
    const char* name;
    int code;
  };
  static constexpr FunctionKey kFunctionKeys[] = {
      {"F1", 59}, {"F2", 60}, {"F3", 61}, {"F4", 62},  {"F5", 63},  {"F6", 64},
      {"F7", 65}, {"F8", 66}, {"F9", 67}, {"F10", 68}, {"F11", 87}, {"F12", 88}};

  // The card of `folder` (empty for one without files), named and shown as `metadata` says,
  // whose Run runs `scripts` from its folder in order.
  Card(std::shared_ptr<ManagerAccessor> accessor, std::string folder, CardMetadata metadata,
       std::vector<std::string> scripts,
       CardStorage::Origin origin = CardStorage::Origin::kCardFolder);
  // A card made only as far as its engine instance: the environment with the card API in it.
  // No script code has run in it yet (not qqo.js either), its storage is not read and it has no
  // board; Finish does the rest of what the constructor above does. Making one touches nothing
  // that other cards see, so the card loader makes several at once, each on a thread of its
  // own, and finishes them one after another in load order.
  struct EngineOnly {};
  static constexpr EngineOnly kEngineOnly{};
  Card(EngineOnly, std::shared_ptr<ManagerAccessor> accessor, std::string folder,
       CardMetadata metadata, std::vector<std::string> scripts,
       CardStorage::Origin origin = CardStorage::Origin::kCardFolder);
  // Once, for a card made with kEngineOnly, on the thread that goes on to run it: runs
  // "qqo.js", reads the storage and makes the board.
  void Finish();
  ~Card();
  Card(const Card&) = delete;
  Card& operator=(const Card&) = delete;

  // Runs every script file from the card's folder, in order, each under the time limit. A
  // missing file or a script error is reported on standard output ("Error: ..."); a file larger
  // than kMaxScriptFileBytes is not run, with an Error line that names the card and the file.
  void Run();
  // Runs one script's text (read already, within the bound) as Run runs a file, under the time
  // limit; `path` names it in errors.
  void RunScript(const std::string& path, const std::string& source);
  // Compiles the text as CoffeeScript (the text itself when the compiler refuses it) and runs
  // it. No time limit of its own: callers wrap it in RunWithTimeLimit.
  void Execute(const std::string& source, const std::string& name,
               const ScriptEnvironment::ResultCallback& callback);

  // Per frame, main thread: function keys, then the board's input; the board's update; its
  // drawing. A board without children gets none of them.
  void ProcessInput(InputState& input);
  void Update();
  void Draw();
  // The board widget's stacking stamp, -1 without a board.
  int32_t GetBoardOrder();

  // InputBox.onEnter with the text, on the card's thread under the time limit.
  void OnEnter(const std::string& text);
  // Whether InputBox.onEnter holds a function right now (without entering the engine).
  bool HasEnterHandler();

  // Hands the event (which enters the environment itself, under the time limit) to the card's
  // thread; never waits for the engine. A dead or stalled card, or a full queue, drops it.
  // `bytes`: what the event carries (its texts), for the queue's bound.
  void DeliverEvent(std::function<void()> event, size_t bytes = 0);
  size_t PendingEventCount() { return environment_.events().Size(); }
  // No event waits for the card or runs on its thread (for tests and diagnostics).
  bool EventsIdle() { return environment_.events().Idle(); }
  // Whether the card holds the command pump back (backed up and not stalled). Notes a stall
  // when the time has come.
  bool HoldsEventsBack();
  // Whether the card is stalled (script_event_queue.h); notes a stall when the time has come.
  bool IsStalled();
  // Runs the card's effect on the main thread (at once there, otherwise at the next frame).
  // Without a card manager there is no main-thread queue, and the task is dropped.
  void PostToMainThread(std::function<void()> task);
  // Whether the card's engine reached its heap limit.
  bool IsDead() const { return environment_.IsDead(); }
  // InputBox.enable.
  bool IsInputEnabled() const { return input_enable_; }

  // The events of the world, each under the time limit: Network._onReceiveJSON(info, json),
  // Player.onLogin(player), Player.onLogout(player).
  void OnReceiveJSON(const std::string& info, const std::string& json);
  // The same for texts that several cards share (one copy waits for all of them).
  void OnReceiveJSON(std::shared_ptr<const std::string> info, std::shared_ptr<const std::string> json);
  void OnLogin(const std::shared_ptr<Player>& player);
  void OnLogout(const std::shared_ptr<Player>& player);

  std::string GetName() const { return metadata_.name; }
  const std::string& folder() const { return folder_; }
  const CardMetadata& metadata() const { return metadata_; }
  const std::string& author() const { return metadata_.author; }
  const std::string& caption() const { return metadata_.caption; }
  const std::string& icon() const { return metadata_.icon; }
  bool group() const { return metadata_.group; }
  bool autorun() const { return metadata_.autorun; }

  void LoadStorage();
  void SaveStorage();

  ScriptEnvironment& environment() { return environment_; }
  PlayerObjects& player_objects() { return player_objects_; }
  const std::shared_ptr<ManagerAccessor>& accessor() const { return accessor_; }

  // The counter that Update shares between all cards (the board's subtree walk runs on even
  // counts).
  static int UpdateCounter();

 private:
  friend class CardApi;

  // The board's widget when it has at least one child (inside the environment).
  std::shared_ptr<UIBase> BoardWithChildren(v8::Isolate* isolate);
  // Calls a handler with the global object as receiver, under the time limit.
  void CallHandler(v8::Global<v8::Function>& handler,
                   const std::function<int(v8::Local<v8::Context>, v8::Local<v8::Value>*)>& args);
  // FunctionKey.<name>(), under the time limit.
  void CallFunctionKey(const char* name);
  // The login or logout handler with the player's object, delivered as DeliverEvent does.
  void DeliverPlayerEvent(v8::Global<v8::Function>& handler, const std::shared_ptr<Player>& player);
  // The own model name and the mouse position as script threads see them.
  std::optional<std::string> OwnModelName() const;
  void MousePosition(int* x, int* y) const;

  std::shared_ptr<ManagerAccessor> accessor_;
  // Taken from the card manager when the card is made; empty without one.
  std::shared_ptr<CardSharedState> shared_;
  // This card's share of the main-thread queue (MainThreadQueue::kMaxTasksPerShare).
  std::shared_ptr<MainThreadQueue::Share> main_thread_share_;
  std::string folder_;
  CardMetadata metadata_;
  std::vector<std::string> scripts_;
  ScriptEnvironment environment_;
  // Engine handles of this card, used and let go of inside the environment.
  v8::Global<v8::Object> board_;
  CardStorage storage_;
  v8::Global<v8::Function> on_receive_json_;
  v8::Global<v8::Function> on_login_;
  v8::Global<v8::Function> on_logout_;
  v8::Global<v8::Function> on_enter_;
  // Set with on_enter_ (which only ever takes functions), read without the engine.
  std::atomic<bool> has_enter_handler_{false};
  std::atomic<bool> input_enable_{true};
  mutable std::mutex message_mutex_;
  std::string input_message_;  // guarded by message_mutex_

  std::shared_ptr<BalloonLink> balloons_;
  PlayerObjects player_objects_;
  SendLimiter send_limiter_;
  // Its account changes that wait for its send bounds.
  AccountChanges account_changes_;
  // Main thread, once a frame: sends the account changes that may go now.
  void SendAccountChanges();
  // Reports the first account text of a wrong length that was refused (once per card; used
  // inside the engine).
  ReportLatch account_refusal_report_;

  // Main thread: the stacking order of the last frame that got the engine.
  int32_t board_order_ = -1;
};
