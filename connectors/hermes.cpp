#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_hermes_connector() { return make_pending_connector("hermes", "Hermes"); }

}  // namespace vorn::connectors
