#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_mcp_generic_connector() { return make_pending_connector("mcp-generic", "MCP Generic"); }

}  // namespace vorn::connectors
