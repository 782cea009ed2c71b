/*
 * Writes each record through the same write_record overload that to_json would use, but with an
 * indent of 2, so one member list serves both forms.
 */
#include "ipc/pretty_bundle.hpp"

namespace vorn::ipc {
namespace {

template <class T>
std::string pretty(const T& value) {
  RecordWriter out(2);
  write_record(out, value);
  return out.take();
}

}  // namespace

std::string write_pretty_log_tail(const LogTail& tail) { return pretty(tail); }
std::string write_pretty_activity(const std::vector<ActivityEntry>& entries) { return pretty(entries); }
std::string write_pretty_diagnostics(const DiagnosticsReport& report) { return pretty(report); }

}  // namespace vorn::ipc
