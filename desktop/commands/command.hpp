#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "desktop/commands/answer.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/services.hpp"

namespace vorn::desktop::commands {

// Where a command runs: on the main loop inside the dispatcher's invoke, or
// on a worker of the task runner, answering from there.
enum class Runs : std::uint8_t { Inline, Task };

// The body's answer, or the rejection text of the first argument that could
// not be read (the body did not run).
using Outcome = std::expected<Answer, std::string>;

// One row of the command table. Built with `row` below, never by hand.
struct Command {
  static constexpr std::size_t kMaxKeys = 4;

  std::string_view name;
  Runs runs;
  std::array<std::string_view, kMaxKeys> keys;  // payload keys, in parameter order
  // Reads the arguments in parameter order and calls the body.
  Outcome (*run)(const Command& self, const Services& services, const nlohmann::json& payload);
};

namespace detail {

template <class P>
using Bare = std::remove_cvref_t<P>;

// Parameters filled from Services, never read from the payload.
template <class P>
constexpr bool kFromServices = std::is_same_v<Bare<P>, runtime::AppHandle> ||
                               std::is_same_v<Bare<P>, runtime::WindowOpener> ||
                               std::is_same_v<Bare<P>, runtime::AppState> ||
                               std::is_same_v<Bare<P>, auth::AuthFlow> || std::is_same_v<Bare<P>, Services>;

template <class P>
auto* service(const Services& services) {
  using T = Bare<P>;
  if constexpr (std::is_same_v<T, runtime::AppHandle>) {
    return &services.app;
  } else if constexpr (std::is_same_v<T, runtime::WindowOpener>) {
    return &services.windows;
  } else if constexpr (std::is_same_v<T, runtime::AppState>) {
    return &services.state;
  } else if constexpr (std::is_same_v<T, auth::AuthFlow>) {
    return &services.flow;
  } else {
    return &services;
  }
}

template <class P>
using Slot = std::conditional_t<kFromServices<P>, decltype(service<P>(std::declval<const Services&>())),
                                std::optional<Bare<P>>>;

template <class P>
bool fill(Slot<P>& slot, const Command& self, const Services& services, const nlohmann::json& payload,
          std::size_t& next_key, std::string& rejection) {
  if constexpr (kFromServices<P>) {
    slot = service<P>(services);
    return true;
  } else {
    const std::string_view key = self.keys[next_key++];
    Bare<P> value{};
    if (auto read = read_argument(payload, key, value); !read) {
      rejection = rejection_text(key, self.name, read.error());
      return false;
    }
    slot.emplace(std::move(value));
    return true;
  }
}

template <class P>
decltype(auto) take(Slot<P>& slot) {
  if constexpr (kFromServices<P>) {
    return *slot;
  } else {
    return std::move(*slot);
  }
}

template <class F>
struct Body;

template <class... P>
struct Body<Answer (*)(P...)> {
  static constexpr std::size_t kPayloadCount = (std::size_t{0} + ... + (kFromServices<P> ? 0 : 1));

  template <auto Fn, std::size_t... I>
  static Outcome call(const Command& self, const Services& services, const nlohmann::json& payload,
                      std::index_sequence<I...>) {
    std::tuple<Slot<P>...> slots;
    [[maybe_unused]] std::string rejection;
    [[maybe_unused]] std::size_t next_key = 0;
    // && runs the reads left to right and stops at the first failure.
    const bool read = (fill<P>(std::get<I>(slots), self, services, payload, next_key, rejection) && ...);
    if (!read) return std::unexpected(std::move(rejection));
    return Fn(take<P>(std::get<I>(slots))...);
  }

  template <auto Fn>
  static Outcome run(const Command& self, const Services& services, const nlohmann::json& payload) {
    return call<Fn>(self, services, payload, std::index_sequence_for<P...>{});
  }
};

}  // namespace detail

// A table row for `Fn`, a function returning Answer. Its parameters, in order,
// are the command's parameters: `runtime::AppHandle&`,
// `runtime::WindowOpener&`, `const runtime::AppState&`, `auth::AuthFlow&` and
// `const Services&` come from the services; every other parameter is a payload argument, read by its type
// (argument_reader.hpp) under the next of `keys`.
template <auto Fn, class... Key>
constexpr Command row(std::string_view name, Runs runs, Key... keys) {
  using Signature = detail::Body<decltype(Fn)>;
  static_assert(sizeof...(Key) == Signature::kPayloadCount, "one key per payload parameter, in order");
  static_assert(sizeof...(Key) <= Command::kMaxKeys);
  return Command{name, runs, {std::string_view(keys)...}, &Signature::template run<Fn>};
}

}  // namespace vorn::desktop::commands
