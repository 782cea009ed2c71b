#pragma once

#include <string>

#include "desktop/auth/auth_flow.hpp"
#include "desktop/commands/answer.hpp"
#include "desktop/commands/services.hpp"

namespace vorn::desktop::commands {

// The sign-in's two inline commands; their work lives in desktop/auth.

// The address in the default browser; "internal" "failed to open url: {text}".
Answer open_url(const Services& services, std::string url);
// A fresh sign-in state, replacing any pending one, as a JSON string.
Answer begin_auth(auth::AuthFlow& flow);

}  // namespace vorn::desktop::commands
