#include "daemon/api/api_router.hpp"
#include "daemon/daemon_main.hpp"

int main(int argc, char** argv) { return vorn::daemon::daemon_main(argc, argv, vorn::daemon::api::build_api_router); }
