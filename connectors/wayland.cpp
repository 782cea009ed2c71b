#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_wayland_connector() { return make_pending_connector("wayland", "Wayland"); }

}  // namespace vorn::connectors
