#include "client/script/card_manager.h"

#include <algorithm>
#include <filesystem>
#include <thread>
#include <utility>

#include "client/manager_accessor.h"
#include "client/script/card.h"
#include "client/script/card_metadata.h"
#include "client/script/card_storage.h"
#include "client/script/in_order_pool.h"
#include "client/script/script_file.h"
#include "client/settings/config_manager.h"
#include "client/world/field_player.h"
#include "client/world/world_manager.h"
#include "common/logger.h"
#include "common/unicode.h"
#include "platform/window.h"

namespace fs = std::filesystem;

CardManager::CardManager(std::shared_ptr<ManagerAccessor> accessor)
    : accessor_(std::move(accessor)), shared_(std::make_shared<CardSharedState>()) {}

CardManager::~CardManager() {
  // The cards go first, each running its onClose and saving its storage; effects still queued
  // are dropped with the queue.
  std::vector<std::shared_ptr<Card>> cards;
  cards.swap(cards_);
  while (!cards.empty()) cards.erase(cards.begin());
  shared_->queue().Clear();
}

struct CardManager::PreparedCard {
  std::string path;
  // The text of the main.js when it was read within its bound, and its metadata.
  ScriptFileRead read = ScriptFileRead::kMissing;
  std::string text;
  std::optional<CardMetadata> metadata;
  std::string metadata_error;
  // Made with Card::kEngineOnly when the metadata is good.
  std::shared_ptr<Card> card;
};

void CardManager::LoadCards() {
  if (auto config = accessor_ ? accessor_->GetConfigManager() : nullptr) {
    CardStorage::SetSizeLimit(config->max_local_storage_size());
  }
  std::error_code ec;
  if (!fs::is_directory(kCardFolder, ec)) {
    Logger::Error("Connot find card directory");
    return;
  }
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(kCardFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (it->is_directory(entry_ec)) folders.push_back(it->path());
  }
  if (ec) Logger::Error("Reading the card directory failed: %s", EscapeLogText(ec.message()));
  // Name order, byte for byte: the same cards in the same order on every machine.
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  std::vector<std::string> scripts;
  for (const fs::path& folder : folders) {
    const fs::path main_js = folder / "main.js";
    std::error_code file_ec;
    if (fs::is_regular_file(main_js, file_ec)) scripts.push_back(main_js.string());
  }
  if (scripts.empty()) return;
  // Most of a card's making is its engine instance, the same work for every card and of no
  // concern to the others: that is done ahead on a few threads, the rest in turn here.
  const size_t threads =
      std::min<size_t>({kLoadThreads, std::max(1u, std::thread::hardware_concurrency()), scripts.size()});
  InOrderPool<PreparedCard> pool(scripts.size(), threads, kLoadAhead,
                                 [&](size_t index) { return Prepare(scripts[index]); });
  for (size_t i = 0; i < scripts.size(); ++i) Finish(pool.Take());
}

void CardManager::LoadCard(const std::string& path) { Finish(Prepare(path)); }

CardManager::PreparedCard CardManager::Prepare(const std::string& path) const {
  // Read once, within the bound of a script file: the metadata comes from this text, and the
  // card runs it.
  PreparedCard prepared;
  prepared.path = path;
  prepared.read = ReadBoundedScriptFile(path, &prepared.text);
  if (prepared.read == ScriptFileRead::kTooLarge) return prepared;
  prepared.metadata =
      ReadCardMetadata(prepared.text, &prepared.metadata_error, unicode::AnsiToUtf8(path));
  if (!prepared.metadata) return prepared;
  const CardMetadata& metadata = *prepared.metadata;
  const std::string folder = fs::path(path).parent_path().string();
  prepared.card = std::make_shared<Card>(Card::kEngineOnly, accessor_, folder, metadata,
                                         std::vector<std::string>{Card::kMainScript});
  return prepared;
}

