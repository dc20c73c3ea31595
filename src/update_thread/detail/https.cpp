#include "update_thread/detail/https.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

namespace zk {

void init_https_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The update thread is detached and may be mid-request when the game exits: keep
    // OpenSSL's exit-time cleanup from freeing what that thread still uses.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
  });
}

namespace {

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Everything here is on purpose: https only, verification on, bounded waits.
CurlHandle new_client(const std::string& url, const std::string& ca_file, const TransferLimits& limits,
                      char* error_buffer) {
  init_https_once();
  CurlHandle c(curl_easy_init());
  if (!c) return c;
  CURL* h = c.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ca_file.empty()) {
    // Trust exactly this bundle, not the system directory beside it.
    curl_easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str());
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  }
  // No signals from a background thread; time-outs come from the threaded resolver.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 30L);
  // A stalled or trickling transfer ends instead of keeping the thread busy for ever.
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, limits.low_speed_bytes_per_second);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, limits.low_speed_seconds);
  if (limits.deadline_seconds > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT, limits.deadline_seconds);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, static_cast<long>(download_block_size));
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Zarnok-updater");
  error_buffer[0] = '\0';
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  return c;
}

std::string describe(CURLcode code, const char* error_buffer) {
  return error_buffer[0] != '\0' ? std::string(error_buffer) : std::string(curl_easy_strerror(code));
}

long response_code(CURL* h) {
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

struct TextContext {
  std::string body;
  std::uint64_t max = 0;
  bool too_long = false;
};

size_t append_text(char* data, size_t size, size_t count, void* user) {
  auto& ctx = *static_cast<TextContext*>(user);
  const size_t n = size * count;
  if (ctx.max > 0 && ctx.body.size() + n > ctx.max) {
    ctx.too_long = true;
    return 0;  // aborts the transfer; nothing past the bound is kept
  }
  ctx.body.append(data, n);
  return n;
}

// The download's own floor and deadline (see TransferLimits). libcurl's
// low-speed check looks at the speed over its last few seconds only, so a
// server sending a burst every 25 s passed a 30 s floor at a quarter of its rate.
class FloorWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FloorWatch(const TransferLimits& limits)
      : floor_(limits.low_speed_bytes_per_second > 0 ? std::uint64_t(limits.low_speed_bytes_per_second) : 0),
        window_(std::chrono::seconds(limits.low_speed_seconds)),
        grace_seconds_(limits.deadline_grace_seconds),
        max_bytes_(limits.max_body_bytes),
        start_(Clock::now()) {
    samples_.push_back({start_, 0});
  }

  // Called with the bytes received so far and the announced total (0: none).
  Result<void> check(std::uint64_t received, std::uint64_t announced) {
    if (floor_ == 0) return {};
    const Clock::time_point now = Clock::now();
    if (received != samples_.back().bytes) samples_.push_back({now, received});
    const Clock::time_point window_start = now - window_;
    // Keep one sample at or before the window's start: the count back then.
    while (samples_.size() > 1 && samples_[1].at <= window_start) samples_.pop_front();
    const long window_seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(window_).count());
    if (window_.count() > 0 && now - start_ >= window_ &&
        received - samples_.front().bytes < floor_ * static_cast<std::uint64_t>(window_seconds))
      return Error{
          fmt::format("the download is too slow: under {} bytes/s over the last {} s", floor_, window_seconds)};
    const std::uint64_t size = announced > 0 ? announced : max_bytes_;
    if (size > 0) {
      const std::uint64_t deadline = static_cast<std::uint64_t>(grace_seconds_) + (size + floor_ - 1) / floor_;
      if (now - start_ > std::chrono::seconds(deadline))
        return Error{
            fmt::format("the download did not finish within {} s ({} bytes at {} bytes/s)", deadline, size, floor_)};
    }
    return {};
  }

 private:
  struct Sample {
    Clock::time_point at;
    std::uint64_t bytes;
  };
  std::uint64_t floor_;
  Clock::duration window_;
  long grace_seconds_;
  std::uint64_t max_bytes_;
  Clock::time_point start_;
  std::deque<Sample> samples_;
};

