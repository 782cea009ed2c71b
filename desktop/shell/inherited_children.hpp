#pragma once

namespace vorn::desktop::shell {

// Reaps, as each ends, the children this process already has when the
// program starts. A restart after an update execs the new program in the
// old one's process, whose WebKit helpers stay its children and end only
// once the exec has closed their connections; nothing else in the new
// program waits for them, so each would stay a zombie. Call first thing in
// main, before anything is started.
void reap_inherited_children();

}  // namespace vorn::desktop::shell
