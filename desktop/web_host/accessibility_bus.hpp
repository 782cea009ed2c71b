#pragma once

namespace vorn::desktop::web_host {

// WebKit asks the session bus for the accessibility bus's address, to hand
// it to the sandbox, when it starts its first web process, and waits for
// the answer on the main loop. Where no accessibility bus runs yet (a
// session whose GTK does not use one), the session bus starts one for that
// call, which takes a while. Asked here first, on another thread, the bus
// runs by then. Waits a few seconds at most; a failure changes nothing.
void start_accessibility_bus();

}  // namespace vorn::desktop::web_host
