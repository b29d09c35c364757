#pragma once
// The cards of the run: loads them from ./cards (folders sorted by name, so tabs and event
// order are the same on every machine), keeps them in a list, hands them the events of the
// world (received JSON, logins, logouts) and drives them once a frame for the world screen.
// It also owns the queue through which the cards' scripts change main-thread state (the own
// character, the camera, the model database, balloons), and the copies of main-thread state
// that scripts on other threads read (the mouse, the own model name).
//
// The world screen, once a frame on the main thread, in this order:
//   RunMainThreadTasks()             effects that scripts started since the last frame (console
//                                    results among them)
//   ... chat box, players ...
//   SortCards()                      by board stacking order (keys read once, stable)
//   ProcessInput(input)              function keys and board input, last card to first
//   Update()                         board updates, last card to first
//   ... mini map, camera ...
//   Draw()  (in its draw pass)       boards, first card to last (the front board last)
//
// Threads: LoadCards and LoadCard on the loader thread, before the world screen exists (LoadCards
// makes the cards' engine instances on threads of its own meanwhile, see there); the
// console card is added (AddCard) and everything per frame and every event runs on the main
// thread, which hands the events to the cards' own threads (Card::DeliverEvent) and never
// waits for a card's engine longer than a moment. RunOnMainThread, GetOwnModelName and
// GetMousePosition from any thread (the cards' scripts reach them through the shared state, never
// through the manager). No lock of this class is held while a script runs.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/input.h"
#include "client/main_thread_queue.h"
#include "client/script/card.h"
#include "client/script/card_shared_state.h"

class ManagerAccessor;
class Player;

class CardManager : public std::enable_shared_from_this<CardManager> {
 public:
  static constexpr const char* kCardFolder = "cards";

  explicit CardManager(std::shared_ptr<ManagerAccessor> accessor);
  ~CardManager();
  CardManager(const CardManager&) = delete;
  CardManager& operator=(const CardManager&) = delete;

  // Loader thread, once: takes the storage size limit from the configuration, then loads every
  // folder directly under ./cards that holds a main.js, in name order. The cards' engine
  // instances are made ahead on up to kLoadThreads threads (Card::kEngineOnly); everything the
  // cards or the log see happens on the loader thread in load order, as LoadCard does it for
  // one card after another: errors of a folder are logged at its turn, each card finishes
  // (qqo.js, storage, board), runs its main.js and is appended before the next one does.
  void LoadCards();
  // Threads that make the cards' engine instances (no more than the machine has); and how many
  // cards may be made ahead of the one whose turn it is (each holds its engine and main.js).
  static constexpr size_t kLoadThreads = 4;
  static constexpr size_t kLoadAhead = 2 * kLoadThreads;
  // Reads the metadata of a main.js, makes its card, runs it when autorun is set and appends
  // it. A file without a valid metadata block is logged and skipped.
  void LoadCard(const std::string& path);
  // Appends a card made elsewhere (the chat box's console card).
  void AddCard(std::shared_ptr<Card> card);

  // Events waiting for one card from which on it holds the pump back (Card::kBackedUpEvents).
  static constexpr size_t kBackedUpEvents = Card::kBackedUpEvents;

  // Main thread: each card in list order is handed the event, which runs on its thread under its
  // time limit (a stalled card drops it, see Card::DeliverEvent).
  void OnReceiveJSON(const std::string& info_json, const std::string& json);
  void OnLogin(const std::shared_ptr<Player>& player);
  void OnLogout(const std::shared_ptr<Player>& player);
  // Main thread: whether some live card has kBackedUpEvents or more waiting for it and is not
  // stalled (Card::HoldsEventsBack). The command pump holds back then instead of handing on
  // events that the card's queue would drop; a stalled card is not waited for.
  bool EventsBackedUp() const;

  // Main thread, per frame (see above).
  void RunMainThreadTasks();
  void SortCards();
  void ProcessInput(InputState& input);
  void Update();
  void Draw();

  // The cards in their current order (stacking order of the last SortCards).
  const std::vector<std::shared_ptr<Card>>& cards() const { return cards_; }

  // Any thread: the effect runs on the main thread (at once there, at the next
  // RunMainThreadTasks otherwise).
  void RunOnMainThread(MainThreadQueue::Task task) { shared_->RunOnMainThread(std::move(task)); }
  MainThreadQueue& main_thread_queue() { return shared_->queue(); }
  // What the cards made by this manager's accessor share with the main thread.
  const std::shared_ptr<CardSharedState>& shared_state() const { return shared_; }
  // The own character's model name, empty without world or own character. Live on the main
  // thread; elsewhere as of the last RunMainThreadTasks.
  std::optional<std::string> GetOwnModelName() const;
  // The mouse position: live on the main thread; elsewhere as of the last ProcessInput.
  void GetMousePosition(int* x, int* y) const;

 private:
  // A main.js read, its metadata, and its card made as far as its engine instance.
  struct PreparedCard;
  // Any thread: reads and makes; logs nothing.
  PreparedCard Prepare(const std::string& path) const;
  // Loader thread: logs what made the card fail, or finishes and runs it and appends it.
  void Finish(PreparedCard prepared);
  std::optional<std::string> ReadOwnModelName() const;

  std::shared_ptr<ManagerAccessor> accessor_;
  std::shared_ptr<CardSharedState> shared_;
  std::vector<std::shared_ptr<Card>> cards_;
};
