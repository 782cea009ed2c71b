#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_vscode_copilot_connector() { return make_pending_connector("vscode-copilot", "VS Code Copilot Chat"); }

}  // namespace vorn::connectors
