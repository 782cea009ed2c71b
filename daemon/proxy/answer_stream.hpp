#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "daemon/http/http_exchange.hpp"
#include "daemon/proxy/activity_capture.hpp"
#include "daemon/proxy/upstream_exchange.hpp"
#include "daemon/activity/request_counters.hpp"

// The upstream's answer on its way to the tool: its head as soon as it
// comes, its body at the pace the tool reads, and the capture told of each
// part.
namespace vorn::daemon {

// Waits for the answer's head. None when the tool went away first (the
// progress is then `cancelled`) or the upstream ended without a head (the
// progress then holds its failure); otherwise the progress holds the body
// bytes that came with the head.
boost::asio::awaitable<std::optional<UpstreamHead>> wait_for_head(UpstreamExchange& upstream,
                                                                  UpstreamExchange::Progress& progress);

// Sends the tool `head` with the body bytes that came with it in one write
// (and, for a body that came whole, its end, recorded by the time the tool
// has it), then the rest of the body as it comes, until the upstream ends
// or either side fails. The capture records when this returns at the
// latest.
boost::asio::awaitable<void> send_answer(UpstreamExchange& upstream, Exchange& exchange, ResponseHead head,
                                         UpstreamExchange::Progress progress, std::optional<ActivityCapture>& capture,
                                         RequestCounters& counters);

}  // namespace vorn::daemon
