/*
 * Checks how a log filter picks the level for a target, and how the console settings are made from
 * SPDLOG_LEVEL and NO_COLOR. A filter lists target=level pieces, with a bare level for targets
 * that no piece covers. One bad piece makes parse() refuse the whole text, and the settings then
 * use the caller's fallback filter.
 */
#include <gtest/gtest.h>

#include "core/console_logging.hpp"
#include "core/log_filter.hpp"
#include "tests/kit/scratch_home.hpp"

namespace vorn::log {
namespace {

using spdlog::level::level_enum;

TEST(LevelFilter, TargetsAreHierarchicalAtDoubleColons) {
  struct Case {
    const char* name;
    const char* filter;
    const char* target;
    level_enum level;
  };
  // A piece covers its own target and what follows it after "::", so vorn_desktopx falls to the
  // bare warn. Where several pieces cover a target the longest wins, wherever it stands in the
  // list: vorn_desktop::tray::menu gets trace, not info.
  const std::vector<Case> cases{
      {"own target", "vorn_desktop=info,warn", "vorn_desktop", spdlog::level::info},
      {"below the target", "vorn_desktop=info,warn", "vorn_desktop::tray", spdlog::level::info},
      {"other target", "vorn_desktop=info,warn", "Gtk", spdlog::level::warn},
      {"name prefix is no ancestor", "vorn_desktop=info,warn", "vorn_desktopx", spdlog::level::warn},
      {"longest target wins", "vorn_desktop=info,vorn_desktop::tray=trace,warn", "vorn_desktop::tray::menu",
       spdlog::level::trace},
      {"order does not matter", "vorn_desktop::tray=trace,vorn_desktop=info", "vorn_desktop::tray", spdlog::level::trace},
      {"no bare level: error only", "vorn_desktop=debug", "curl", spdlog::level::err},
      {"empty filter: error only", "", "vorn_desktop", spdlog::level::err},
      {"level names in any case", "vorn_desktop=DEBUG", "vorn_desktop::tray", spdlog::level::debug},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto filter = LevelFilter::parse(c.filter);
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->level_for(c.target), c.level);
  }
  // The good "info" in the last text does not save it from the unknown level y.
  for (const char* bad : {"loud", "vorn_desktop=loud", "=debug", "info,x=y"}) {
    EXPECT_FALSE(LevelFilter::parse(bad)) << bad;
  }
}

TEST(ConsoleSettings, FilterAndColourFromTheEnvironment) {
  struct Case {
    const char* name;
    std::optional<std::string> spdlog_level;
    std::optional<std::string> no_color;
    EmptyFilter empty;
    std::string filter;
    bool color;
  };
  const std::string fallback = "vorn_desktop=info,warn";
  // NO_COLOR turns colour off only when it is not empty. With one bad piece the good debug piece
  // is dropped too, and the fallback is used whole. An empty SPDLOG_LEVEL is the caller's choice:
  // ErrorsOnly keeps the empty filter, which lets errors alone through, and UseDefault treats it
  // as unset.
  const std::vector<Case> cases{
      {"unset", std::nullopt, std::nullopt, EmptyFilter::ErrorsOnly, fallback, true},
      {"NO_COLOR empty", std::nullopt, "", EmptyFilter::ErrorsOnly, fallback, true},
      {"NO_COLOR 1", std::nullopt, "1", EmptyFilter::ErrorsOnly, fallback, false},
      {"good filter", "vorn_desktop=debug", std::nullopt, EmptyFilter::ErrorsOnly, "vorn_desktop=debug", true},
      {"one bad piece", "vorn_desktop=debug,x=loud", std::nullopt, EmptyFilter::ErrorsOnly, fallback, true},
      {"empty, errors only", "", std::nullopt, EmptyFilter::ErrorsOnly, "", true},
      {"empty, as unset", "", std::nullopt, EmptyFilter::UseDefault, fallback, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are put in place for each row, even where it wants one unset, so the shell
    // that runs the test has no say. The objects need names to live until the settings are read.
    testkit::ScopedEnv level("SPDLOG_LEVEL", c.spdlog_level);
    testkit::ScopedEnv color("NO_COLOR", c.no_color);
    const ConsoleSettings settings = console_settings_from_env(fallback, c.empty);
    EXPECT_EQ(settings.filter, c.filter);
    EXPECT_EQ(settings.color, c.color);
  }
}

}  // namespace
}  // namespace vorn::log
