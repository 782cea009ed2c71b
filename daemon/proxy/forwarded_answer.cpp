/*
 * Turns the upstream's status and header lines into the head that goes on to the tool. answer_head
 * first reads from the full list what decides the removals, then drops lines in place, so the ones
 * that stay keep their order. Names are compared as they stand with lower-case text, so the list
 * must come with its names already in lower case.
 */
#include "daemon/proxy/forwarded_answer.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/ascii.hpp"
#include "daemon/proxy/forwarded_request.hpp"

namespace vorn::daemon {
namespace {

// The names the answer's Connection headers list, lower-case: headers meant
// for one hop only.
std::vector<std::string> answer_connection_named(const HeaderList& answer) {
  std::vector<std::string> names;
  for (const HeaderField& h : answer) {
    if (h.name != "connection") continue;
    std::string_view list = h.value;
    while (!list.empty()) {
      const std::size_t comma = std::min(list.find(','), list.size());
      const std::string_view name = core::trim_blanks(list.substr(0, comma));
      // The last name has no comma after it: comma is then the list's size, and the clamp keeps
      // remove_prefix within the list and ends the loop.
      list.remove_prefix(std::min(comma + 1, list.size()));
      if (!name.empty()) names.push_back(core::ascii_lower(name));
    }
  }
  return names;
}

}  // namespace

bool is_hop_by_hop_response_header(std::string_view name) {
  return name != "content-length" && is_hop_by_hop_request_header(name);
}

unsigned answer_status(unsigned upstream_status) {
  return upstream_status >= 100 && upstream_status <= 999 ? upstream_status : 502;
}

ResponseHead answer_head(unsigned status, HeaderList upstream_headers) {
  const bool chunked_upstream = std::any_of(upstream_headers.begin(), upstream_headers.end(),
                                            [](const HeaderField& h) { return h.name == "transfer-encoding"; });
  // Read before the erase, which removes the very connection lines these names come from.
  const std::vector<std::string> hop_only = answer_connection_named(upstream_headers);
  std::erase_if(upstream_headers, [&](const HeaderField& h) {
    return is_hop_by_hop_response_header(h.name) || !is_valid_header_value(h.value) ||
           (chunked_upstream && h.name == "content-length") ||
           std::find(hop_only.begin(), hop_only.end(), h.name) != hop_only.end();
  });
  return ResponseHead{status, std::move(upstream_headers)};
}

}  // namespace vorn::daemon
