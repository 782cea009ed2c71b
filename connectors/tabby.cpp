#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_tabby_connector() { return make_pending_connector("tabby", "Tabby"); }

}  // namespace vorn::connectors
