#pragma once

#include "desktop/bridge/command_sink.hpp"

namespace vorn::desktop::bridge {

// The sink to make the bridge with while the command layer cannot exist yet
// (its commands open windows, and the windows need the bridge). Declines
// every command until attached. Main thread.
class LateCommandSink final : public CommandSink {
 public:
  // `sink` outlives this object's use, or is detached first with null.
  void attach(CommandSink* sink) { sink_ = sink; }

  bool invoke(std::string_view label, std::string_view cmd, nlohmann::json args, Responder&& responder) override {
    return sink_ != nullptr && sink_->invoke(label, cmd, std::move(args), std::move(responder));
  }

 private:
  CommandSink* sink_ = nullptr;
};

}  // namespace vorn::desktop::bridge
