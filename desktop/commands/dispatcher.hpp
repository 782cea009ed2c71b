#pragma once

#include <memory>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/bridge/command_sink.hpp"
#include "desktop/commands/command.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/runtime/task_runner.hpp"

namespace vorn::desktop::commands {

// Hands each page call to its command: an inline command runs and answers
// before invoke returns; a task command is moved to the task runner and
// answers from its worker. Keeps no state between calls and does not look at
// which window called.
class Dispatcher final : public bridge::CommandSink {
 public:
  // `tasks` outlives the dispatcher; `table` is static data.
  Dispatcher(Services services, runtime::TaskRunner& tasks, std::span<const Command> table = command_table());

  // Main thread. False, leaving the responder untouched, when `cmd` is not
  // exactly the name of a command.
  bool invoke(std::string_view label, std::string_view cmd, nlohmann::json args,
              bridge::Responder&& responder) override;

 private:
  // Tasks share the services, so a task still running keeps them alive.
  std::shared_ptr<const Services> services_;
  runtime::TaskRunner& tasks_;
  std::span<const Command> table_;
};

// Writes the outcome into the responder: the result, the IpcError as
// {code, message}, or the rejection text.
void deliver(const Outcome& outcome, bridge::Responder& responder);

}  // namespace vorn::desktop::commands
