#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_claude_code_connector() { return make_pending_connector("claude-code", "Claude Code"); }

}  // namespace vorn::connectors
