/*
 * Finds a page's call by name in the table and runs its command either on the calling thread or
 * through the task runner. Both paths end in deliver, which turns the outcome into a reply, so an
 * inline and a spawned command answer alike.
 */
#include "desktop/commands/dispatcher.hpp"

#include <algorithm>
#include <utility>

#include "desktop/bridge/reply_envelope.hpp"

namespace vorn::desktop::commands {

Dispatcher::Dispatcher(Services services, runtime::TaskRunner& tasks, std::span<const Command> table)
    : services_(std::make_shared<const Services>(std::move(services))), tasks_(tasks), table_(table) {}

bool Dispatcher::invoke(std::string_view /*label*/, std::string_view cmd, nlohmann::json args,
                        bridge::Responder&& responder) {
  const auto found = std::ranges::find(table_, cmd, &Command::name);
  // Checked before the responder is moved from, so the caller can still answer an unknown name
  // itself.
  if (found == table_.end()) return false;
  const Command& command = *found;
  if (command.runs == Runs::Inline) {
    bridge::Responder taken = std::move(responder);
    deliver(command.run(command, *services_, args), taken);
    return true;
  }
  // The runner takes copyable tasks; the responder is shared into it, and
  // answers "ended without an answer" if the task is dropped unrun.
  auto held = std::make_shared<bridge::Responder>(std::move(responder));
  // The command is captured by reference, which holds because the table is static data; the
  // arguments are moved in, as invoke has returned by then.
  tasks_.spawn([services = services_, &command, payload = std::move(args), held] {
    deliver(command.run(command, *services, payload), *held);
  });
  return true;
}

void deliver(const Outcome& outcome, bridge::Responder& responder) {
  if (!outcome) return responder.reject(outcome.error());
  const Answer& answer = *outcome;
  if (!answer) {
    return responder.reject(
        bridge::ipc_error_value(ipc::ipc_error_code_name(answer.error().code), answer.error().message));
  }
  responder.resolve_text(answer->text);
}

}  // namespace vorn::desktop::commands
