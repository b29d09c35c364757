/*
 * Puts the card API into a card's script environment and holds the native side of every name in
 * it. Install first places seven plain objects on the global object, then walks a table of dotted
 * names, binding each to a static callback or accessor whose data is an External holding the Card,
 * which CardOf reads back. Handler accessors fill the Card's Global function fields, which the
 * Card calls later on its own thread. Account updates check the length, update the account manager
 * and queue the field change in AccountChanges under the card's send limiter, with SendField
 * putting out the command. Effects on the own character are handed to the main thread, through
 * PostToMainThread or the shared main-thread queue.
 */
#include "client/script/card_api.h"

#include <v8.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "client/input.h"
#include "client/manager_accessor.h"
#include "client/net/command_manager.h"
#include "client/script/card.h"
#include "client/script/script_api.h"
#include "client/script/ui_classes.h"
#include "client/settings/account_manager.h"
#include "client/ui/widget_text.h"
#include "client/v8_text.h"
#include "client/world/camera.h"
#include "client/world/field_player.h"
#include "client/world/model_database.h"
#include "client/world/model_rebuilds.h"
#include "client/world/player.h"
#include "client/world/player_manager.h"
#include "client/world/world_manager.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "network/client_commands.h"
#include "network/command_header.h"
#include "network/player_field.h"
#include "platform/window.h"

// Only static callbacks; as a friend of Card it reaches the private handler fields, limiter,
// storage of the input message and the board handle.
class CardApi {
 public:
  // The key of the own character's model change on the main-thread queue.
  static constexpr char kOwnModelChange[] = "own character model";
  // The longest trip text that a server makes a trip of (it ignores longer ones).
  static constexpr std::size_t kMaxTripTextBytes = 64;

  using FunctionInfo = v8::FunctionCallbackInfo<v8::Value>;
  using GetterInfo = v8::PropertyCallbackInfo<v8::Value>;
  using SetterInfo = v8::PropertyCallbackInfo<void>;

  // Precondition: `data` is the External that InstallNames made from the card's address; every
  // callback in the table gets that same value as its data.
  static Card* CardOf(v8::Local<v8::Value> data) {
    return static_cast<Card*>(data.As<v8::External>()->Value());
  }

  // `global`: the global object of the current context; assigning does nothing.
  static void GetGlobal(v8::Local<v8::Name>, const GetterInfo& info) {
    // Read on every access, so it gives the global of whichever context is running the script at
    // that moment.
    info.GetReturnValue().Set(info.GetIsolate()->GetCurrentContext()->Global());
  }
  // The setter takes assignments to `global` and drops them, so the accessor keeps answering.
  static void IgnoreSet(v8::Local<v8::Name>, v8::Local<v8::Value>, const SetterInfo&) {}

  // Handler members: reading gives the stored function (undefined when none); writing a
  // function replaces it, anything else is ignored.
  template <v8::Global<v8::Function> Card::*Field>
  static void GetHandler(v8::Local<v8::Name>, const GetterInfo& info) {
    Card* card = CardOf(info.Data());
    // With no stored function the return value is left unset and the script reads undefined.
    if (!(card->*Field).IsEmpty()) info.GetReturnValue().Set((card->*Field).Get(info.GetIsolate()));
  }
  template <v8::Global<v8::Function> Card::*Field>
  static void SetHandler(v8::Local<v8::Name>, v8::Local<v8::Value> value, const SetterInfo& info) {
    // Anything but a function, null included, is dropped and the earlier handler stays, so a
    // script can replace a handler but not clear it through this setter.
    if (!value->IsFunction()) return;
    Card* card = CardOf(info.Data());
    (card->*Field).Reset(info.GetIsolate(), value.As<v8::Function>());
    // The chat box asks for it without entering the engine.
    if constexpr (Field == &Card::on_enter_) card->has_enter_handler_.store(true);
  }

  // Network.

  static void Online(const FunctionInfo& args) {
    // A constant answer: the text "online" whatever the state of the connection.
    args.GetReturnValue().Set(v8_text::New(args.GetIsolate(), "online"));
  }

