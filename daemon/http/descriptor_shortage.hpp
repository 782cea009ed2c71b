#pragma once

#include <string>

#include <boost/system/error_code.hpp>

namespace vorn::daemon {

// Whether a socket or file could not be opened for want of a descriptor:
// the process's limit, or the system's.
bool is_descriptor_shortage(int error_number);
bool is_descriptor_shortage(const boost::system::error_code& ec);

// What the daemon says when it has no file descriptor left for a
// connection: "out of file descriptors (limit 1024)".
std::string descriptor_shortage_text();

// Says in the log that the daemon ran out of file descriptors, at most
// once a minute however often it happens; the tools learn it from their
// answers. Safe from any thread.
void log_descriptor_shortage();

}  // namespace vorn::daemon
