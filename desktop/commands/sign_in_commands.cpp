/*
 * Opens addresses through the services' opener and starts sign-ins on the shared flow, wrapping
 * each result as an answer.
 */
#include "desktop/commands/sign_in_commands.hpp"

namespace vorn::desktop::commands {

Answer open_url(const Services& services, std::string url) {
  if (auto opened = auth::open_url(*services.urls, url); !opened) return fail_internal(std::move(opened.error()));
  return answer_null();
}

Answer begin_auth(auth::AuthFlow& flow) { return answer(flow.begin_auth()); }

}  // namespace vorn::desktop::commands