  // Returns true when the text went out to the connection, false when it was refused (too large,
  // too fast, too much of it waiting to be sent, or no connection).
  static void SendJSONAll(const FunctionInfo& args) {
    // False is set first, so every early return below reports the text as not sent.
    args.GetReturnValue().Set(false);
    if (args.Length() < 1) return;
    v8::Isolate* isolate = args.GetIsolate();
    v8::Local<v8::String> string;
    // A conversion that throws sends nothing; its exception stays with the script.
    if (!args[0]->ToString(isolate->GetCurrentContext()).ToLocal(&string)) return;
    const std::string text = v8_text::Utf8(isolate, string);
    // An empty text and a missing command manager (below) give false without charging the send
    // limiter.
    if (text.empty()) return;
    Card* card = CardOf(args.Data());
    std::shared_ptr<CommandManager> commands =
        card->accessor_ ? card->accessor_->GetCommandManager() : nullptr;
    if (!commands) return;
    // Admit charges the text's size against the card's rate and size bounds; only kSend goes on to
    // the connection.
    SendLimiter::Verdict verdict = card->send_limiter_.Admit(text.size());
    if (verdict == SendLimiter::Verdict::kSend) {
      switch (commands->SendJSON(text)) {
        case CommandManager::JsonSend::kSent:
          args.GetReturnValue().Set(true);
          return;
        case CommandManager::JsonSend::kRefused:
          return;
        // The connection's JSON backlog is over its bound: the limiter counts the drop and the
        // verdict turns into kBacklog, so the report below covers it and the call still gives
        // false.
        case CommandManager::JsonSend::kBacklog:
          card->send_limiter_.CountBacklog();
          verdict = SendLimiter::Verdict::kBacklog;
          break;
      }
    }
    size_t dropped = 0;
    // A line goes out only when TakeReport lets one through for this verdict; `dropped` then holds
    // the count it hands back.
    if (!card->send_limiter_.TakeReport(verdict, &dropped)) return;
    switch (verdict) {
      case SendLimiter::Verdict::kTooLarge:
        Logger::Error("Card %s: %d JSON texts over %d bytes were not sent (the last: %d bytes)",
                      EscapeLogText(card->metadata_.name), static_cast<long long>(dropped),
                      static_cast<int>(SendLimiter::kMaxMessageBytes),
                      static_cast<long long>(text.size()));
        break;
      case SendLimiter::Verdict::kTooFast:
        Logger::Error("Card %s sends faster than %d texts or %d bytes a second: %d texts dropped",
                      EscapeLogText(card->metadata_.name), static_cast<int>(SendLimiter::kMessagesPerSecond),
                      static_cast<int>(SendLimiter::kBytesPerSecond),
                      static_cast<long long>(dropped));
        break;
      // Reached by kBacklog, the one verdict that the switch above turns a send into.
      default:
        Logger::Error("Card %s sends faster than the server takes: %d JSON texts were not sent, more than %d bytes "
                      "wait to be sent",
                      EscapeLogText(card->metadata_.name), static_cast<long long>(dropped),
                      static_cast<long long>(CommandManager::kMaxJsonBacklogBytes));
        break;
    }
  }

  // Model.

  static void ModelAll(const FunctionInfo& args) {
    v8::Isolate* isolate = args.GetIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    // A snapshot of the names; the array is sized up front, and a failed Set returns with no
    // result, so the script gets undefined, not a part of the list.
    const std::vector<std::string> names = ModelDatabase::Instance().GetNames();
    v8::Local<v8::Array> array = v8::Array::New(isolate, static_cast<int>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
      if (array->Set(context, static_cast<uint32_t>(i), v8_text::New(isolate, names[i])).IsNothing()) return;
    }
    args.GetReturnValue().Set(array);
  }

  // The generator and the build run here, on the calling script thread, under the
  // model-database lock that the main thread's readers take too: Model.all right after it lists
  // the new models, and no frame carries the work. One runs at a time and at a bounded rate for
  // the whole client (ModelRebuilds).
  static void ModelRebuild(const FunctionInfo&) { ModelRebuilds::Instance().Rebuild(); }

  // Player.

  static void PlayerAll(const FunctionInfo& args) {
    v8::Isolate* isolate = args.GetIsolate();
    v8::Local<v8::Context> context = isolate->GetCurrentContext();
    Card* card = CardOf(args.Data());
    std::vector<std::shared_ptr<Player>> players;
    // Without an accessor or player manager the list stays empty and the script gets an empty
    // array.
    if (auto manager = card->accessor_ ? card->accessor_->GetPlayerManager() : nullptr) {
      players = manager->GetLoginPlayers();
    }
    v8::Local<v8::Array> array = v8::Array::New(isolate, static_cast<int>(players.size()));
    for (size_t i = 0; i < players.size(); ++i) {
      // An empty object or a failed Set ends the call with no return value rather than a partial
      // array.
      v8::Local<v8::Object> object = card->player_objects_.New(context, players[i]);
      if (object.IsEmpty() || array->Set(context, static_cast<uint32_t>(i), object).IsNothing()) {
        return;
      }
    }
    args.GetReturnValue().Set(array);
  }

