/*
 * Gives libcurl handles unique_ptr owners, each with the matching cleanup call, so early returns
 * release them. A share handle must outlive the easy handles attached to it.
 */
#pragma once

#include <memory>

#include <curl/curl.h>

namespace vorn::core {

struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct CurlShareDeleter {
  void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct CurlSlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<CURLM, CurlMultiDeleter>;
using CurlShare = std::unique_ptr<CURLSH, CurlShareDeleter>;
using CurlSlist = std::unique_ptr<curl_slist, CurlSlistDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// Appends one line; false when libcurl ran out of memory.
inline bool append_line(CurlSlist& list, const char* line) {
  // libcurl copies the line, so the caller's buffer may go afterwards. On failure it returns null
  // and the old list stays owned and unchanged.
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (!grown) return false;
  (void)list.release();
  // A non-empty list keeps its head, so grown may be the pointer already owned. Without the
  // release above, reset would free the list it is about to hold.
  list.reset(grown);
  return true;
}

}  // namespace vorn::core
