/*
 * Gives each card test a fresh working folder under work/<suite.test> with links to the test
 * scripts and, when present, the runnable tree's images and fonts, makes it the current directory
 * and wires a card manager through an accessor there. Eval runs script text on a card's thread
 * through a promise, or on the calling thread when the card refuses the task. InstallRecorders
 * gives each card native record() and released() functions bound to the fixture; records_ is
 * filled from card threads and read by the test, so every access takes one shared mutex. TearDown
 * destroys the manager before restoring the old directory.
 */
#include "tests/client/script/card_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>

#include "client/script/script_api.h"
#include "client/script/script_environment.h"
#include "common/logger.h"
#include "tests/support/count_occurrences.h"
#include "tests/support/files.h"
#include "tests/support/logs.h"

namespace fs = std::filesystem;

namespace cards_test {
namespace {

// One mutex for all fixtures, because record() runs on card or timer threads while the test reads
// records_.
std::mutex records_mutex;

}  // namespace

size_t LogCount(const std::string& text) {
  return CountOccurrences(LogText(), text);
}

namespace {

// Eval on the calling thread.
std::string EvalHere(Card& card, const std::string& source) {
  // If Execute never calls back, this text is what Eval returns.
  std::string out = "(no result)";
  card.environment().RunWithTimeLimit([&](v8::Local<v8::Context> context) {
    card.environment().Execute(source, "test.js",
                               [&](v8::Local<v8::Value> value, const std::string& error) {
                                 if (!error.empty()) {
                                   out = "Error: " + error;
                                 } else if (!ScriptEnvironment::ValueToText(context, value, &out)) {
                                   // Whatever ValueToText left in out is kept after the prefix.
                                   out = "Unconvertible: " + out;
                                 }
                               });
  });
  return out;
}

}  // namespace

std::string Eval(Card& card, const std::string& source) {
  // On the card's thread, behind the events handed to it before, as a console line runs; on this
  // thread when the card takes no more events (dead, stopped or stalled).
  auto result = std::make_shared<std::promise<std::string>>();
  std::future<std::string> out = result->get_future();
  // A false Post means the card takes no more events, so the script runs on this thread instead.
  if (!card.environment().Post([&card, source, result] { result->set_value(EvalHere(card, source)); })) {
    return EvalHere(card, source);
  }
  // The task is now the sole owner: if it is destroyed without running, the promise stores a
  // broken-promise error, which get() throws as the future_error caught below.
  result.reset();
  if (out.wait_for(2 * kGenerousWait) != std::future_status::ready) return "(no result: the card's thread did not run it)";
  try {
    return out.get();
  } catch (const std::future_error&) {
    return "(no result: the card's thread ended first)";
  }
}

void CardsTest::Settle() {
  if (!manager_) return;
  for (const auto& card : manager_->cards()) {
    // A dead card takes nothing more.
    EXPECT_TRUE(WaitUntil([&] { return card->IsDead() || card->EventsIdle(); }))
        << "card " << card->GetName() << " stays busy";
  }
  // Runs only after every card is dead or idle, so the tasks their events gave back are all
  // queued.
  manager_->RunMainThreadTasks();
}

InputState NoInput() {
  Input::Reset();
  return InputState::FromInput();
}

void RunFrame(CardManager& manager, InputState& input) {
  manager.RunMainThreadTasks();
  manager.SortCards();
  manager.ProcessInput(input);
  manager.Update();
  manager.Draw();
}

void RunFrame(CardManager& manager) {
  InputState input = NoInput();
  RunFrame(manager, input);
}

void CardsTest::SetUp() {
  LogText();  // places the log before anything is logged
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  Logger::Info("test " + std::string(info->test_suite_name()) + "." + info->name());
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  // Parameterized test names contain '/', which would otherwise nest folders; "P/Suite.Case/0"
  // becomes "P_Suite.Case_0".
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  root_ = fs::path(QQO_CARDS_TEST_RESOURCES).parent_path() / "work" / name;
  fs::remove_all(root_);
  fs::create_directories(root_ / "resources");
  // The folder is a link, so the test scripts are used in place rather than copied.
  fs::create_directory_symlink(fs::path(QQO_CARDS_TEST_RESOURCES) / "js", root_ / "resources/js");
  for (const char* shared : {"images", "fonts"}) {
    const fs::path from = fs::path(QQO_RUN_DIR) / "resources" / shared;
    // Skins are linked only when the runnable tree has them; tests needing them check and skip.
    if (fs::exists(from)) fs::create_directory_symlink(from, root_ / "resources" / shared);
  }
  fs::create_directories(root_ / "cards");
  fs::create_directories(root_ / "storage");
  old_cwd_ = fs::current_path();
  // WriteCard and the manager use relative paths such as cards/ and storage/, which resolve inside
  // root_ from here on.
  fs::current_path(root_);
  Input::Reset();
  accessor_ = std::make_shared<ManagerAccessor>();
  manager_ = std::make_shared<CardManager>(accessor_);
  // The accessor must point at the manager before anything reaches the manager through it.
  accessor_->SetCardManager(manager_);
}

void CardsTest::TearDown() {
  // The manager and its cards go while the working directory is still the test's folder.
  DestroyManager();
  accessor_.reset();
  fs::current_path(old_cwd_);
}

void CardsTest::WriteCard(const std::string& folder, const std::string& metadata,
                          const std::string& script) {
  WriteFile(fs::path("cards") / folder / "main.js",
            "/***MetaData***\n" + metadata + "\n***MetaData***/\n" + script);
}

void CardsTest::WriteFile(const fs::path& path, const std::string& text) { ::WriteFile(path, text); }

std::string CardsTest::ReadFile(const fs::path& path) { return ReadWholeFile(path); }

std::shared_ptr<Card> CardsTest::Find(const std::string& name) {
  if (!manager_) return nullptr;
  for (const auto& card : manager_->cards()) {
    if (card->GetName() == name) return card;
  }
  return nullptr;
}

std::vector<std::string> CardsTest::CardNames() {
  std::vector<std::string> names;
  if (manager_) {
    for (const auto& card : manager_->cards()) names.push_back(card->GetName());
  }
  return names;
}

void CardsTest::DestroyManager() { manager_.reset(); }

void CardsTest::InstallRecorders() {
  for (const auto& card : manager_->cards()) {
    ScriptEnvironment& env = card->environment();
    env.RunInContext([&](v8::Local<v8::Context> context) {
      ScriptApi::SetFunction(
          env, "record",
          [](const v8::FunctionCallbackInfo<v8::Value>& args) {
            // The External created below carries the fixture pointer, so the fixture must outlive
            // every card's engine.
            auto* self = static_cast<CardsTest*>(args.Data().As<v8::External>()->Value());
            v8::String::Utf8Value text(args.GetIsolate(), args[0]);
            std::lock_guard lock(records_mutex);
            // An argument that does not convert to text is recorded as an empty string.
            self->records_.emplace_back(*text ? *text : "");
          },
          v8::External::New(context->GetIsolate(), this));
      ScriptApi::SetFunction(
          env, "released",
          [](const v8::FunctionCallbackInfo<v8::Value>& args) {
            auto* self = static_cast<CardsTest*>(args.Data().As<v8::External>()->Value());
            // released_ is atomic, so it is read without the mutex.
            args.GetReturnValue().Set(self->released_.load());
          },
          v8::External::New(context->GetIsolate(), this));
    });
  }
}

void CardsTest::Mark(const std::string& text) {
  std::lock_guard lock(records_mutex);
  records_.push_back(text);
}

}  // namespace cards_test

namespace cards_test {

std::vector<std::string> CardsTest::Records() {
  std::lock_guard lock(records_mutex);
  return records_;
}

size_t CardsTest::RecordCount(const std::string& text) {
  std::lock_guard lock(records_mutex);
  return static_cast<size_t>(std::count(records_.begin(), records_.end(), text));
}

std::vector<std::string> CardsTest::RecordsWithPrefix(const std::string& prefix) {
  std::lock_guard lock(records_mutex);
  std::vector<std::string> out;
  for (const std::string& record : records_) {
    // rfind at position 0 tests for a prefix; an empty prefix returns every record.
    if (record.rfind(prefix, 0) == 0) out.push_back(record);
  }
  return out;
}

}  // namespace cards_test
