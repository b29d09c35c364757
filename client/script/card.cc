#include "client/script/card.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "client/manager_accessor.h"
#include "client/script/card_api.h"
#include "client/script/card_manager.h"
#include "client/ui/ui_base.h"
#include "client/v8_text.h"
#include "client/world/field_player.h"
#include "client/world/world_manager.h"
#include "client/ui/widget_binding.h"
#include "common/logger.h"
#include "platform/window.h"

namespace {

int update_counter = 0;  // main thread only

// One line on standard output; text that came from a script is escaped like a log line.
void PrintError(const std::string& text) {
  const std::string line = "Error: " + EscapeLogText(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// The function stored as member `name` of the global object `holder`, or empty.
v8::Local<v8::Function> GlobalMember(v8::Local<v8::Context> context, const char* holder,
                                     const char* name) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::Local<v8::Value> object;
  if (!context->Global()->Get(context, v8_text::New(isolate, holder)).ToLocal(&object) ||
      !object->IsObject()) {
    return v8::Local<v8::Function>();
  }
  v8::Local<v8::Value> member;
  if (!object.As<v8::Object>()->Get(context, v8_text::New(isolate, name)).ToLocal(&member) ||
      !member->IsFunction()) {
    return v8::Local<v8::Function>();
  }
  return member.As<v8::Function>();
}

std::shared_ptr<CardSharedState> SharedStateOf(const std::shared_ptr<ManagerAccessor>& accessor) {
  std::shared_ptr<CardManager> manager = accessor ? accessor->GetCardManager() : nullptr;
  return manager ? manager->shared_state() : nullptr;
}

}  // namespace

Card::Card(std::shared_ptr<ManagerAccessor> accessor, std::string folder, CardMetadata metadata,
           std::vector<std::string> scripts, CardStorage::Origin origin)
    : Card(kEngineOnly, std::move(accessor), std::move(folder), std::move(metadata),
           std::move(scripts), origin) {
  Finish();
}

Card::Card(EngineOnly, std::shared_ptr<ManagerAccessor> accessor, std::string folder,
           CardMetadata metadata, std::vector<std::string> scripts, CardStorage::Origin origin)
    : accessor_(std::move(accessor)),
      shared_(SharedStateOf(accessor_)),
      folder_(std::move(folder)),
      metadata_(std::move(metadata)),
      scripts_(std::move(scripts)),
      environment_("Card " + metadata_.name),
      storage_(environment_, metadata_.name, origin),
      balloons_(std::make_shared<BalloonLink>(&environment_)),
      player_objects_(
          balloons_, [this](std::function<void()> task) { PostToMainThread(std::move(task)); },
          "Card " + metadata_.name) {
  main_thread_share_ = std::make_shared<MainThreadQueue::Share>("Card " + metadata_.name);
  card_api::Install(*this);
}

void Card::Finish() {
  // The bootstrap script and the board expression are script code too: under the limit.
  environment_.RunWithTimeLimit(
      [&](v8::Local<v8::Context>) { environment_.LoadFile(kBootstrapFile, nullptr); });
  LoadStorage();
  environment_.RunWithTimeLimit([&](v8::Local<v8::Context> context) {
    environment_.Execute(kBoardExpression, "",
                         [&](v8::Local<v8::Value> value, const std::string& error) {
                           v8::Local<v8::Object> board;
                           if (error.empty() && value->ToObject(context).ToLocal(&board)) {
                             board_.Reset(context->GetIsolate(), board);
                           }
                         });
  });
}

Card::~Card() {
  // No timer runs from here on; one running now is cut short, not waited for.
  environment_.StopTimersNow();
  environment_.events().Clear();
  // A dead card runs no onClose (RunWithTimeLimit refuses), but its storage is written.
  environment_.RunWithTimeLimit([&](v8::Local<v8::Context> context) {
    v8::HandleScope scope(context->GetIsolate());
    v8::Local<v8::Function> on_close = GlobalMember(context, "Card", "onClose");
    if (!on_close.IsEmpty()) on_close->Call(context, context->Global(), 0, nullptr).IsEmpty();
  });
  SaveStorage();
  environment_.RunInContext([&](v8::Local<v8::Context>) {
    board_.Reset();
    storage_.Release();
    on_receive_json_.Reset();
    on_login_.Reset();
    on_logout_.Reset();
    on_enter_.Reset();
    player_objects_.Release();
    // Balloons of this card are dead from here on; their handles go with this call.
    balloons_->Detach();
  });
}

void Card::Run() {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder_, ec)) return;
  for (const std::string& script : scripts_) {
    if (IsDead()) return;
    const std::filesystem::path path = std::filesystem::path(folder_) / script;
    std::string source;
    const ScriptFileRead read = ReadBoundedScriptFile(path, &source);
    if (read == ScriptFileRead::kTooLarge) {
      const std::string text = "The script " + path.string() + " of card " + metadata_.name + " " +
                               ScriptFileReadText(read) + ": it is not run";
      Logger::Error("%s", EscapeLogText(text));
      PrintError(text);
      continue;
    }
    if (read != ScriptFileRead::kRead) {
      PrintError(path.string() + " No such file.");
      continue;
    }
    RunScript(path.string(), source);
  }
}

