#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_cline_connector() { return make_pending_connector("cline", "Cline"); }

}  // namespace vorn::connectors
