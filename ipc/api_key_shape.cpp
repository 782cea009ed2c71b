/*
 * Builds the InvalidApiKey refusal; the required prefix comes from the build configuration, while
 * the length is spelled out in the text.
 */
#include "ipc/api_key_shape.hpp"

#include <fmt/format.h>

#include "core/build_config.hpp"

namespace vorn::ipc {

IpcError invalid_key_shape_error() {
  return IpcError{IpcErrorCode::InvalidApiKey, fmt::format("api key must start with '{}' and be at least 20 characters",
                                                           core::build::kApiKeyPrefix)};
}

}  // namespace vorn::ipc
