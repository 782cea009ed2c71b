#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_goose_connector() { return make_pending_connector("goose", "Goose"); }

}  // namespace vorn::connectors
