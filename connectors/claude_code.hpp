#pragma once

#include <memory>

#include "connectors/connector.hpp"
#include "connectors/upstream_probe.hpp"

namespace vorn::connectors {

// The Claude Code connector with its upstream probe dialling through `probe`
// (the registry's uses the system resolver and port 443).
std::unique_ptr<Connector> make_claude_code_connector(UpstreamProbe probe);

}  // namespace vorn::connectors
