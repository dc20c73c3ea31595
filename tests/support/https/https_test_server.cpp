/*
 * Runs an HTTPS server on its own thread, with handlers that answer from the stored version,
 * archive and signature responses. The constructor registers the routes, binds a port, starts the
 * accept loop and returns once it runs. The archive handler picks a content provider by mode, and
 * the server calls that provider repeatedly with the offset reached so far. mutex_ guards the
 * request log and both gate flags; the responses, the mode and gated_ are read without it.
 */
#include "support/https/https_test_server.h"

#include <httplib.h>

#include <csignal>
#include <stdexcept>

namespace zk::test {

namespace {
constexpr size_t block = 4096;
}

HttpsTestServer::HttpsTestServer(const KeyAndCert& ca, ServerCertKind kind) : cert_(make_server_cert(ca, kind)) {
  // A client that aborts mid-body must not kill the test process with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  server_ = std::make_unique<httplib::SSLServer>(cert_.cert.get(), cert_.key.get());
  if (!server_->is_valid()) throw std::runtime_error("test HTTPS server is not valid");
  // An idle kept-alive connection ends after one second, which bounds how long it can occupy a
  // worker thread.
  server_->set_keep_alive_timeout(1);
  // As update servers do (nginx's tcp_nodelay is on by default): with Nagle's
  // algorithm a small answer written as headers then body waited for the
  // client's delayed ACK, 40 ms on every version and signature request.
  server_->set_tcp_nodelay(true);

  server_->Get("/releases/latest/version", [this](const httplib::Request& req, httplib::Response& res) {
    log_request(req.path);
    res.status = version_.status;
    res.set_content(version_.body, "text/plain");
  });
  // The same archive under each flavour's name; the request log tells which was asked for.
  const auto serve_archive = [this](const httplib::Request& req, httplib::Response& res) {
    log_request(req.path);
    res.status = archive_.status;
    // Any status but 200 bypasses the mode, so an error answer is sent whole and at once.
    if (archive_.status != 200) {
      res.set_content(archive_.body, "text/html");
      return;
    }
    // The providers run after this handler has returned, so they hold a pointer to the member's
    // body and nothing from this stack frame.
    const std::string* body = &archive_.body;
    if (mode_ == ArchiveMode::redirect_to_http) {
      res.set_redirect("http://127.0.0.1:" + std::to_string(port_) + req.path);
      return;
    }
    if (mode_ == ArchiveMode::trickle) {
      // At one byte per 200 ms, the limit of 300 bytes ends a trickled download after about 60
      // seconds.
      res.set_chunked_content_provider("application/gzip", [body](size_t offset, httplib::DataSink& sink) {
        // Bounded, so a client that never gives up still ends the test.
        if (offset >= body->size() || offset >= 300) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return sink.write(body->data() + offset, 1);
      });
      return;
    }
    if (mode_ == ArchiveMode::bursts) {
      res.set_chunked_content_provider("application/gzip", [this, body](size_t offset, httplib::DataSink& sink) {
        // The bursts already sent follow from the offset, so no counter is kept. With bursts of
        // 1000 bytes, a count of 3 and a body of 5000, the calls at offsets 0, 1000 and 2000 send,
        // and the one at 3000 drops the connection.
        const size_t sent_bursts = bursts_.bytes ? offset / bursts_.bytes : 0;
        if (sent_bursts >= size_t(bursts_.count) || offset >= body->size()) return false;  // drops the connection
        if (offset > 0) std::this_thread::sleep_for(bursts_.period);
        return sink.write(body->data() + offset, std::min(bursts_.bytes, body->size() - offset));
      });
      return;
    }
    if (mode_ == ArchiveMode::without_length) {
      res.set_chunked_content_provider("application/gzip", [this, body](size_t offset, httplib::DataSink& sink) {
        if (offset >= body->size()) {
          sink.done();
          return true;
        }
        // The first block, at offset 0, passes without waiting. A gate that stays shut until the
        // timeout ends the transfer as a dropped connection.
        if (offset > 0 && !wait_for_gate()) return false;
        size_t n = std::min(block, body->size() - offset);
        return sink.write(body->data() + offset, n);
      });
      return;
    }
    // The announced length stays the full size even when the body is cut. For 10000 bytes,
    // cut_midway sends 4096 and then 904, and the call at offset 5000 drops the connection.
    const size_t stop_at = mode_ == ArchiveMode::cut_midway ? body->size() / 2 : body->size();
    res.set_content_provider(body->size(), "application/gzip",
                             [this, body, stop_at](size_t offset, size_t length, httplib::DataSink& sink) {
                               if (offset >= stop_at) return false;  // drops the connection
                               if (offset > 0 && !wait_for_gate()) return false;
                               size_t n = std::min({block, length, stop_at - offset});
                               return sink.write(body->data() + offset, n);
                             });
  };
  const auto serve_signature = [this](const httplib::Request& req, httplib::Response& res) {
    log_request(req.path);
    res.status = signature_.status;
    res.set_content(signature_.body, "application/octet-stream");
  };
  for (const char* name : {"macos.tar.gz", "linux-x86_64.tar.gz"}) {
    server_->Get(std::string("/releases/latest/") + name, serve_archive);
    server_->Get(std::string("/releases/latest/") + name + ".sig", serve_signature);
  }

  // Binding before the thread starts settles port_, which base_url() and the redirect then read
  // without a lock.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test HTTPS server cannot bind");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so wait for it (bounded).
  for (int i = 0; i < 1000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!server_->is_running()) throw std::runtime_error("test HTTPS server did not start");
}

HttpsTestServer::~HttpsTestServer() {
  // Must come before the join: a provider still waiting at the gate would otherwise keep its
  // worker, and so the shutdown, waiting for up to 10 seconds.
  open_gate();
  server_->stop();
  thread_.join();
}

std::string HttpsTestServer::base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }

void HttpsTestServer::log_request(const std::string& path) {
  std::lock_guard lock(mutex_);
  log_.push_back(path);
}

// Returns a copy, since handlers may append while the caller reads.
std::vector<std::string> HttpsTestServer::request_log() const {
  std::lock_guard lock(mutex_);
  return log_;
}

// The flag changes under the mutex so that a waiter between its check and its sleep cannot miss
// the notification. Nothing shuts the gate again.
void HttpsTestServer::open_gate() {
  {
    std::lock_guard lock(mutex_);
    gate_open_ = true;
  }
  cv_.notify_all();
}

// Called by the providers from their second block on, so setting held_ also tells
// wait_until_held() that the first block was written. Both waits share cv_, hence notify_all().
bool HttpsTestServer::wait_for_gate() {
  if (!gated_) return true;
  std::unique_lock lock(mutex_);
  held_ = true;
  cv_.notify_all();
  return cv_.wait_for(lock, std::chrono::seconds(10), [this] { return gate_open_; });
}

// Returns false on timeout. held_ is never reset, so later calls return true at once; without a
// gated archive it is never set.
bool HttpsTestServer::wait_until_held(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return held_; });
}

}  // namespace zk::test