struct DownloadContext {
  CURL* handle;
  const std::string* url;
  const DownloadHandlers* handlers;
  FloorWatch floor;
  bool started = false;
  Result<void> failure = {};
};

// libcurl calls this at least once a second, also while nothing arrives.
int watch_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t) {
  auto& ctx = *static_cast<DownloadContext*>(user);
  Result<void> s = ctx.floor.check(dlnow > 0 ? std::uint64_t(dlnow) : 0, dltotal > 0 ? std::uint64_t(dltotal) : 0);
  if (s) return 0;
  ctx.failure = std::move(s);
  return 1;  // aborts the transfer
}

// The final response's headers are in once body bytes flow (or the transfer ended).
Result<void> start_response(DownloadContext& ctx) {
  ctx.started = true;
  long code = response_code(ctx.handle);
  if (code < 200 || code > 299) return Error{fmt::format("HTTP status {} for {}", code, *ctx.url)};
  curl_off_t length = -1;
  curl_easy_getinfo(ctx.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  std::optional<std::uint64_t> total;
  if (length >= 0) total = static_cast<std::uint64_t>(length);
  return ctx.handlers->on_response(total);
}

size_t stream_block(char* data, size_t size, size_t count, void* user) {
  auto& ctx = *static_cast<DownloadContext*>(user);
  const size_t n = size * count;
  if (!ctx.started) {
    ctx.failure = start_response(ctx);
    if (!ctx.failure) return 0;  // any short count aborts the transfer
  }
  auto bytes = std::as_bytes(std::span(data, n));
  while (!bytes.empty()) {
    auto block = bytes.first(std::min(bytes.size(), download_block_size));
    ctx.failure = ctx.handlers->on_block(block);
    if (!ctx.failure) return 0;
    bytes = bytes.subspan(block.size());
  }
  return n;
}

}  // namespace

Result<HttpText> fetch_text(const std::string& url, const std::string& ca_file, const TransferLimits& limits) {
  char error_buffer[CURL_ERROR_SIZE];
  TransferLimits bounded = limits;
  if (bounded.deadline_seconds <= 0) bounded.deadline_seconds = 60;  // a small body never takes longer
  CurlHandle c = new_client(url, ca_file, bounded, error_buffer);
  if (!c) return Error{"could not create an HTTP client"};
  TextContext ctx;
  ctx.max = limits.max_body_bytes;
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, append_text);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &ctx);
  CURLcode code = curl_easy_perform(c.get());
  if (ctx.too_long) return Error{fmt::format("the answer from {} is longer than {} bytes", url, ctx.max)};
  if (code != CURLE_OK) return Error{describe(code, error_buffer)};
  HttpText result;
  result.status = response_code(c.get());
  result.body = std::move(ctx.body);
  return result;
}

Result<void> download(const std::string& url, const std::string& ca_file, const DownloadHandlers& handlers,
                      const TransferLimits& limits) {
  char error_buffer[CURL_ERROR_SIZE];
  CurlHandle c = new_client(url, ca_file, limits, error_buffer);
  if (!c) return Error{"could not create an HTTP client"};
  DownloadContext ctx{c.get(), &url, &handlers, FloorWatch(limits)};
  curl_easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, stream_block);
  curl_easy_setopt(c.get(), CURLOPT_WRITEDATA, &ctx);
  // The floor is watched here instead of by libcurl (see FloorWatch).
  curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_LIMIT, 0L);
  curl_easy_setopt(c.get(), CURLOPT_LOW_SPEED_TIME, 0L);
  curl_easy_setopt(c.get(), CURLOPT_XFERINFOFUNCTION, watch_progress);
  curl_easy_setopt(c.get(), CURLOPT_XFERINFODATA, &ctx);
  curl_easy_setopt(c.get(), CURLOPT_NOPROGRESS, 0L);
  CURLcode code = curl_easy_perform(c.get());
  if (!ctx.failure) return ctx.failure;
  if (code != CURLE_OK) return Error{describe(code, error_buffer)};
  if (!ctx.started) return start_response(ctx);  // an empty body
  return {};
}

}  // namespace zk
