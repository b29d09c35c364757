#pragma once
// The card API: the seven API objects of a card's context and the registration table of every
// native name its scripts see (Network, Player, Account, Model, Card, Screen, InputBox,
// FunctionKey, UI). Every native carries its card as data, so a detached call still acts for
// its own card.
//
// Threads: the natives run on whichever thread runs the card's script (loader, main, timer or
// worker thread), always inside the card's engine. What they change on the main thread's state
// (the own character, the camera, balloons) is handed to the main thread; what they read from
// it comes from locked copies (players, the world snapshot). The model database has a lock of
// its own: Model.rebuild runs on the calling thread under it.
//
// Install runs once, at the card's construction, on the thread that makes it.
#include <string>

#include "network/player_field.h"

class Card;

namespace card_api {

// Inside a new card's environment: the seven API objects (Network, Player, Account, InputBox,
// Card, Screen, UI), then the registration table of every native name.
void Install(Card& card);
// Command 19 for one of the card's account changes, when the connection can send it (its send
// bounds are the caller's, AccountChanges).
void SendAccountField(Card& card, PlayerField field, const std::string& value);

}  // namespace card_api
