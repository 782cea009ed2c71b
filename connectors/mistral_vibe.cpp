#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_mistral_vibe_connector() { return make_pending_connector("mistral-vibe", "Mistral Vibe"); }

}  // namespace vorn::connectors
