#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_codex_connector() { return make_pending_connector("codex", "Codex CLI"); }

}  // namespace vorn::connectors
