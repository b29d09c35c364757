#pragma once
// LogRateBucket lives in common/log_rate_bucket.h; this name is kept for the card's script
// environment until it includes that header itself.
#include "common/log_rate_bucket.h"

namespace network {
using LogRateBucket = ::LogRateBucket;
}  // namespace network