  static void PlayerGetFromId(const FunctionInfo& args) {
    if (args.Length() < 1) return;
    v8::Local<v8::Context> context = args.GetIsolate()->GetCurrentContext();
    uint32_t id = 0;
    // ToUint32 rules apply: "12" gives 12, -1 gives 4294967295; a conversion that throws returns
    // undefined.
    if (!args[0]->Uint32Value(context).To(&id)) return;
    Card* card = CardOf(args.Data());
    auto manager = card->accessor_ ? card->accessor_->GetPlayerManager() : nullptr;
    if (!manager) return;
    std::shared_ptr<Player> player = manager->GetPlayer(id);
    // An unknown id gives undefined.
    if (!player) return;
    v8::Local<v8::Object> object = card->player_objects_.New(context, player);
    if (!object.IsEmpty()) args.GetReturnValue().Set(object);
  }

  static void PlayerEscape(const FunctionInfo& args) {
    // A weak pointer, so the waiting task does not keep the accessor alive; if it is gone when the
    // task runs on the main thread, nothing happens.
    std::weak_ptr<ManagerAccessor> accessor = CardOf(args.Data())->accessor_;
    CardOf(args.Data())->PostToMainThread([accessor] {
      auto strong = accessor.lock();
      auto world = strong ? strong->GetWorldManager() : nullptr;
      if (!world) return;
      std::shared_ptr<FieldPlayer> me = world->GetMyCharacter();
      if (!me) return;
      // The position first, then the camera view is reset to follow it.
      me->ResetPosition();
      world->GetCamera().ResetView();
    });
  }

  static void PlayerPlayMotion(const FunctionInfo& args) {
    // A non-string argument is dropped without conversion; the name is converted to UTF-16 here,
    // so the task carries only its own wide copy.
    if (args.Length() < 1 || !args[0]->IsString()) return;
    const std::wstring name = unicode::Utf8ToUtf16(v8_text::Utf8(args.GetIsolate(), args[0]));
    std::weak_ptr<ManagerAccessor> accessor = CardOf(args.Data())->accessor_;
    CardOf(args.Data())->PostToMainThread([accessor, name] {
      auto strong = accessor.lock();
      auto world = strong ? strong->GetWorldManager() : nullptr;
      if (!world) return;
      if (std::shared_ptr<FieldPlayer> me = world->GetMyCharacter()) me->RequestMotion(name);
    });
  }

  // Account.

  static std::shared_ptr<Player> OwnPlayer(Card* card) {
    // Without a command manager the lookup is made with id 0.
    auto players = card->accessor_ ? card->accessor_->GetPlayerManager() : nullptr;
    if (!players) return nullptr;
    auto commands = card->accessor_->GetCommandManager();
    return players->GetPlayer(commands ? commands->GetUserId() : 0);
  }

  static void AccountId(const FunctionInfo& args) {
    Card* card = CardOf(args.Data());
    auto commands = card->accessor_ ? card->accessor_->GetCommandManager() : nullptr;
    // Without a command manager the script gets undefined.
    if (commands) args.GetReturnValue().Set(commands->GetUserId());
  }

  static void AccountName(const FunctionInfo& args) {
    if (auto me = OwnPlayer(CardOf(args.Data()))) {
      args.GetReturnValue().Set(v8_text::New(args.GetIsolate(), me->GetName()));
    }
  }

  static void AccountTrip(const FunctionInfo& args) {
    if (auto me = OwnPlayer(CardOf(args.Data()))) {
      args.GetReturnValue().Set(v8_text::New(args.GetIsolate(), me->GetTrip()));
    }
  }

  // Command 19 for one field, when the connection can send it.
  static void SendField(Card* card, PlayerField field, const std::string& value) {
    auto commands = card->accessor_ ? card->accessor_->GetCommandManager() : nullptr;
    // With no client connected the field is not sent and nothing here sends it again.
    if (!commands || !commands->HasClient()) return;
    commands->Send(network::CommandHeader::AccountPropertyChange,
                   network::AccountPropertyChangeBody(static_cast<uint32_t>(field), value));
  }

