/*
 * Keeps a stack of frames, one for each object or array still open, and folds what a closed value
 * found into its parent. Each scalar event goes through member_value first, which drops what an
 * earlier member of the same name left, before a model, count or end flag is set. The outermost
 * close moves the result to found_, so the order is start, one document's events, then take. The
 * running size in held_ is checked as it grows, and too_large_ stays set until the next start.
 */
#include "daemon/proxy/usage_walk.hpp"

#include <algorithm>
#include <limits>

namespace vorn::daemon {
namespace {

// What a finding kept by member name costs besides its name: the map's node
// and the finding itself.
constexpr std::size_t kFindingCost = 96;

}  // namespace

void UsageWalk::start() {
  depth_ = 0;
  found_ = {};
  held_ = 0;
  too_large_ = false;
  ends_stream_ = false;
}

std::optional<UsageFound> UsageWalk::take() {
  if (too_large_) return std::nullopt;
  return std::move(found_);
}

std::optional<std::string> UsageWalk::key(std::string_view name) {
  Frame& object = frames_[depth_ - 1];
  // One name per open object is charged: going from "usage" to "model_id" adds 8 - 5 = 3. The old
  // size must be read before the assign.
  held_ = held_ - object.key.size() + name.size();
  object.key.assign(name);
  object.name = usage_member_of(name, depth_ == 1);
  if (held_ > held_limit_) {
    too_large_ = true;
    return "document too large";
  }
  return std::nullopt;
}

void UsageWalk::end_object() {
  Frame& object = frames_[depth_ - 1];
  UsageFound found;
  found.model = std::move(object.model);
  found.counts = object.own.counts();
  for (auto& [name, nested] : object.members) {
    // The object's own model is already in place, so a nested one only fills a gap, while counts
    // go to the last that has one: own output 5, then 7 under "a" and 9 under "b", gives 9.
    found.then(std::move(nested));
    held_ -= name.size() + kFindingCost;
  }
  object.members.clear();
  close(std::move(found));
}

void UsageWalk::end_array() { close(std::move(frames_[depth_ - 1].elements)); }

void UsageWalk::string(std::string_view value) {
  Frame* object = member_value();
  if (object && object->name == UsageMember::Type) {
    ends_stream_ = std::find(std::begin(kLastEventTypes), std::end(kLastEventTypes), value) != std::end(kLastEventTypes);
    return;
  }
  if (!object || object->name != UsageMember::Model || value.empty()) return;
  object->model = std::string(value);
  // Models are few; each counts for as long as the document is read.
  held_ += value.size();
  if (held_ > held_limit_) too_large_ = true;
}

void UsageWalk::number_unsigned(std::uint64_t value) {
  // member_value has already cleared the count, so a value above 4294967295 leaves none, not the
  // earlier member's number.
  if (Frame* object = member_value(); object && value <= std::numeric_limits<std::uint32_t>::max()) {
    if (auto* count = object->own.named(object->name)) *count = static_cast<std::uint32_t>(value);
  }
}

void UsageWalk::number_integer(std::int64_t value) {
  if (Frame* object = member_value(); object && value == 0) {
    if (auto* count = object->own.named(object->name)) *count = 0;
  }
}

bool UsageWalk::keeps_string() const {
  if (depth_ == 0 || !frames_[depth_ - 1].object) return false;
  const UsageMember name = frames_[depth_ - 1].name;
  return name == UsageMember::Model || name == UsageMember::Type;
}

// A value starts: in an object it replaces what an earlier member of the
// same name gave. Returns the object it is a member of.
UsageWalk::Frame* UsageWalk::member_value() {
  if (depth_ == 0 || !frames_[depth_ - 1].object) return nullptr;
  Frame& object = frames_[depth_ - 1];
  if (object.name == UsageMember::Model) {
    object.model.reset();
  } else if (object.name == UsageMember::Type) {
    ends_stream_ = false;
  } else if (auto* count = object.own.named(object.name)) {
    count->reset();
  }
  // With "usage" given first as an object and then as 3, the object's findings go here, along with
  // their charge.
  if (!object.members.empty() && object.members.erase(object.key) != 0) {
    held_ -= object.key.size() + kFindingCost;
  }
  return &object;
}

void UsageWalk::open(bool object) {
  member_value();
  // Room for an answer's usual nesting at once, rather than growing to it.
  if (frames_.empty()) frames_.reserve(4);
  if (frames_.size() == depth_) frames_.emplace_back();
  // Taken after the growth above, which may move the frames. A reused frame still holds an earlier
  // value's state, hence the resets.
  Frame& frame = frames_[depth_++];
  frame.object = object;
  frame.key.clear();
  frame.name = UsageMember::Other;
  frame.model.reset();
  frame.own = {};
  frame.members.clear();
  frame.elements = {};
}

void UsageWalk::close(UsageFound found) {
  // From here frames_[depth_] is the closing frame, whose last name is no longer charged.
  --depth_;
  held_ -= frames_[depth_].key.size();
  frames_[depth_].key.clear();
  if (depth_ == 0) {
    found_ = std::move(found);
    return;
  }
  Frame& parent = frames_[depth_ - 1];
  if (!parent.object) {
    parent.elements.then(std::move(found));
  } else if (!found.empty()) {
    if (parent.members.insert_or_assign(parent.key, std::move(found)).second) {
      held_ += parent.key.size() + kFindingCost;
      if (held_ > held_limit_) too_large_ = true;
    }
  }
}

}  // namespace vorn::daemon
