#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_openclaw_connector() { return make_pending_connector("openclaw", "OpenClaw"); }

}  // namespace vorn::connectors
