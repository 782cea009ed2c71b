#pragma once

#include <memory>
#include <string>

#include "connectors/connector.hpp"

namespace vorn::connectors {

// Stands in for a tool whose connector this build does not carry yet: it
// detects nothing and refuses to connect, so no file is ever touched.
std::unique_ptr<Connector> make_pending_connector(std::string id, std::string display_name);

}  // namespace vorn::connectors
