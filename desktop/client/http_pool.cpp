/*
 * Sends HTTP requests over a connection cache that outlives each transfer. send builds the headers
 * with the socket token, sets up a fresh easy handle and blocks in libcurl, which calls back to
 * check the listener's owner and then to collect the body. Both callbacks leave their findings in
 * one Transfer, which send reads afterwards to choose between a reply and an error. An HTTP error
 * status counts as a reply.
 */
#include "desktop/client/http_pool.hpp"

#include <array>
#include <mutex>

#include <fmt/format.h>

#include "core/curl_handles.hpp"
#include "core/platform/process.hpp"
#include "desktop/client/listener_holder.hpp"
#include "desktop/client/socket_token_header.hpp"

namespace vorn::desktop::client {

// The connection cache, locked through libcurl's share callbacks.
struct HttpPool::Share {
  core::CurlShare handle{curl_share_init()};
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Share() {
    curl_share_setopt(handle.get(), CURLSHOPT_LOCKFUNC, &lock);
    curl_share_setopt(handle.get(), CURLSHOPT_UNLOCKFUNC, &unlock);
    // The callbacks get this address back, so a Share must stay where it was built; the pool keeps
    // it behind a unique_ptr.
    curl_share_setopt(handle.get(), CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Share*>(user)->locks.at(data).lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) { static_cast<Share*>(user)->locks.at(data).unlock(); }
};

namespace {

// What one transfer collects; libcurl's callbacks write into it.
struct Transfer {
  const core::platform::SocketOwners* owners = nullptr;
  std::string body;
  bool over_cap = false;
  std::optional<std::string> refusal;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Checked before appending, so the body never grows past the cap; returning 0 instead of n makes
  // libcurl fail the transfer. At 16 MiB, or 16,777,216 bytes, with 16,777,000 held, a chunk of
  // 216 fits and one of 217 ends it.
  if (t->body.size() + n > kReplyBodyCap) {
    t->over_cap = true;
    return 0;
  }
  t->body.append(data, n);
  return n;
}

// Called for every new or reused connection before the request goes out:
// the token must only reach a listener of our own uid.
int check_listener_owner(void* user, char* server_ip, char* client_ip, int server_port, int client_port) {
  using core::platform::SocketAddress;
  auto* t = static_cast<Transfer*>(user);
  const auto port = static_cast<std::uint16_t>(server_port);
  const auto server = SocketAddress::parse(server_ip, port);
  const auto client = SocketAddress::parse(client_ip, static_cast<std::uint16_t>(client_port));
  // An address that doesn't parse counts like an owner not found: without knowing who listens, the
  // request isn't sent.
  const auto owner = server && client ? t->owners->server_of({*client, *server}) : std::nullopt;
  if (!owner) {
    t->refusal = fmt::format("could not confirm who listens on {}:{}", server_ip, server_port);
    return CURL_PREREQFUNC_ABORT;
  }
  // Stands before the comparison so that it runs for our own uid and for a foreign one.
  note_listener_holder(server_ip, port, *owner);
  if (*owner == core::platform::current_uid()) return CURL_PREREQFUNC_OK;
  t->refusal = foreign_listener_text(server_ip, port, *owner);
  return CURL_PREREQFUNC_ABORT;
}

void set_method(CURL* easy, const HttpRequest& request) {
  const std::string_view method = request.method;
  // A POST always has a body, if only an empty one, so it says
  // Content-Length: 0; another method has one only when given.
  if (method == "POST" || (method != "GET" && request.json_body)) {
    const std::string body = request.json_body.value_or("");
    // The size goes first: COPYPOSTFIELDS then copies that many bytes, where it would otherwise
    // stop at the first zero byte. The copy lets body end with this block.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, body.c_str());
  }
  // Replaces only the verb: a PUT with a body is set up as a POST above and renamed here.
  if (method != "GET" && method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method);
}

std::expected<core::CurlSlist, ipc::IpcError> headers_for(const HttpRequest& request) {
  core::CurlSlist headers;
  if (auto token = attach_socket_token(headers); !token) return std::unexpected(token.error());
  // libcurl would add a form content type to every POST and may wait for
  // "100 Continue"; requests without a body carry no content type.
  const char* content_type = request.json_body ? "Content-Type: application/json" : "Content-Type:";
  // A name with nothing after its colon makes libcurl leave that header out.
  if (!core::append_line(headers, content_type) || !core::append_line(headers, "Expect:")) {
    return std::unexpected(ipc::IpcError::internal("builder error: out of memory"));
  }
  return headers;
}

ipc::IpcError transfer_error(CURLcode code, const char* detail, const std::string& url, long status) {
  const std::string reason = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  // A status means the response had begun, so the failure lies in reading it; 0 means no reply
  // came.
  if (status != 0) return ipc::IpcError::internal(fmt::format("error decoding response body from {}: {}", url, reason));
  return ipc::IpcError::internal(fmt::format("error sending request for url ({}): {}", url, reason));
}

}  // namespace

HttpPool::HttpPool(std::chrono::milliseconds limit, std::shared_ptr<const core::platform::SocketOwners> owners)
    : limit_(limit), owners_(std::move(owners)) {
  // Once, before any thread sends.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  (void)global;
  share_ = std::make_unique<Share>();
}

HttpPool::~HttpPool() = default;

std::expected<HttpReply, ipc::IpcError> HttpPool::send(const HttpRequest& request) const {
  auto headers = headers_for(request);
  if (!headers) return std::unexpected(headers.error());
  core::CurlEasy easy(curl_easy_init());
  if (!easy) return std::unexpected(ipc::IpcError::internal("builder error: out of memory"));
  CURL* e = easy.get();
  Transfer transfer;
  transfer.owners = owners_.get();
  std::array<char, CURL_ERROR_SIZE> detail{};
  curl_easy_setopt(e, CURLOPT_SHARE, share_->handle.get());
  curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limit_.count()));
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A redirect comes back as its 3xx reply, so the token isn't carried on to another address.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  // "*" turns off proxies for every host, also one set in the environment; the owner check would
  // otherwise look at the proxy's listener.
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail.data());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers->get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &check_listener_owner);
  curl_easy_setopt(e, CURLOPT_PREREQDATA, &transfer);
  set_method(e, request);

  const CURLcode code = curl_easy_perform(e);
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // Comes before the code, since a refused transfer fails there too and would lose the text that
  // says why.
  if (transfer.refusal) return std::unexpected(ipc::IpcError::internal(*transfer.refusal));
  // A 404 cut off midway returns 404 with an empty body; a 200 cut off is an error, as is status
  // 0.
  if (code != CURLE_OK) {
    // An error reply whose body did not come whole is read by its status.
    if (status != 0 && (status < 200 || status > 299)) return HttpReply{status, {}};
    const char* why = transfer.over_cap ? "body exceeds 16 MiB" : detail.data();
    return std::unexpected(transfer_error(code, why, request.url, status));
  }
  return HttpReply{status, std::move(transfer.body)};
}

}  // namespace vorn::desktop::client
