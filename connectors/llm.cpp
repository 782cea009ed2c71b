#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_llm_connector() { return make_pending_connector("llm", "llm"); }

}  // namespace vorn::connectors
