#include "client/script/player_object.h"

#include <utility>

#include "client/script/script_environment.h"
#include "client/ui/ui_base.h"
#include "client/ui/widget_binding.h"
#include "client/v8_text.h"
#include "client/world/player.h"
#include "common/logger.h"

// Balloons.

void BalloonLink::Collect() {
  std::vector<v8::Global<v8::Object>> garbage;
  {
    std::lock_guard lock(mutex_);
    garbage.swap(garbage_);
  }
  // The handles go here, inside the engine, after the lock.
}

void BalloonLink::Detach() {
  std::vector<v8::Global<v8::Object>> garbage;
  {
    std::lock_guard lock(mutex_);
    for (CardBalloon* balloon : live_) balloon->object_.Reset();
    live_.clear();
    garbage.swap(garbage_);
    environment_ = nullptr;
  }
}

CardBalloon::CardBalloon(std::shared_ptr<BalloonLink> link, v8::Isolate* isolate,
                         v8::Local<v8::Object> object)
    : link_(std::move(link)), object_(isolate, object) {
  std::lock_guard lock(link_->mutex_);
  if (link_->environment_ == nullptr) {
    object_.Reset();
    return;
  }
  link_->live_.insert(this);
}

CardBalloon::~CardBalloon() {
  std::lock_guard lock(link_->mutex_);
  if (link_->live_.erase(this) == 0) return;  // emptied when its engine went
  // Moving a handle does not touch the engine; letting go of it must wait for the engine.
  if (!object_.IsEmpty()) link_->garbage_.push_back(std::move(object_));
}

bool CardBalloon::Visit(const std::function<void(UIBase& widget)>& visit) {
  ScriptEnvironment* environment = nullptr;
  {
    std::lock_guard lock(link_->mutex_);
    environment = link_->environment_;
  }
  // The engine goes only on the thread that visits (the main thread), so it stays while this
  // call runs; Detach, which empties the handle, needs the engine lock held here.
  if (environment == nullptr) return false;
  bool visited = false;
  // Per frame on the main thread: a busy or dead card's balloon is left out.
  environment->TryRunInContext([&](v8::Local<v8::Context> context) {
    if (object_.IsEmpty()) return;
    v8::Local<v8::Object> object = object_.Get(context->GetIsolate());
    std::shared_ptr<UIBase> widget = widget_binding::GetBoundWidgetShared(object);
    if (!widget) return;
    visit(*widget);
    visited = true;
  });
  return visited;
}

// Player objects.

struct PlayerObjects::Cell {
  PlayerObjects* owner;
  std::shared_ptr<Player> player;
  v8::Global<v8::Object> handle;
};

PlayerObjects::PlayerObjects(std::shared_ptr<BalloonLink> balloons, BalloonPoster post, std::string owner)
    : balloons_(std::move(balloons)), post_(std::move(post)), owner_(std::move(owner)) {}

PlayerObjects::~PlayerObjects() {
  // Release ran inside the engine before; what is left here holds no engine handle.
  std::lock_guard lock(cells_mutex_);
  for (Cell* cell : cells_) delete cell;
  cells_.clear();
}

v8::Local<v8::Object> PlayerObjects::New(v8::Local<v8::Context> context,
                                         std::shared_ptr<Player> player) {
  v8::Isolate* isolate = context->GetIsolate();
  v8::EscapableHandleScope scope(isolate);
  {
    // Only the thread inside the engine adds cells, so the room seen here is still there below.
    std::lock_guard lock(cells_mutex_);
    if (cells_.size() >= kMaxObjects) {
      if (bound_report_.Pass()) {
        Logger::Error("%s holds %d player objects, the most it may: further ones are refused",
                      EscapeLogText(owner_), static_cast<int>(kMaxObjects));
      }
      return v8::Local<v8::Object>();
    }
  }
  if (template_.IsEmpty()) {
    v8::Local<v8::External> self = v8::External::New(isolate, this);
    v8::Local<v8::FunctionTemplate> player_class = v8::FunctionTemplate::New(isolate);
    player_class->SetClassName(v8_text::New(isolate, "Player"));
    v8::Local<v8::ObjectTemplate> instance = player_class->InstanceTemplate();
    instance->SetInternalFieldCount(1);
    const std::pair<const char*, v8::FunctionCallback> methods[] = {
        {"id", Id}, {"name", Name}, {"trip", Trip}, {"login", Login},
        {"setBalloonContent", SetBalloonContent}};
    for (const auto& [name, callback] : methods) {
      instance->Set(v8_text::New(isolate, name), v8::FunctionTemplate::New(isolate, callback, self));
    }
    template_.Reset(isolate, player_class);
  }
  v8::Local<v8::Function> constructor;
  v8::Local<v8::Object> object;
  if (!template_.Get(isolate)->GetFunction(context).ToLocal(&constructor) ||
      !constructor->NewInstance(context).ToLocal(&object)) {
    return v8::Local<v8::Object>();
  }
  auto* cell = new Cell{this, std::move(player), v8::Global<v8::Object>(isolate, object)};
  object->SetInternalField(0, v8::External::New(isolate, cell));
  cell->handle.SetWeak(cell, OnCollected, v8::WeakCallbackType::kParameter);
  {
    std::lock_guard lock(cells_mutex_);
    cells_.insert(cell);
  }
  isolate->AdjustAmountOfExternalAllocatedMemory(static_cast<int64_t>(kObjectBytes));
  return scope.Escape(object);
}

