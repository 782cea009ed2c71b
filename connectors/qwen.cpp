#include "connectors/factories.hpp"
#include "connectors/pending_connector.hpp"

namespace vorn::connectors {

std::unique_ptr<Connector> make_qwen_connector() { return make_pending_connector("qwen", "Qwen Code"); }

}  // namespace vorn::connectors
