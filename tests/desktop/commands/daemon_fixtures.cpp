#include "tests/desktop/commands/daemon_fixtures.hpp"

#include <filesystem>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "core/curl_handles.hpp"

namespace vorn::desktop::commands::test {

namespace fs = std::filesystem;

std::string loopback_base(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

runtime::AppState state_for(std::string base) {
  return runtime::AppState{client::IpcClient({.base = std::move(base)})};
}

nlohmann::ordered_json error_value(const ipc::IpcError& error) {
  return {{"code", ipc::ipc_error_code_name(error.code)}, {"message", error.message}};
}

std::vector<AppCall> emits(const RecordingApp& app) {
  std::vector<AppCall> out;
  for (AppCall& call : app.calls()) {
    if (call.what == "emit") out.push_back(std::move(call));
  }
  return out;
}

RealDaemon::RealDaemon(const testkit::ScratchHome& home, const std::string& upstream) : port_(testkit::free_port()) {
  process_ = std::make_unique<testkit::DaemonProcess>(
      home.home(), "daemon", std::vector<std::string>{"--port", std::to_string(port_), "--upstream", upstream});
  const fs::path token = home.vorn() / "socket-token";
  EXPECT_TRUE(testkit::eventually([&] {
    return fs::exists(token) && process_->out().find("listening on") != std::string::npos;
  })) << process_->out() << process_->err();
}

long RealDaemon::post_chat() const {
  core::CurlEasy easy(curl_easy_init());
  core::CurlSlist headers;
  core::append_line(headers, "Content-Type: application/json");
  const std::string url = base() + "/v1/chat/completions";
  curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, R"({"model":"vorn-auto"})");
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  if (curl_easy_perform(easy.get()) != CURLE_OK) return 0;
  long status = 0;
  curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  return status;
}

StandInDaemon::StandInDaemon(const testkit::ScratchHome& home) {
  testkit::write_file(home.vorn() / "socket-token", std::string(kToken) + "\n");
}

std::vector<std::string> StandInDaemon::request_lines() const {
  std::vector<std::string> lines;
  for (const testkit::FakeRequest& r : requests()) lines.push_back(r.method + " " + r.target + " " + r.body);
  return lines;
}

}  // namespace vorn::desktop::commands::test