  // The change goes out within the card's send bounds, now or once they let it (replaced by a
  // later change of the same field meanwhile).
  static void ChangeField(Card* card, PlayerField field, const std::string& value) {
    // The sender captures the raw card pointer, and AccountChanges may call it now or at a later
    // drain; a waiting change of the same field is replaced by this one.
    card->account_changes_.Change(field, value, card->send_limiter_,
                                  [card](PlayerField f, const std::string& v) { SendField(card, f, v); });
  }

  // The account keeps, and a server takes, each text only within its length: a text outside it
  // is refused (the call gives false) with one Error line for the card, the first time.
  static bool WithinLength(const FunctionInfo& args, Card* card, const char* what, const std::string& value,
                           std::size_t most) {
    // The bound is in UTF-8 bytes: with `most` 64, a trip of 64 bytes passes, but 22 three-byte
    // characters (66 bytes) are refused, and so is an empty text.
    if (!value.empty() && value.size() <= most) return true;
    // The latch lets only the card's first refusal through, so later refusals give false silently.
    if (card->account_refusal_report_.Pass()) {
      Logger::Error("Card %s: %s of %d bytes was refused: it takes 1 to %d bytes of UTF-8 (further refusals of "
                    "the card are not logged)",
                    EscapeLogText(card->metadata_.name), what, value.size(), most);
    }
    // The refusal is the call's result; callers just return after it.
    args.GetReturnValue().Set(false);
    return false;
  }

  static void AccountUpdateName(const FunctionInfo& args) {
    // A missing or non-string argument gives undefined, while a refused length gives false.
    if (args.Length() < 1 || !args[0]->IsString()) return;
    Card* card = CardOf(args.Data());
    const std::string name = v8_text::Utf8(args.GetIsolate(), args[0]);
    if (!WithinLength(args, card, "Account.updateName", name, AccountManager::kMaxNameBytes)) return;
    if (auto account = card->accessor_ ? card->accessor_->GetAccountManager() : nullptr) {
      // The account manager takes the new name at once, even when ChangeField holds the send back
      // for the bounds.
      account->SetName(name);
    }
    ChangeField(card, PlayerField::Name, name);
    args.GetReturnValue().Set(true);
  }

  static void AccountModelName(const FunctionInfo& args) {
    // No own model name known means undefined.
    std::optional<std::string> name = CardOf(args.Data())->OwnModelName();
    if (name) args.GetReturnValue().Set(v8_text::New(args.GetIsolate(), *name));
  }

  static void AccountUpdateModelName(const FunctionInfo& args) {
    if (args.Length() < 1 || !args[0]->IsString()) return;
    Card* card = CardOf(args.Data());
    const std::string name = v8_text::Utf8(args.GetIsolate(), args[0]);
    if (!WithinLength(args, card, "Account.updateModelName", name, AccountManager::kMaxModelNameBytes)) return;
    // The own character is the main thread's; the account and the connection take any thread.
    std::weak_ptr<ManagerAccessor> accessor = card->accessor_;
    const std::wstring wide = unicode::Utf8ToUtf16(name);
    // Only the last model change that waits counts: a drain loads one model at most.
    if (card->shared_) {
      // The task counts against this card's share of the main-thread queue.
      card->shared_->queue().RunOrPostLatest(kOwnModelChange, [accessor, wide] {
        auto strong = accessor.lock();
        auto world = strong ? strong->GetWorldManager() : nullptr;
        if (!world) return;
        if (std::shared_ptr<FieldPlayer> me = world->GetMyCharacter()) me->LoadModel(wide);
      }, card->main_thread_share_);
    }
    if (auto account = card->accessor_ ? card->accessor_->GetAccountManager() : nullptr) {
      account->SetModelName(name);
    }
    ChangeField(card, PlayerField::ModelName, name);
    args.GetReturnValue().Set(true);
  }

  static void AccountUpdateTrip(const FunctionInfo& args) {
    // An empty string is turned away here with undefined, before WithinLength could give false for
    // it.
    if (args.Length() < 1 || !args[0]->IsString() || args[0].As<v8::String>()->Length() == 0) {
      return;
    }
    Card* card = CardOf(args.Data());
    const std::string trip = v8_text::Utf8(args.GetIsolate(), args[0]);
    // The trip goes only to the server; unlike the name and model name it is not stored in the
    // account manager.
    if (!WithinLength(args, card, "Account.updateTrip", trip, kMaxTripTextBytes)) return;
    ChangeField(card, PlayerField::Trip, trip);
    args.GetReturnValue().Set(true);
  }

