/*
 * Enters daemon_main with the API router and earlier-wiring functions plugged in; its result is
 * the exit code.
 */
#include "daemon/api/api_router.hpp"
#include "daemon/api/earlier_wiring.hpp"
#include "daemon/daemon_main.hpp"

int main(int argc, char** argv) {
  return vorn::daemon::daemon_main(argc, argv, vorn::daemon::api::build_api_router,
                                   vorn::daemon::api::update_earlier_wiring);
}
