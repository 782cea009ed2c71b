/*
 * Posts the sign-in code and its verifier as JSON to the token endpoint and takes the API key out
 * of the reply. One blocking libcurl transfer does it, and its outcome is sorted into a failed
 * request, a refusal by status or a malformed reply. The handle, headers, body and reply buffer
 * are locals of the same function, since libcurl works with pointers to them until the transfer
 * ends.
 */
#include "desktop/auth/token_exchange.hpp"

#include <curl/curl.h>

#include <memory>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/http_reason.hpp"

namespace vorn::desktop::auth {
namespace {

struct CurlEasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlSlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl takes a returned count other than the one it offered as a write error and aborts the
// transfer, so the full size is reported.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

std::string request_body(std::string_view code, std::string_view verifier, std::string_view redirect_uri) {
  nlohmann::ordered_json body;
  body["code"] = code;
  body["code_verifier"] = verifier;
  body["redirect_uri"] = redirect_uri;
  return body.dump();
}

std::expected<std::string, std::string> key_of(const std::string& body) {
  // The last argument turns exceptions off: bad JSON comes back as a discarded value.
  const auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded()) return std::unexpected(std::string("malformed token response: body is not JSON"));
  if (!parsed.is_object() || !parsed.contains("api_key")) {
    return std::unexpected(std::string("malformed token response: missing field `api_key`"));
  }
  if (!parsed["api_key"].is_string()) {
    return std::unexpected(std::string("malformed token response: `api_key` is not a string"));
  }
  return parsed["api_key"].get<std::string>();
}

}  // namespace

std::expected<std::string, std::string> exchange_code_for_key(const TokenExchangeOptions& options,
                                                              std::string_view code, std::string_view verifier,
                                                              std::string_view redirect_uri) {
  std::unique_ptr<CURL, CurlEasyCleanup> easy(curl_easy_init());
  if (!easy) return std::unexpected(std::string("http client: could not create a libcurl handle"));
  const std::string url = options.web_base + "/api/desktop/token";
  const std::string body = request_body(code, verifier, redirect_uri);
  std::unique_ptr<curl_slist, CurlSlistFree> headers(curl_slist_append(nullptr, "Content-Type: application/json"));
  std::string reply;
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // Keeps libcurl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // libcurl does not copy this buffer, so the body must stay alive and unchanged until the
  // transfer is done.
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(options.limit.count()));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &reply);
  if (options.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, options.ca_file->c_str());
  const CURLcode sent = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // Status 0 means no response arrived. A transfer that breaks later keeps its status: cut off
  // after a 403 it is reported as a rejection, cut off after a 200 as a malformed response.
  if (sent != CURLE_OK && status == 0) {
    return std::unexpected(fmt::format("token exchange request failed: {}", curl_easy_strerror(sent)));
  }
  // As redirects are not followed, a 302 ends here as a rejection too.
  if (status < 200 || status > 299) {
    return std::unexpected(fmt::format("sign-in rejected by server (HTTP {} {})", status, core::http_reason_phrase(status)));
  }
  if (sent != CURLE_OK) return std::unexpected(fmt::format("malformed token response: {}", curl_easy_strerror(sent)));
  return key_of(reply);
}

}  // namespace vorn::desktop::auth
