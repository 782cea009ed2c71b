#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_droid_connector() { return make_pending_connector("droid", "Factory Droid"); }

}  // namespace vorn::connectors
