/*
 * Builds the fixed list of routing tiers, with the texts shown to the user, and answers it as
 * JSON.
 */
#include "daemon/api/tiers.hpp"

#include "daemon/api/record_writer.hpp"
#include "manifest/settings.hpp"

namespace vorn::daemon::api {

std::vector<ipc::TierInfo> routing_tiers() {
  using manifest::kTierIds;
  // Texts are tied to ids by index, so reordering kTierIds would put labels on the wrong tiers.
  // Only the first is marked as recommended.
  return {
      {std::string(kTierIds[0]), "Pathfinder", "Vorn picks the right model per request. Recommended.", true},
      {std::string(kTierIds[1]), "Quick Track",
       "Fastest and cheapest \u2014 Haiku 4.5, Gemini Flash, DeepSeek mini.", false},
      {std::string(kTierIds[2]), "Steady Hand",
       "Balanced cost and quality \u2014 Sonnet 4.6, Gemini Pro, GPT-5 mini.", false},
      {std::string(kTierIds[3]), "Long Mind",
       "Best quality, slower and pricier \u2014 Opus 4.7, GPT-5, Gemini 2.5 Pro.", false},
  };
}

Response api_tiers() { return write_json_answer(routing_tiers()); }

}  // namespace vorn::daemon::api
