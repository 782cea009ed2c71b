#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_mods_connector() { return make_pending_connector("mods", "Mods"); }

}  // namespace vorn::connectors
