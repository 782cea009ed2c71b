#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_kimi_connector() { return make_pending_connector("kimi", "Kimi Code"); }

}  // namespace vorn::connectors
