#pragma once

#include <string>

#include "tests/kit/fake_upstream.hpp"

namespace vorn::testkit {

// A throw-away certificate authority made at run time, and a server
// identity it signed for `alt_names` (by default 127.0.0.1 and localhost).
// Nothing is kept on disk.
struct TestCa {
  std::string ca_cert_pem;
  TlsIdentity server;
};

TestCa make_test_ca(const char* alt_names = "IP:127.0.0.1,DNS:localhost");

}  // namespace vorn::testkit
