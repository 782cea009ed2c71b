#pragma once

#include "daemon/api/record_writer.hpp"
#include "daemon/log_ring.hpp"

namespace vorn::daemon::api {

void write_record(RecordWriter& out, const LogLine& line);
void write_record(RecordWriter& out, const LogTail& tail);

}  // namespace vorn::daemon::api