void Card::RunScript(const std::string& path, const std::string& source) {
  if (IsDead()) return;
  const bool finished = environment_.RunWithTimeLimit([&](v8::Local<v8::Context>) {
    environment_.Execute(source, path, [](v8::Local<v8::Value>, const std::string& error) {
      if (!error.empty()) PrintError(error);
    });
  });
  if (!finished && !IsDead()) {
    Logger::Error("The script %s of card %s was stopped after %d seconds", EscapeLogText(path),
                  EscapeLogText(metadata_.name), static_cast<int>(ScriptEnvironment::kTimeLimit.count() / 1000));
  }
}

void Card::Execute(const std::string& source, const std::string& name,
                   const ScriptEnvironment::ResultCallback& callback) {
  environment_.Execute(environment_.CompileCoffeeScript(source), name, callback);
}

std::shared_ptr<UIBase> Card::BoardWithChildren(v8::Isolate* isolate) {
  if (board_.IsEmpty()) return nullptr;
  std::shared_ptr<UIBase> widget = widget_binding::GetWidget(isolate, board_.Get(isolate));
  if (!widget || widget->ChildCount() == 0) return nullptr;
  return widget;
}

void Card::ProcessInput(InputState& input) {
  if (IsDead()) return;
  for (const FunctionKey& key : kFunctionKeys) {
    if (input.key_frames[key.code] != 1) continue;
    const char* name = key.name;
    DeliverEvent([this, name] { CallFunctionKey(name); });
  }
  environment_.TryRunInContext([&](v8::Local<v8::Context> context) {
    if (auto board = BoardWithChildren(context->GetIsolate())) board->ProcessInput(input);
    balloons_->Collect();
  });
}

void Card::CallFunctionKey(const char* name) {
  environment_.RunWithTimeLimit([&](v8::Local<v8::Context> context) {
    v8::HandleScope scope(context->GetIsolate());
    v8::Local<v8::Function> function = GlobalMember(context, "FunctionKey", name);
    if (!function.IsEmpty()) function->Call(context, context->Global(), 0, nullptr).IsEmpty();
  });
}

void Card::Update() {
  const bool visit = update_counter % 2 == 0;
  ++update_counter;
  SendAccountChanges();
  if (IsDead()) return;
  environment_.TryRunInContext([&](v8::Local<v8::Context> context) {
    auto board = BoardWithChildren(context->GetIsolate());
    if (!board) return;
    board->Update();
    if (visit) board->VisitChildren();
  });
}

void Card::Draw() {
  if (IsDead()) return;
  environment_.TryRunInContext([&](v8::Local<v8::Context> context) {
    if (auto board = BoardWithChildren(context->GetIsolate())) board->Draw();
  });
}

int32_t Card::GetBoardOrder() {
  // A dead card has no board any more; a busy one keeps its place of the last frame.
  if (IsDead()) return board_order_ = -1;
  environment_.TryRunInContext([&](v8::Local<v8::Context> context) {
    v8::Isolate* isolate = context->GetIsolate();
    board_order_ = -1;
    if (board_.IsEmpty()) return;
    if (auto widget = widget_binding::GetWidget(isolate, board_.Get(isolate))) {
      board_order_ = widget->z_order_;
    }
  });
  return board_order_;
}

