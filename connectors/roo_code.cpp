#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_roo_code_connector() { return make_pending_connector("roo-code", "Roo Code"); }

}  // namespace vorn::connectors
