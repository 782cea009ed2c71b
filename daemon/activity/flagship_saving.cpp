/*
 * Prices an answer's output tokens at a flat flagship rate: 2000 tokens make 0.09 USD, so a 0.02
 * USD answer saved 0.07.
 */
#include "daemon/activity/flagship_saving.hpp"

#include <cmath>

namespace vorn::daemon {
namespace {
constexpr double kFlagshipUsdPerThousandOutputTokens = 0.045;
}  // namespace

double flagship_saving_usd(const ActivityRecord& r) {
  const double saved = r.tokens_out / 1000.0 * kFlagshipUsdPerThousandOutputTokens - r.cost_usd;
  return (std::isnan(saved) || saved <= 0.0) ? 0.0 : saved;
}

}  // namespace vorn::daemon
