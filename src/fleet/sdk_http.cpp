/*
 * Makes one blocking HTTP request at a time to a port on localhost, reusing a single curl handle.
 * A failed transfer comes back as an Error, while an answer of any status is a reply whose status
 * the caller has to judge.
 */
#include "fleet/sdk_http.h"

#include <curl/curl.h>
#include <fmt/format.h>

namespace zk {
namespace {

constexpr size_t max_body = 64 * 1024;

// curl calls this for each piece of the body, and returning less than n fails the transfer: with
// 60000 bytes held, 8000 more would pass 65536 and are turned down.
size_t keep_body(char* data, size_t size, size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const size_t n = size * count;
  if (body->size() + n > max_body) return 0;  // ends the transfer with an error
  body->append(data, n);
  return n;
}

}  // namespace

SdkHttp::SdkHttp(uint16_t port, std::chrono::milliseconds timeout)
    : curl_(curl_easy_init()), port_(port), timeout_(timeout) {}

SdkHttp::~SdkHttp() {
  if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

Result<HttpReply> SdkHttp::call(std::string_view method, std::string_view path, std::string_view body) {
  CURL* c = static_cast<CURL*>(curl_);
  if (!c) return Error{"libcurl could not make a handle"};
  // Clears the last call's options, among them a pointer to a reply that is gone, but keeps open
  // connections for reuse.
  curl_easy_reset(c);
  const std::string url = fmt::format("http://localhost:{}{}", port_, path);
  const std::string verb(method);
  HttpReply reply;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, verb.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");  // a proxy from the environment must not see the sidecar's calls
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeout_.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(timeout_.count()));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, keep_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &reply.body);
  curl_slist* headers = nullptr;
  if (verb != "GET") {
    headers = curl_slist_append(headers, "Content-Type: application/json");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    // curl does not copy the body, so it has to stay alive until curl_easy_perform returns.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body.size()));
  } else {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  }
  const CURLcode done = curl_easy_perform(c);
  curl_slist_free_all(headers);
  if (done != CURLE_OK) return Error{fmt::format("{} {}: {}", verb, path, curl_easy_strerror(done))};
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply.status);
  return reply;
}

}  // namespace zk
