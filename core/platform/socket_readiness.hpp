#pragma once

namespace vorn::core::platform {

// Whether a socket has something to read at this moment: bytes, the peer's
// close or an error. Never waits.
bool readable_now(int fd);

// Whether the peer of a connected socket has closed its sending side, or
// the connection failed, even while bytes it sent before that lie unread.
// Never waits.
bool peer_closed(int fd);

// Shuts an idle connection's socket both ways and reads away what it held,
// so whoever looks at it next finds it closed. The descriptor stays open
// for its owner to close.
void shut_and_drain(int fd);

}  // namespace vorn::core::platform
