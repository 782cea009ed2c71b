#pragma once

#include <string_view>

#include "daemon/http/http_types.hpp"

// The upstream's answer as it goes on to the tool.
namespace vorn::daemon {

// Headers of the upstream's answer that belong to its connection and are
// not passed on, by lower-case name. The answer keeps its content-length.
bool is_hop_by_hop_response_header(std::string_view name);

// The status the tool is sent: the upstream's, or 502 for one outside 100
// to 999.
unsigned answer_status(unsigned upstream_status);

// The head the tool is sent for the upstream's: `status`, the header lines in order without the
// connection's own (the fixed ones and those its Connection header names)
// and values that cannot go on a header line; a content-length next to a
// transfer coding does not describe the bytes that come and goes too.
ResponseHead answer_head(unsigned status, HeaderList upstream_headers);

}  // namespace vorn::daemon
