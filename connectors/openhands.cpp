#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_openhands_connector() { return make_pending_connector("openhands", "OpenHands"); }

}  // namespace vorn::connectors
