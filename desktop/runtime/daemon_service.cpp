/*
 * Writes a ServiceReport as the JSON object the pages read, with its state as a fixed word.
 */
#include "desktop/runtime/daemon_service.hpp"

namespace vorn::desktop::runtime {
namespace {

std::string_view state_name(ServiceReport::State state) {
  switch (state) {
    case ServiceReport::State::NotWatched: return "not_watched";
    case ServiceReport::State::Running: return "running";
    case ServiceReport::State::StartingAgain: return "starting_again";
    case ServiceReport::State::KeepsStopping: return "keeps_stopping";
  }
  // The switch has no default, so a compiler can warn when a state is added without a name; this
  // line covers values outside the enumerators.
  return "not_watched";
}

}  // namespace

void write_record(ipc::RecordWriter& out, const ServiceReport& report) {
  out.json().begin_object();
  ipc::write_member(out, "state", state_name(report.state));
  ipc::write_member(out, "recent_ends", static_cast<std::uint64_t>(report.recent_ends));
  ipc::write_member(out, "last_lines", report.last_lines);
  out.json().end_object();
}

}  // namespace vorn::desktop::runtime
