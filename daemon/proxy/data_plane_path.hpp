#pragma once

#include <optional>
#include <string_view>

// What the data plane reads from a request's path: the tool that sent it,
// when the address names one, and the path of the model API it asks for.
namespace vorn::daemon {

// The paths whose answers are a model's; each answer makes an activity
// entry. Every other path under "/v1/" is forwarded the same way and makes
// none: a token count or the model list is no model answer and costs
// nothing.
inline constexpr std::string_view kModelAnswerPaths[] = {"/v1/chat/completions", "/v1/completions", "/v1/responses",
                                                         "/v1/embeddings", "/v1/messages"};

struct DataPlanePath {
  std::optional<std::string_view> tool_id;  // from "/t/<tool id>"
  std::string_view api_path;                // "/v1/...", as the upstream's API names it
};

// "/v1/<rest>" or "/t/<tool id>/v1/<rest>", the tool id of the shape
// core::is_tool_id and the rest non-empty, of visible ASCII, without a "."
// or ".." segment, also one spelt with escaped dots ("%2e"), and without a
// backslash or an escaped slash or backslash ("%2f", "%5c"), so it stays
// under "/v1/" however a server decodes it; none for any other path.
std::optional<DataPlanePath> parse_data_plane_path(std::string_view path);

bool is_model_answer_path(std::string_view api_path);

}  // namespace vorn::daemon
