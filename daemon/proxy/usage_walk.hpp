#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/proxy/json_stream.hpp"
#include "daemon/proxy/token_counts.hpp"
#include "daemon/proxy/usage_members.hpp"

namespace vorn::daemon {

// What the walk over one answer document finds: the first model in walk
// order, and the last value each count is set to.
struct UsageFound {
  std::optional<std::string> model;
  TokenCounts<std::optional<std::uint32_t>> counts;

  bool empty() const {
    return !model && !counts.input && !counts.cache_creation && !counts.cache_read && !counts.output;
  }
  // Adds what a value walked after this one found.
  void then(UsageFound&& later) {
    if (!model) model = std::move(later.model);
    for_each_kind(counts, later.counts, [](auto& mine, const auto& theirs) {
      if (theirs) mine = theirs;
    });
  }
};

// The walk over one JSON document for its model and token counts, done
// while the document is read rather than over a built one. The walk visits
// an object's own "model" and counts, then its members in byte order of
// their names, so each object keeps what its nested values found by member
// name (the last member of a name counts) and puts it in order when it
// closes; an array adds its elements' findings in turn.
//
// What it holds for a document (names of the members being read, findings
// kept by name, models) is bounded by `held_limit` bytes; a document that
// needs more yields nothing, as one that does not read.
class UsageWalk : public JsonStreamEvents {
 public:
  explicit UsageWalk(std::size_t held_limit) : held_limit_(held_limit) {}

  // Starts a document.
  void start();
  // What the document read since `start` holds, once it has been read
  // whole; none when it went past the limit.
  std::optional<UsageFound> take();
  // Whether the document, read whole, is the event that ends a stream: its
  // top-level "type" is one of `kLastEventTypes`.
  bool ends_stream() const { return ends_stream_; }

  void begin_object() override { open(true); }
  std::optional<std::string> key(std::string_view name) override;
  void end_object() override;
  void begin_array() override { open(false); }
  void end_array() override;
  void string(std::string_view value) override;
  void number_unsigned(std::uint64_t value) override;
  // Only -0 reads as a count here.
  void number_integer(std::int64_t value) override;
  void number_float(double) override { member_value(); }
  void boolean(bool) override { member_value(); }
  void null() override { member_value(); }
  bool keeps_string() const override;

 private:
  struct Frame {
    bool object = false;
    std::string key;  // of the member being read
    UsageMember name = UsageMember::Other;  // of that member
    // The object's own members, as its last member of each name gives them.
    std::optional<std::string> model;
    OwnCounts own;
    // What each member's nested value found, by name; empty findings left out.
    std::map<std::string, UsageFound> members;
    UsageFound elements;  // an array's, in order
  };

  Frame* member_value();
  void open(bool object);
  void close(UsageFound found);
  void forget_member(const std::string& key);

  std::size_t held_limit_;
  std::vector<Frame> frames_;  // kept between documents, with their buffers
  std::size_t depth_ = 0;
  UsageFound found_;
  std::size_t held_ = 0;  // bytes of names and models the document holds
  bool too_large_ = false;
  bool ends_stream_ = false;
};

// The types of the events after which a stream has nothing more to say:
// Anthropic's message_stop and the Responses API's ends (OpenAI's chat
// completions end with a "[DONE]" instead of an event).
inline constexpr std::string_view kLastEventTypes[] = {"message_stop", "response.completed", "response.incomplete",
                                                       "response.failed"};

}  // namespace vorn::daemon
