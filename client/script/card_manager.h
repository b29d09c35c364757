#pragma once
// The cards of the run: loads them from ./cards and hands them the events of the world (received
// JSON, logins and logouts). Made by the loading screen, lives for the whole run; its event calls
// come from the main thread.
#include <memory>
#include <string>

class ManagerAccessor;
class Player;

class CardManager {
 public:
  explicit CardManager(std::shared_ptr<ManagerAccessor> accessor);
  ~CardManager();

  // Loader thread, once.
  void LoadCards();

  // Main thread: the server's info object and the JSON text of one command 21.
  void OnReceiveJSON(const std::string& info_json, const std::string& json);
  void OnLogin(const std::shared_ptr<Player>& player);
  void OnLogout(const std::shared_ptr<Player>& player);

 private:
  std::shared_ptr<ManagerAccessor> accessor_;
};
