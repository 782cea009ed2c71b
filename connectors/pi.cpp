#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_pi_connector() { return make_pending_connector("pi", "Pi"); }

}  // namespace vorn::connectors
