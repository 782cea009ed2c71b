#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_zed_connector() { return make_pending_connector("zed", "Zed"); }

}  // namespace vorn::connectors
