#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_crush_connector() { return make_pending_connector("crush", "Crush"); }

}  // namespace vorn::connectors
