// A real HTTPS update server on 127.0.0.1 for tests, serving the version text
// and the archive under a certificate from a CA made at test time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/https/test_pki.h"

namespace httplib {
class SSLServer;
}

namespace zk::test {

// How the archive is sent.
enum class ArchiveMode {
  with_length,       // Content-Length announced
  without_length,    // chunked, no length
  cut_midway,        // length announced, connection closed after half the bytes
  trickle,           // one byte every 200 ms, no length
  redirect_to_http,  // 302 to the same path over plain http
  bursts,            // no length; set_bursts() says how much and how often
};

// A server that sends in bursts with silences between: `count` bursts of
// `bytes`, the first at once and each later one after `period`, then the
// connection is dropped.
struct Bursts {
  size_t bytes = 0;
  std::chrono::milliseconds period{0};
  int count = 0;
};

struct ServedResponse {
  int status = 200;
  std::string body;
};

class HttpsTestServer {
 public:
  // Serves with a certificate signed by `ca`.
  explicit HttpsTestServer(const KeyAndCert& ca, ServerCertKind kind = ServerCertKind::valid);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  // Set before the first request.
  void set_version(ServedResponse r) { version_ = std::move(r); }
  void set_archive(ServedResponse r, ArchiveMode mode = ArchiveMode::with_length) {
    archive_ = std::move(r);
    mode_ = mode;
  }
  void set_bursts(Bursts b) { bursts_ = b; }
  // The archive's signature (404 until set).
  void set_signature(ServedResponse r) { signature_ = std::move(r); }
  // The archive stops after its first block until open_gate() (or 10 s pass).
  void hold_archive_after_first_block() { gated_ = true; }
  void open_gate();
  // Waits until a held archive download has sent its first block.
  bool wait_until_held(std::chrono::milliseconds timeout);

  std::string base_url() const;
  // Paths of the requests served so far, in arrival order.
  std::vector<std::string> request_log() const;

 private:
  void log_request(const std::string& path);
  bool wait_for_gate();

  KeyAndCert cert_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
  ServedResponse version_{200, "1.0\n"};
  ServedResponse archive_{404, "no archive"};
  ServedResponse signature_{404, "no signature"};
  ArchiveMode mode_ = ArchiveMode::with_length;
  Bursts bursts_;
  bool gated_ = false;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool gate_open_ = false;
  bool held_ = false;
  std::vector<std::string> log_;
};

}  // namespace zk::test
