// Hands arbitrary lines to the sign-in as the links the system opened, with
// one sign-in pending; "{state}" in a line stands for its state. A stored
// key is well-formed, comes from a link of that state and goes to the daemon
// as stored; the pages' sign-in event does not carry it, and the redacted
// form of a link (for the log) reads back with no key.
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api_key.hpp"
#include "desktop/auth/sign_in_link.hpp"
#include "desktop/runtime/event_sink.hpp"
#include "tests/fuzz/check.hpp"

namespace {

using namespace vorn::desktop::auth;
using vorn::fuzz::check;

class MemoryStore final : public CredentialStore {
 public:
  std::expected<std::optional<std::string>, StoreFailure> read(UnlockPrompt) override { return secret; }
  std::expected<void, StoreFailure> write(std::string_view value) override {
    secret = std::string(value);
    return {};
  }
  std::expected<void, StoreFailure> remove() override {
    secret.reset();
    return {};
  }
  std::optional<std::string> secret;
};

class PageEvents final : public vorn::desktop::runtime::EventSink {
 public:
  void emit(std::string_view, nlohmann::json payload) override { payloads.push_back(payload.dump()); }
  std::vector<std::string> payloads;
};

// Takes every key; notes how many events the pages had received by then.
class DaemonForwarder final : public KeyForwarder {
 public:
  explicit DaemonForwarder(const PageEvents& events) : events_(events) {}
  std::expected<void, vorn::ipc::IpcError> forward(std::string_view key) override {
    keys.emplace_back(key);
    events_before = events_.payloads.size();
    return {};
  }
  std::vector<std::string> keys;
  std::size_t events_before = 0;

 private:
  const PageEvents& events_;
};

std::vector<std::string> links_of(std::string_view text, const std::string& state) {
  std::vector<std::string> links;
  for (std::size_t at = 0; at <= text.size() && links.size() < 4;) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    std::string link(text.substr(at, end - at));
    for (std::size_t mark = link.find("{state}"); mark != std::string::npos; mark = link.find("{state}", mark)) {
      link.replace(mark, 7, state);
      mark += state.size();
    }
    links.push_back(std::move(link));
    at = end + 1;
  }
  return links;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  spdlog::set_level(spdlog::level::off);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  AuthFlow flow;
  const std::string state = flow.begin_auth();
  const auto links = links_of(text, state);

  auto store = std::make_shared<MemoryStore>();
  const ApiKeyStore keys(store, {.profile_dir = [] { return std::optional<std::filesystem::path>(); }});
  auto events = std::make_shared<PageEvents>();
  auto forwarder = std::make_shared<DaemonForwarder>(*events);
  SignInLinks sign_in({.flow = &flow,
                       .keys = &keys,
                       .events = events,
                       .forwarder = forwarder,
                       .spawn = [](std::function<void()> work) { work(); }});
  sign_in.handle_open_url(links);

  for (const std::string& link : links) {
    const auto parsed = parse_link(link);
    if (!parsed || !parsed->token || parsed->token->empty()) continue;
    // Read again as a link, the redacted form holds no key.
    const auto redacted = parse_link(redact_link(link));
    check(!redacted || !redacted->token || redacted->token->empty() || *redacted->token == "[redacted]");
  }
  if (!store->secret) {
    check(forwarder->keys.empty());
    return 0;
  }
  const std::string& key = *store->secret;
  check(vorn::core::is_valid_api_key_format(key));
  check(forwarder->keys == std::vector<std::string>{key});
  check(std::any_of(links.begin(), links.end(), [&](const std::string& link) {
    const auto parsed = parse_link(link);
    return parsed && parsed->token == key && parsed->state == state;
  }));
  // What the pages hear of the sign-in.
  for (std::size_t i = forwarder->events_before; i < events->payloads.size(); ++i) {
    check(events->payloads[i].find(key) == std::string::npos);
  }
  return 0;
}
