#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_continue_connector() { return make_pending_connector("continue", "Continue.dev"); }

}  // namespace vorn::connectors
