#pragma once
// What a card set as the balloon over a player: a widget that lives in that card's script
// engine. The widget may be reached only inside the engine (its lock held, its context
// entered), so the player never holds the widget itself; it hands Visit the work to do on it.
// Once the card's engine is gone the content is dead: Visit does nothing and returns false.
//
// Threads: Visit on the main thread only (the player manager's update and the players' draw),
// the thread that also destroys cards. Destruction on any thread.
#include <functional>

class UIBase;

class BalloonContent {
 public:
  virtual ~BalloonContent() = default;
  // Enters the content's engine and calls `visit` with the widget. False (nothing called) when
  // the engine is gone or the object wraps no widget any more.
  virtual bool Visit(const std::function<void(UIBase& widget)>& visit) = 0;
};
