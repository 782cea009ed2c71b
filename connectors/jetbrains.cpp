#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_jetbrains_connector() { return make_pending_connector("jetbrains", "JetBrains AI Assistant"); }

}  // namespace vorn::connectors
