#pragma once

#include <optional>
#include <string_view>

#include "daemon/proxy/usage_walk.hpp"

namespace vorn::daemon {

// What the skim of one JSON document found: what UsageWalk finds in it,
// and whether it is the event that ends a stream.
struct SkimmedUsage {
  UsageFound found;
  bool ends_stream = false;
};

// Reads one whole JSON document for its model and token counts in a single
// pass that keeps nothing but views of the document: the answers and events
// models send, read as UsageWalk reads them without building its findings
// member by member. None when the skim cannot decide, and the walk must:
// the text is not one JSON document, or it has what the skim leaves to the
// walk (an escaped member name, a model or type written with escapes, a
// surrogate escape, a number with an exponent or of more than 300 bytes,
// nesting deeper than 32, more than 8 members of one object with findings,
// long names). Bytes outside ASCII in strings must be well-formed UTF-8.
std::optional<SkimmedUsage> skim_usage(std::string_view document);

// The top-level "model" of a request body as requested_model reads it: the
// last such member, when it is a non-empty string. The outer none when the
// skim cannot decide (as above, or a byte-order mark, which only the
// fallback reader takes); the inner none when the body names no model.
std::optional<std::optional<std::string_view>> skim_top_level_model(std::string_view document);

}  // namespace vorn::daemon
