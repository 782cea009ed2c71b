#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_plandex_connector() { return make_pending_connector("plandex", "Plandex"); }

}  // namespace vorn::connectors
