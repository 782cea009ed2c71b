/*
 * Performs one blocking GET with libcurl and sorts the outcome into an answer or an error text.
 * https_get sets up the handle and runs it; during the run take_body collects the body in a
 * Transfer on the stack, or stops the transfer and leaves a flag there saying why. https_get reads
 * those flags before libcurl's own result, since a deliberate stop looks like a write error to
 * libcurl.
 */
#include "desktop/update/https_get.hpp"

#include <fmt/format.h>

#include "core/curl_handles.hpp"

namespace vorn::desktop::update {
namespace {

constexpr long kMaxRedirects = 10;
constexpr long kStallBytesPerSecond = 1024;
constexpr long kStallSeconds = 60;

struct Transfer {
  CURL* easy;
  const HttpsGet* request;
  HttpsAnswer answer;
  bool too_large = false;
  bool refused_status = false;
};

bool is_success(long status) { return status >= 200 && status <= 299; }

std::size_t take_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (!is_success(status)) {
    // Returning fewer bytes than were offered makes libcurl abort the transfer.
    t->refused_status = true;
    return 0;  // the status is all we need of it
  }
  // Exactly max_bytes is still accepted: with a limit of 100 and 60 bytes held, a piece of 40
  // passes and one of 41 ends the transfer.
  if (t->answer.body.size() + n > t->request->max_bytes) {
    t->too_large = true;
    return 0;
  }
  t->answer.body.append(data, n);
  if (t->request->on_chunk) {
    // libcurl reports -1 when the server announced no length, which on_chunk receives as nullopt.
    curl_off_t announced = -1;
    curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    t->request->on_chunk(n, announced >= 0 ? std::optional<std::uint64_t>(announced) : std::nullopt);
  }
  return n;
}

}  // namespace

std::expected<HttpsAnswer, std::string> https_get(const HttpsGet& request) {
  core::CurlEasy easy(curl_easy_init());
  if (!easy) return std::unexpected(std::string("could not create a libcurl handle"));
  core::CurlSlist headers;
  for (const std::string& line : request.headers) {
    if (!core::append_line(headers, line.c_str())) return std::unexpected(std::string("out of memory"));
  }
  Transfer transfer{easy.get(), &request, {}};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  // Lets libcurl refuse by the announced length, before a body arrives; take_body covers answers
  // that announce none. Zero means no limit to libcurl, but take_body then still refuses the first
  // byte.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
  if (request.total_limit.count() > 0) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_limit.count() * 1000));
  }
  if (request.cut_when_stalled) {
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, kStallBytesPerSecond);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  }
  if (request.ca_file) curl_easy_setopt(e, CURLOPT_CAINFO, request.ca_file->c_str());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, take_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);

  const CURLcode result = curl_easy_perform(e);
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &transfer.answer.status);
  if (transfer.too_large || result == CURLE_FILESIZE_EXCEEDED) {
    return std::unexpected(fmt::format("answer larger than {} bytes", request.max_bytes));
  }
  // A refused status is an answer, not an error, so callers must look at status. The second half
  // catches a reply such as a 404 without a body, for which take_body never set the flag.
  if (transfer.refused_status || (result == CURLE_OK && !is_success(transfer.answer.status))) {
    transfer.answer.body.clear();
    return std::move(transfer.answer);
  }
  if (result != CURLE_OK) return std::unexpected(std::string(curl_easy_strerror(result)));
  return std::move(transfer.answer);
}

}  // namespace vorn::desktop::update