void Card::DeliverEvent(std::function<void()> event, size_t bytes) {
  if (!event || IsDead()) return;
  environment_.Post(std::move(event), bytes);
}

bool Card::IsStalled() { return environment_.events().IsStalled(); }

bool Card::HoldsEventsBack() { return !IsDead() && environment_.events().HoldsBack(); }

int Card::UpdateCounter() { return update_counter; }

void Card::CallHandler(
    v8::Global<v8::Function>& handler,
    const std::function<int(v8::Local<v8::Context>, v8::Local<v8::Value>*)>& args) {
  environment_.RunWithTimeLimit([&](v8::Local<v8::Context> context) {
    if (handler.IsEmpty()) return;
    v8::Isolate* isolate = context->GetIsolate();
    v8::HandleScope scope(isolate);
    v8::Local<v8::Function> function = handler.Get(isolate);
    v8::Local<v8::Value> argv[2];
    const int argc = args(context, argv);
    if (argc < 0) return;
    function->Call(context, context->Global(), argc, argv).IsEmpty();
  });
}

void Card::OnEnter(const std::string& text) {
  DeliverEvent(
      [this, text] {
        CallHandler(on_enter_, [&](v8::Local<v8::Context> context, v8::Local<v8::Value>* argv) {
          argv[0] = v8_text::New(context->GetIsolate(), text);
          return 1;
        });
      },
      text.size());
}

bool Card::HasEnterHandler() { return has_enter_handler_.load(); }

void Card::OnReceiveJSON(const std::string& info, const std::string& json) {
  OnReceiveJSON(std::make_shared<const std::string>(info), std::make_shared<const std::string>(json));
}

void Card::OnReceiveJSON(std::shared_ptr<const std::string> info, std::shared_ptr<const std::string> json) {
  if (!info || !json) return;
  const size_t bytes = info->size() + json->size();
  DeliverEvent(
      [this, info = std::move(info), json = std::move(json)] {
        CallHandler(on_receive_json_, [&](v8::Local<v8::Context> context, v8::Local<v8::Value>* argv) {
          argv[0] = v8_text::New(context->GetIsolate(), *info);
          argv[1] = v8_text::New(context->GetIsolate(), *json);
          return 2;
        });
      },
      bytes);
}

void Card::OnLogin(const std::shared_ptr<Player>& player) { DeliverPlayerEvent(on_login_, player); }

void Card::OnLogout(const std::shared_ptr<Player>& player) { DeliverPlayerEvent(on_logout_, player); }

void Card::DeliverPlayerEvent(v8::Global<v8::Function>& handler, const std::shared_ptr<Player>& player) {
  DeliverEvent([this, &handler, player] {
    CallHandler(handler, [&](v8::Local<v8::Context> context, v8::Local<v8::Value>* argv) {
      v8::Local<v8::Object> object = player_objects_.New(context, player);
      if (object.IsEmpty()) return -1;
      argv[0] = object;
      return 1;
    });
  });
}

void Card::SendAccountChanges() {
  account_changes_.Flush(send_limiter_, [this](PlayerField field, const std::string& value) {
    card_api::SendAccountField(*this, field, value);
  });
}

void Card::LoadStorage() { storage_.Load(); }

void Card::SaveStorage() { storage_.Save(); }

void Card::PostToMainThread(std::function<void()> task) {
  if (shared_) shared_->RunOnMainThread(std::move(task), main_thread_share_);
}

std::optional<std::string> Card::OwnModelName() const {
  if (platform::IsMainThread()) {
    auto world = accessor_ ? accessor_->GetWorldManager() : nullptr;
    std::shared_ptr<FieldPlayer> me = world ? world->GetMyCharacter() : nullptr;
    if (!me) return std::nullopt;
    return me->GetModel().GetName();
  }
  return shared_ ? shared_->PublishedOwnModelName() : std::nullopt;
}

void Card::MousePosition(int* x, int* y) const {
  if (platform::IsMainThread() || !shared_) {
    *x = Input::mouse_x;
    *y = Input::mouse_y;
    return;
  }
  shared_->PublishedMousePosition(x, y);
}
