#pragma once
// Shared pieces of the card tests: a working folder of its own for each test (resources/js with
// the libraries and qqo.js, the skins of the runnable tree when it has them, cards/, storage/),
// a card manager behind an accessor as the client wires them, and helpers that write card
// folders, run script text in a card and read this process's log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "client/input.h"
#include "client/manager_accessor.h"
#include "client/script/card.h"
#include "client/script/card_manager.h"
#include "tests/support/logs.h"
#include "tests/support/wait_until.h"

namespace cards_test {

// The shared wait, under this namespace too.
using ::WaitUntil;

// The shared reading of this process's log, under this namespace too.
using ::LogText;
// How often `text` occurs in the log.
size_t LogCount(const std::string& text);

// The result of a script in the card, as text: the value's string form, or "Error: " and the
// error. Runs under the card's time limit on the card's thread, after the events handed to it
// before, as a console line does (on the calling thread when the card takes no more events).
std::string Eval(Card& card, const std::string& source);

// An input record with nothing pressed.
InputState NoInput();

// The key code under which the cards poll a function key ("F1" to "F12", Card::kFunctionKeys).
constexpr int FunctionKeyCode(std::string_view name) {
  for (const Card::FunctionKey& key : Card::kFunctionKeys) {
    if (name == key.name) return key.code;
  }
  throw std::invalid_argument("no function key of that name");
}
inline constexpr int kKeyF3 = FunctionKeyCode("F3");
inline constexpr int kKeyF5 = FunctionKeyCode("F5");

// One frame of the card passes as the world screen runs them: the main thread's tasks, the
// boards' order, input, update, drawing.
void RunFrame(CardManager& manager, InputState& input);
// The same with nothing pressed (a fresh NoInput()).
void RunFrame(CardManager& manager);

class CardsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // cards/<folder>/main.js with the metadata block (JSON text) and the script after it.
  void WriteCard(const std::string& folder, const std::string& metadata,
                 const std::string& script);
  // A card named after its folder, autorun on.
  void WriteSimpleCard(const std::string& name, const std::string& script) {
    WriteCard(name, "{\"name\": \"" + name + "\"}", script);
  }
  void WriteFile(const std::filesystem::path& path, const std::string& text);
  static std::string ReadFile(const std::filesystem::path& path);

  // The first card of the manager with that name, or null.
  std::shared_ptr<Card> Find(const std::string& name);
  std::vector<std::string> CardNames();
  // Waits until no event waits for a card of the manager or runs on its thread, then runs the
  // main thread's tasks (what the events gave back), as the next frame does.
  void Settle();
  // Destroys the manager (and with it its cards), as the end of the run does.
  void DestroyManager();

  // Places a native `record(text)` in every card, which appends the text to records_, and a
  // native `released()`, which is true once the test called Release() (a card that keeps its
  // engine busy waits for it).
  void InstallRecorders();
  void Release() { released_ = true; }
  // Appends a record of the test's own (a mark between what the cards recorded).
  void Mark(const std::string& text);
  // A copy of what record() got so far (timer threads may add to it).
  std::vector<std::string> Records();
  // How often record() got exactly `text` so far.
  size_t RecordCount(const std::string& text);
  // The records so far that start with `prefix`, in order.
  std::vector<std::string> RecordsWithPrefix(const std::string& prefix);

  std::filesystem::path root_;
  std::filesystem::path old_cwd_;
  std::shared_ptr<ManagerAccessor> accessor_;
  std::shared_ptr<CardManager> manager_;
  std::vector<std::string> records_;
  std::atomic<bool> released_{false};
};

}  // namespace cards_test