void CardManager::Finish(PreparedCard prepared) {
  const std::string& path = prepared.path;
  if (prepared.read == ScriptFileRead::kTooLarge) {
    Logger::Error("The card in %s is not loaded: %s %s",
                  EscapeLogText(unicode::AnsiToUtf8(fs::path(path).parent_path().string())),
                  EscapeLogText(unicode::AnsiToUtf8(path)),
                  ScriptFileReadText(ScriptFileRead::kTooLarge));
    return;
  }
  if (!prepared.metadata) {
    if (prepared.metadata_error.empty()) {
      Logger::Error(L"Cannot read script metadata : %s",
                    unicode::Utf8ToUtf16(EscapeLogText(unicode::AnsiToUtf8(path))));
    } else {
      Logger::Error("%s", EscapeLogText(prepared.metadata_error));
    }
    return;
  }
  if (!prepared.metadata->cut.empty()) {
    Logger::Error("The card in %s has a metadata %s: cut to %d characters for a name or an author, %d for a "
                  "caption or an icon",
                  EscapeLogText(unicode::AnsiToUtf8(fs::path(path).parent_path().string())),
                  EscapeLogText(prepared.metadata->cut), static_cast<int>(CardMetadata::kMaxNameChars),
                  static_cast<int>(CardMetadata::kMaxCaptionChars));
  }
  std::shared_ptr<Card> card = std::move(prepared.card);
  card->Finish();
  if (prepared.metadata->autorun) card->RunScript(path, prepared.text);
  prepared.text = std::string();
  cards_.push_back(std::move(card));
}

void CardManager::AddCard(std::shared_ptr<Card> card) {
  if (card) cards_.push_back(std::move(card));
}

void CardManager::OnReceiveJSON(const std::string& info_json, const std::string& json) {
  // One copy of the texts, shared by the cards that it waits for.
  const auto info = std::make_shared<const std::string>(info_json);
  const auto text = std::make_shared<const std::string>(json);
  const std::vector<std::shared_ptr<Card>> cards = cards_;
  for (const auto& card : cards) card->OnReceiveJSON(info, text);
}

void CardManager::OnLogin(const std::shared_ptr<Player>& player) {
  if (!player) return;
  const std::vector<std::shared_ptr<Card>> cards = cards_;
  for (const auto& card : cards) card->OnLogin(player);
}

void CardManager::OnLogout(const std::shared_ptr<Player>& player) {
  if (!player) return;
  const std::vector<std::shared_ptr<Card>> cards = cards_;
  for (const auto& card : cards) card->OnLogout(player);
}

bool CardManager::EventsBackedUp() const {
  return std::any_of(cards_.begin(), cards_.end(),
                     [](const std::shared_ptr<Card>& card) { return card->HoldsEventsBack(); });
}

void CardManager::RunMainThreadTasks() {
  shared_->queue().Drain();
  shared_->PublishOwnModelName(ReadOwnModelName());
}

void CardManager::SortCards() {
  // Each key is read once (it enters the card's engine), then the order is sorted stably: cards
  // of equal order keep the order they had.
  std::vector<std::pair<int32_t, std::shared_ptr<Card>>> keyed;
  keyed.reserve(cards_.size());
  for (auto& card : cards_) keyed.emplace_back(card->GetBoardOrder(), card);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) cards_[i] = std::move(keyed[i].second);
}

void CardManager::ProcessInput(InputState& input) {
  shared_->PublishMousePosition(Input::mouse_x, Input::mouse_y);
  const std::vector<std::shared_ptr<Card>> cards = cards_;
  for (auto it = cards.rbegin(); it != cards.rend(); ++it) (*it)->ProcessInput(input);
}

void CardManager::Update() {
  const std::vector<std::shared_ptr<Card>> cards = cards_;
  for (auto it = cards.rbegin(); it != cards.rend(); ++it) (*it)->Update();
}

void CardManager::Draw() {
  const std::vector<std::shared_ptr<Card>> cards = cards_;
  for (const auto& card : cards) card->Draw();
}

std::optional<std::string> CardManager::ReadOwnModelName() const {
  auto world = accessor_ ? accessor_->GetWorldManager() : nullptr;
  if (!world) return std::nullopt;
  std::shared_ptr<FieldPlayer> me = world->GetMyCharacter();
  if (!me) return std::nullopt;
  return me->GetModel().GetName();
}

std::optional<std::string> CardManager::GetOwnModelName() const {
  if (platform::IsMainThread()) return ReadOwnModelName();
  return shared_->PublishedOwnModelName();
}

void CardManager::GetMousePosition(int* x, int* y) const {
  if (platform::IsMainThread()) {
    *x = Input::mouse_x;
    *y = Input::mouse_y;
    return;
  }
  shared_->PublishedMousePosition(x, y);
}
