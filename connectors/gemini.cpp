#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_gemini_connector() { return make_pending_connector("gemini", "Gemini CLI"); }

}  // namespace vorn::connectors
