#pragma once

namespace vorn::desktop::shell {

// Overwrites, in the process's own argument memory, the value of every
// `token` parameter of each argument after the program that is a link of
// one of our schemes: /proc/<pid>/cmdline would show the sign-in key to
// every local user for the whole session.
void scrub_link_tokens(int argc, char** argv);

}  // namespace vorn::desktop::shell
