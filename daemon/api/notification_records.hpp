#pragma once

#include <cstdint>

#include "daemon/api/record_writer.hpp"
#include "daemon/notification_store.hpp"

namespace vorn::daemon::api {

struct AckAllResult {
  std::uint32_t acknowledged = 0;
};

void write_record(RecordWriter& out, NotificationKind kind);
void write_record(RecordWriter& out, const NotificationEntry& entry);
void write_record(RecordWriter& out, const AckAllResult& result);

}  // namespace vorn::daemon::api
