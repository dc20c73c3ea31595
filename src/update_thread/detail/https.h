// Blocking HTTPS GET through libcurl. Every request verifies the server's
// certificate and host name (there is no switch to turn that off), refuses any
// scheme but https, also for redirects, and uses a fresh client.
//
//   fetch_text(url, ca_file)           small body held in memory (version check)
//   download(url, ca_file, handlers)   body streamed block by block (the archive)
//   fetch_text_during_download(...)    both side by side (signature and archive)
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "base/result.h"

namespace zk {

// Largest block handed to DownloadHandlers::on_block.
inline constexpr std::size_t download_block_size = 8192;

// Bounds on one request; 0 means no bound for that item.
//
// download() measures the floor itself: fewer than low_speed_bytes_per_second
// x low_speed_seconds bytes in the last low_speed_seconds (a sliding window,
// checked from the request's start) end the transfer, so bursts between long
// silences cannot keep it alive. It also ends after
//   deadline_grace_seconds + size / low_speed_bytes_per_second
// seconds in all, size being the announced length, else max_body_bytes: the
// time the whole body takes at the floor rate, plus time to connect.
// fetch_text() leaves the floor to libcurl and ends after deadline_seconds.
struct TransferLimits {
  long low_speed_bytes_per_second = 1024;  // slower than this ...
  long low_speed_seconds = 30;             // ... for this long ends the transfer
  long deadline_seconds = 0;               // fetch_text: the whole request
  long deadline_grace_seconds = 60;        // download: added to the size-fitted deadline
  // fetch_text: a longer body is a failure. download: the largest body
  // expected, which fits the deadline when no length is announced.
  std::uint64_t max_body_bytes = 0;
};

struct HttpText {
  long status = 0;
  std::string body;
};

// The final response's status and body, or why the request failed (no
// connection, name resolution, TLS, time-out, body past its bound).
Result<HttpText> fetch_text(const std::string& url, const std::string& ca_file, const TransferLimits& limits = {});

struct DownloadHandlers {
  // Called once, when a 2xx response starts, with its Content-Length if announced.
  std::function<Result<void>(std::optional<std::uint64_t> total)> on_response;
  // Called for each block of the body, at most download_block_size bytes.
  std::function<Result<void>(std::span<const std::byte> block)> on_block;
};

// Streams the body of a 2xx response into the handlers. Any other final status
// is an error, so an error page is never taken for the file.
Result<void> download(const std::string& url, const std::string& ca_file, const DownloadHandlers& handlers,
                      const TransferLimits& limits = {});

// Fetches a small text (fetch_text's rules) while a download runs, both from
// this thread on two connections, so that the text's round trips hide behind
// the download instead of adding to it (an update's signature beside its
// archive). The text is always waited for; when it fails or answers with a
// status outside 2xx, the download is stopped.
struct TextAndDownload {
  Result<HttpText> text;
  Result<void> download;
};
TextAndDownload fetch_text_during_download(const std::string& text_url, const TransferLimits& text_limits,
                                           const std::string& url, const std::string& ca_file,
                                           const DownloadHandlers& handlers, const TransferLimits& limits);

// Initialises libcurl and OpenSSL once; curl's global set-up is not thread-safe, so
// the thread that starts the update thread calls this first.
void init_https_once();

}  // namespace zk
