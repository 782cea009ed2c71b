#pragma once

#include "ipc/settings_records.hpp"
#include "manifest/settings.hpp"

namespace vorn::daemon {

// `settings` with `change` made: what the change leaves out stays as it is;
// in the two maps only the tools it names change. A tool's tier given as
// null drops its override, and a tool that shares data again leaves the
// sharing map, whose absent tools share.
manifest::Settings apply_settings_change(manifest::Settings settings, const ipc::SettingsChange& change);

}  // namespace vorn::daemon
