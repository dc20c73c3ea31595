// One HTTP call to the fleet manager's SDK gateway on localhost, with libcurl.
//
//   SdkHttp http(port, std::chrono::seconds(2));
//   Result<HttpReply> r = http.call("POST", "/ready", "{}");
//   // an Error when nothing answered (refused, timed out); else the status and body
//
// Every call ends within `timeout`, connecting included, so a gateway that
// hangs costs the calling thread that long and no more. Bodies are cut at
// 64 KiB; proxies from the environment are never used for it.
#pragma once

#include "base/result.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zk {

struct HttpReply {
  long status = 0;
  std::string body;
  bool ok() const { return status >= 200 && status < 300; }
};

class SdkHttp {
 public:
  SdkHttp(uint16_t port, std::chrono::milliseconds timeout);
  ~SdkHttp();
  SdkHttp(const SdkHttp&) = delete;
  SdkHttp& operator=(const SdkHttp&) = delete;

  Result<HttpReply> call(std::string_view method, std::string_view path, std::string_view body);

 private:
  void* curl_;  // one handle, so that its connection is reused between calls
  uint16_t port_;
  std::chrono::milliseconds timeout_;
};

}  // namespace zk
