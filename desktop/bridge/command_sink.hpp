#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

#include "desktop/bridge/responder.hpp"

namespace vorn::desktop::bridge {

// Where the pages' commands go (the command layer). Called on the main
// thread with the arguments, which the sink owns. A sink that knows `cmd`
// takes the responder (moves from it) and returns true; it may answer later
// from any thread. False leaves the responder with the bridge, which rejects
// with "command {cmd} not found".
class CommandSink {
 public:
  virtual ~CommandSink() = default;
  virtual bool invoke(std::string_view label, std::string_view cmd, nlohmann::json args, Responder&& responder) = 0;
};

}  // namespace vorn::desktop::bridge
