#include "client/net/pump_budget.h"

#include <utility>

PumpBudget::PumpBudget(Clock::duration budget, Now now) : budget_(budget), now_(std::move(now)) {}

void PumpBudget::Start() { start_ = Read(); }

bool PumpBudget::Spent() const { return Read() - start_ >= budget_; }

PumpBudget::Clock::time_point PumpBudget::Read() const { return now_ ? now_() : Clock::now(); }