  // Card.board: a value converted to an object is stored whatever it is; null and undefined
  // leave the card without a board.
  static void GetBoard(v8::Local<v8::Name>, const GetterInfo& info) {
    Card* card = CardOf(info.Data());
    // No board gives undefined.
    if (!card->board_.IsEmpty()) info.GetReturnValue().Set(card->board_.Get(info.GetIsolate()));
  }
  static void SetBoard(v8::Local<v8::Name>, v8::Local<v8::Value> value, const SetterInfo& info) {
    Card* card = CardOf(info.Data());
    // Null or undefined lets go of the board handle, leaving the card without a board.
    if (value->IsNullOrUndefined()) {
      card->board_.Reset();
      return;
    }
    v8::Local<v8::Object> object;
    if (value->ToObject(info.GetIsolate()->GetCurrentContext()).ToLocal(&object)) {
      card->board_.Reset(info.GetIsolate(), object);
    }
  }

  // Screen.

  static void ScreenWidth(const FunctionInfo& args) {
    // The platform's values are read on each call, on the calling script thread.
    args.GetReturnValue().Set(platform::GetScreenWidth());
  }
  static void ScreenHeight(const FunctionInfo& args) {
    args.GetReturnValue().Set(platform::GetScreenHeight());
  }
  static void MousePosition(const FunctionInfo& args, bool x) {
    int mouse_x = 0;
    int mouse_y = 0;
    // Card::MousePosition fills both coordinates; `x` picks the one returned.
    CardOf(args.Data())->MousePosition(&mouse_x, &mouse_y);
    args.GetReturnValue().Set(x ? mouse_x : mouse_y);
  }
  static void MouseX(const FunctionInfo& args) { MousePosition(args, true); }
  static void MouseY(const FunctionInfo& args) { MousePosition(args, false); }
  static void PlayerFocus(const FunctionInfo&) {}

  // InputBox.

  static void GetEnable(v8::Local<v8::Name>, const GetterInfo& info) {
    // Atomic: set on the card's thread and read by the main thread through IsInputEnabled without
    // the engine.
    info.GetReturnValue().Set(CardOf(info.Data())->input_enable_.load());
  }
  static void SetEnable(v8::Local<v8::Name>, v8::Local<v8::Value> value, const SetterInfo& info) {
    // JavaScript truthiness: 0, "" and null turn input off, any object turns it on.
    CardOf(info.Data())->input_enable_ = value->BooleanValue(info.GetIsolate());
  }
  static void GetMessage(v8::Local<v8::Name>, const GetterInfo& info) {
    Card* card = CardOf(info.Data());
    std::string message;
    {
      // Copied under the lock, so the engine string below is made with the mutex already released.
      std::lock_guard lock(card->message_mutex_);
      message = card->input_message_;
    }
    info.GetReturnValue().Set(v8_text::New(info.GetIsolate(), message));
  }
  static void SetMessage(v8::Local<v8::Name>, v8::Local<v8::Value> value, const SetterInfo& info) {
    v8::Local<v8::String> string;
    // A value whose conversion throws leaves the message as it was.
    if (!value->ToString(info.GetIsolate()->GetCurrentContext()).ToLocal(&string)) return;
    Card* card = CardOf(info.Data());
    // Kept outside the script heap: no more of it than a widget keeps.
    std::string message = unicode::Utf16ToUtf8(WidgetTextFromScript(info.GetIsolate(), string));
    std::lock_guard lock(card->message_mutex_);
    card->input_message_ = std::move(message);
  }
  // The seven API objects (Network, Player, Account, InputBox, Card, Screen, UI), each holding
  // its card.
  static void InstallObjects(Card& card, v8::Local<v8::Context> context) {
    // Each object has one internal field, set to the card's address.
    v8::Isolate* isolate = context->GetIsolate();
    v8::Local<v8::ObjectTemplate> api_template = v8::ObjectTemplate::New(isolate);
    api_template->SetInternalFieldCount(1);
    for (const char* name : {"Network", "Player", "Account", "InputBox", "Card", "Screen", "UI"}) {
      v8::Local<v8::Object> object;
      // If making an object fails, the remaining objects are not made; those made already stay.
      if (!api_template->NewInstance(context).ToLocal(&object)) return;
      object->SetInternalField(0, v8::External::New(isolate, &card));
      // The result of the Set is not checked.
      context->Global()->Set(context, v8_text::New(isolate, name), object).FromMaybe(false);
    }
  }