void PlayerObjects::OnCollected(const v8::WeakCallbackInfo<Cell>& info) {
  Cell* cell = info.GetParameter();
  cell->handle.Reset();
  {
    std::lock_guard lock(cell->owner->cells_mutex_);
    cell->owner->cells_.erase(cell);
    if (cell->owner->cells_.size() <= kMaxObjects / 2) cell->owner->bound_report_.FallBack();
  }
  info.GetIsolate()->AdjustAmountOfExternalAllocatedMemory(-static_cast<int64_t>(kObjectBytes));
  // The player reference goes; a player dropped here touches no engine (its balloon leaves
  // its handle to the link).
  delete cell;
}

void PlayerObjects::Release() {
  std::set<Cell*> cells;
  {
    std::lock_guard lock(cells_mutex_);
    cells.swap(cells_);
  }
  for (Cell* cell : cells) {
    cell->handle.Reset();
    delete cell;
  }
  template_.Reset();
}

std::size_t PlayerObjects::LiveCount() {
  std::lock_guard lock(cells_mutex_);
  return cells_.size();
}

std::shared_ptr<Player> PlayerObjects::PlayerOf(const v8::FunctionCallbackInfo<v8::Value>& args) {
  auto* self = static_cast<PlayerObjects*>(args.Data().As<v8::External>()->Value());
  v8::Isolate* isolate = args.GetIsolate();
  v8::Local<v8::Object> receiver = args.This();
  // Only objects made from this engine's template carry a cell in their field.
  if (self->template_.IsEmpty() || !self->template_.Get(isolate)->HasInstance(receiver) ||
      receiver->InternalFieldCount() < 1) {
    return nullptr;
  }
  v8::Local<v8::Value> field = receiver->GetInternalField(0);
  if (field.IsEmpty() || !field->IsExternal()) return nullptr;
  return static_cast<Cell*>(field.As<v8::External>()->Value())->player;
}

void PlayerObjects::Id(const v8::FunctionCallbackInfo<v8::Value>& args) {
  if (auto player = PlayerOf(args)) args.GetReturnValue().Set(player->GetId());
}

void PlayerObjects::Name(const v8::FunctionCallbackInfo<v8::Value>& args) {
  if (auto player = PlayerOf(args)) {
    args.GetReturnValue().Set(v8_text::New(args.GetIsolate(), player->GetName()));
  }
}

void PlayerObjects::Trip(const v8::FunctionCallbackInfo<v8::Value>& args) {
  auto player = PlayerOf(args);
  if (!player) return;
  const std::string trip = player->GetTrip();
  if (!trip.empty()) args.GetReturnValue().Set(v8_text::New(args.GetIsolate(), trip));
}

void PlayerObjects::Login(const v8::FunctionCallbackInfo<v8::Value>& args) {
  if (auto player = PlayerOf(args)) args.GetReturnValue().Set(player->IsLoggedIn());
}

void PlayerObjects::SetBalloonContent(const v8::FunctionCallbackInfo<v8::Value>& args) {
  auto* self = static_cast<PlayerObjects*>(args.Data().As<v8::External>()->Value());
  std::shared_ptr<Player> player = PlayerOf(args);
  if (!player) return;
  v8::Isolate* isolate = args.GetIsolate();
  std::shared_ptr<CardBalloon> content;
  if (args.Length() > 0 && args[0]->IsObject()) {
    // The player object itself, or an object that is no widget: nothing changes.
    if (args[0]->StrictEquals(args.This())) return;
    if (!widget_binding::IsWidgetObject(isolate, args[0])) return;
    content = std::make_shared<CardBalloon>(self->balloons_, isolate, args[0].As<v8::Object>());
  }
  if (!self->post_) return;
  self->post_([player, content] { player->SetBalloonContent(content); });
}
