#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_opencode_connector() { return make_pending_connector("opencode", "OpenCode"); }

}  // namespace vorn::connectors
