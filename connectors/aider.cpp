#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_aider_connector() { return make_pending_connector("aider", "Aider"); }

}  // namespace vorn::connectors
