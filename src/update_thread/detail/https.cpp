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

// Everything here is on purpose: https only, verification on, bounded waits.
bool configure(CURL* h, const std::string& url, const std::string& ca_file, const TransferLimits& limits,
               char* error_buffer) {
  if (!h) return false;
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
  return true;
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

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

CurlHandle new_handle() {
  init_https_once();
  return CurlHandle(curl_easy_init());
}

// One fetch_text request: set up on a handle, then judged once it has run.
struct TextRequest {
  std::string url;
  TextContext ctx;
  char error_buffer[CURL_ERROR_SIZE] = {};
};

bool prepare_text(CURL* h, TextRequest& r, const std::string& ca_file, const TransferLimits& limits) {
  TransferLimits bounded = limits;
  if (bounded.deadline_seconds <= 0) bounded.deadline_seconds = 60;  // a small body never takes longer
  if (!configure(h, r.url, ca_file, bounded, r.error_buffer)) return false;
  r.ctx.max = limits.max_body_bytes;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_text);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &r.ctx);
  return true;
}

Result<HttpText> finish_text(CURL* h, CURLcode code, TextRequest& r) {
  if (r.ctx.too_long) return Error{fmt::format("the answer from {} is longer than {} bytes", r.url, r.ctx.max)};
  if (code != CURLE_OK) return Error{describe(code, r.error_buffer)};
  HttpText result;
  result.status = response_code(h);
  result.body = std::move(r.ctx.body);
  return result;
}

bool prepare_download(CURL* h, DownloadContext& ctx, const std::string& ca_file, const TransferLimits& limits,
                      char* error_buffer) {
  if (!configure(h, *ctx.url, ca_file, limits, error_buffer)) return false;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, stream_block);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &ctx);
  // The floor is watched here instead of by libcurl (see FloorWatch).
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 0L);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, watch_progress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &ctx);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  return true;
}

Result<void> finish_download(CURLcode code, DownloadContext& ctx, const char* error_buffer) {
  if (!ctx.failure) return ctx.failure;
  if (code != CURLE_OK) return Error{describe(code, error_buffer)};
  if (!ctx.started) return start_response(ctx);  // an empty body
  return {};
}

bool is_success(const Result<HttpText>& r) { return r && r->status >= 200 && r->status <= 299; }

}  // namespace

Result<HttpText> fetch_text(const std::string& url, const std::string& ca_file, const TransferLimits& limits) {
  CurlHandle h = new_handle();
  TextRequest r;
  r.url = url;
  if (!prepare_text(h.get(), r, ca_file, limits)) return Error{"could not create an HTTP client"};
  return finish_text(h.get(), curl_easy_perform(h.get()), r);
}

Result<void> download(const std::string& url, const std::string& ca_file, const DownloadHandlers& handlers,
                      const TransferLimits& limits) {
  CurlHandle h = new_handle();
  char error_buffer[CURL_ERROR_SIZE];
  DownloadContext ctx{h.get(), &url, &handlers, FloorWatch(limits)};
  if (!prepare_download(h.get(), ctx, ca_file, limits, error_buffer)) return Error{"could not create an HTTP client"};
  return finish_download(curl_easy_perform(h.get()), ctx, error_buffer);
}

TextAndDownload fetch_text_during_download(const std::string& text_url, const TransferLimits& text_limits,
                                           const std::string& url, const std::string& ca_file,
                                           const DownloadHandlers& handlers, const TransferLimits& limits) {
  TextAndDownload out{Error{"could not create an HTTP client"}, Error{"could not create an HTTP client"}};
  CurlHandle text = new_handle(), body = new_handle();
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
  TextRequest r;
  r.url = text_url;
  char error_buffer[CURL_ERROR_SIZE];
  DownloadContext ctx{body.get(), &url, &handlers, FloorWatch(limits)};
  if (!multi || !prepare_text(text.get(), r, ca_file, text_limits) ||
      !prepare_download(body.get(), ctx, ca_file, limits, error_buffer))
    return out;
  curl_multi_add_handle(multi.get(), text.get());
  curl_multi_add_handle(multi.get(), body.get());
  bool text_done = false, body_done = false;
  while (!text_done || !body_done) {
    int running = 0;
    if (curl_multi_perform(multi.get(), &running) != CURLM_OK) break;
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi.get(), &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      if (m->easy_handle == text.get()) {
        text_done = true;
        out.text = finish_text(text.get(), m->data.result, r);
      } else {
        body_done = true;
        out.download = finish_download(m->data.result, ctx, error_buffer);
      }
    }
    // Without the text the body is of no use: a failed fetch stops the download.
    if (text_done && !body_done && !is_success(out.text)) {
      out.download = Error{fmt::format("stopped: {} could not be fetched", text_url)};
      break;
    }
    if (running > 0) curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
  }
  curl_multi_remove_handle(multi.get(), text.get());
  curl_multi_remove_handle(multi.get(), body.get());
  return out;
}

}  // namespace zk