  // One name of the card API: a function, or an accessor (getter and setter).
  struct Row {
    // A row fills either `function` or the getter and setter; the other parts are nullptr.
    const char* path;
    v8::FunctionCallback function;
    v8::AccessorNameGetterCallback getter;
    v8::AccessorNameSetterCallback setter;
  };

  // The registration table of the card API, in the order the names are made.
  static void InstallNames(Card& card) {
    // The global accessor comes first; handler rows bind one template instance per Card field.
    static constexpr Row kRows[] = {
      {"global", nullptr, GetGlobal, IgnoreSet},
      {"Network.online", Online, nullptr, nullptr},
      {"Network._sendJSONAll", SendJSONAll, nullptr, nullptr},
      {"Network._onReceiveJSON", nullptr, GetHandler<&Card::on_receive_json_>,
       SetHandler<&Card::on_receive_json_>},
      {"Model.all", ModelAll, nullptr, nullptr},
      {"Player.all", PlayerAll, nullptr, nullptr},
      {"Player.getFromId", PlayerGetFromId, nullptr, nullptr},
      {"Player.onLogin", nullptr, GetHandler<&Card::on_login_>, SetHandler<&Card::on_login_>},
      {"Player.onLogout", nullptr, GetHandler<&Card::on_logout_>, SetHandler<&Card::on_logout_>},
      {"Player.escape", PlayerEscape, nullptr, nullptr},
      {"Player.playMotion", PlayerPlayMotion, nullptr, nullptr},
      {"Account.id", AccountId, nullptr, nullptr},
      {"Account.name", AccountName, nullptr, nullptr},
      {"Account.updateName", AccountUpdateName, nullptr, nullptr},
      {"Account.modelName", AccountModelName, nullptr, nullptr},
      {"Account.updateModelName", AccountUpdateModelName, nullptr, nullptr},
      {"Account.trip", AccountTrip, nullptr, nullptr},
      {"Account.updateTrip", AccountUpdateTrip, nullptr, nullptr},
      {"Card.board", nullptr, GetBoard, SetBoard},
      {"Screen.width", ScreenWidth, nullptr, nullptr},
      {"Screen.height", ScreenHeight, nullptr, nullptr},
      {"Screen.mouse_x", MouseX, nullptr, nullptr},
      {"Screen.mouse_y", MouseY, nullptr, nullptr},
      {"Screen.player_focus", PlayerFocus, nullptr, nullptr},
      {"Model.rebuild", ModelRebuild, nullptr, nullptr},
      {"InputBox.onEnter", nullptr, GetHandler<&Card::on_enter_>, SetHandler<&Card::on_enter_>},
      {"InputBox.enable", nullptr, GetEnable, SetEnable},
      {"InputBox.message", nullptr, GetMessage, SetMessage},
    };
    ScriptEnvironment& env = card.environment();
    v8::Isolate* isolate = env.isolate();
    // One External is shared as the data of every row; CardOf reads it back in each callback.
    v8::Local<v8::Value> self = v8::External::New(isolate, &card);
    for (const Row& row : kRows) {
      // A row with a function becomes a function; any other row becomes an accessor with its
      // getter and setter.
      if (row.function) {
        ScriptApi::SetFunction(env, row.path, row.function, self);
      } else {
        ScriptApi::SetAccessor(env, row.path, row.getter, row.setter, self);
      }
    }
    // Each of the twelve FunctionKey names starts as undefined, for scripts to assign the
    // functions that Card calls by name.
    for (const Card::FunctionKey& key : Card::kFunctionKeys) {
      ScriptApi::SetValue(env, std::string("FunctionKey.") + key.name, v8::Undefined(isolate));
    }
    // The widget constructors replace the UI object; the docking constants follow on it.
    ui_classes::InstallUIClasses(env, &card);
  }
};

namespace card_api {

// The objects are made in a first pass inside the context, and the names that hang on them in a
// second; InstallNames ends by replacing the UI object with the widget constructors.
void Install(Card& card) {
  ScriptEnvironment& env = card.environment();
  env.RunInContext([&](v8::Local<v8::Context> context) { CardApi::InstallObjects(card, context); });
  env.RunInContext([&](v8::Local<v8::Context>) { CardApi::InstallNames(card); });
}

// Sends the field at once, without AccountChanges or the send limiter.
void SendAccountField(Card& card, PlayerField field, const std::string& value) {
  CardApi::SendField(&card, field, value);
}

}  // namespace card_api
