/*
 * Runs an HTTP server on a thread of its own and answers from a few strings and lists kept in
 * memory. Each GET, POST, PUT or PATCH, whatever its path, goes through handle(), which records
 * the call, then lets the mode hold or refuse it, and after that matches method and path and
 * changes the state. Server threads and the test's thread share that state under mutex_, so the
 * readers hand back copies. released_ wakes held calls when the mode changes or the destructor
 * runs.
 */
#include "support/fleet/sdk_stand_in.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <regex>

namespace zk::test {
namespace {

// The one string field `key` of a small JSON body, as the gateway's bodies carry them.
std::optional<std::string> field(const std::string& body, const std::string& key) {
  // The value is what stands between the quotes, escapes left as sent. {"capacity":"16"} gives 16,
  // while {"capacity":16} gives nothing, since a bare number has no quotes to match.
  const std::regex re("\"" + key + "\"\\s*:\\s*\"((?:[^\"\\\\]|\\\\.)*)\"");
  std::smatch m;
  if (!std::regex_search(body, m, re)) return std::nullopt;
  return m[1].str();
}

std::string json_quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// Binds before the thread starts, so a port that cannot be had shows as a null return and port_ is
// settled before the caller sees the object. The lambdas keep a bare pointer, which stays good
// because moving the unique_ptr does not move the object.
std::unique_ptr<SdkStandIn> SdkStandIn::start(uint16_t port) {
  std::unique_ptr<SdkStandIn> s(new SdkStandIn());
  s->server_ = std::make_unique<httplib::Server>();
  auto handler = [raw = s.get()](const httplib::Request& req, httplib::Response& res) {
    int status = 200;
    std::string answer;
    raw->handle(req.method, req.path, req.body, status, answer);
    res.status = status;
    res.set_content(answer, "application/json");
  };
  s->server_->Get(".*", handler);
  s->server_->Post(".*", handler);
  s->server_->Put(".*", handler);
  s->server_->Patch(".*", handler);
  if (port == 0) {
    const int bound = s->server_->bind_to_any_port("127.0.0.1");
    if (bound <= 0) return nullptr;
    s->port_ = uint16_t(bound);
  } else {
    if (!s->server_->bind_to_port("127.0.0.1", port)) return nullptr;
    s->port_ = port;
  }
  // The loop after this holds the caller back until the server runs, so the destructor's stop()
  // finds a running one.
  s->thread_ = std::thread([raw = s.get()] { raw->server_->listen_after_bind(); });
  while (!s->server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return s;
}

// stopping_ is set and announced before stop(), because a call held in Mode::hang occupies a
// server thread and the join would wait on it for ever. After a failed bind there is no thread to
// join.
SdkStandIn::~SdkStandIn() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void SdkStandIn::handle(const std::string& method, const std::string& path, const std::string& body, int& status,
                        std::string& answer) {
  std::unique_lock lock(mutex_);
  // Recorded ahead of the mode check, so count() sees refused and held calls too.
  calls_.push_back({method, path, body, std::chrono::steady_clock::now()});
  if (mode_ == Mode::hang) {
    // Held until the mode changes or the stand-in stops: a gateway that never answers.
    released_.wait(lock, [&] { return stopping_ || mode_ != Mode::hang; });
    // The wait gave up the mutex, so other calls went on meanwhile. A released call ends here with
    // 503 even when the new mode is answer, and changes no state.
    status = 503;
    return;
  }
  if (mode_ == Mode::refuse) {
    status = 500;
    answer = R"({"error":"stand-in refuses"})";
    return;
  }
  const std::string players_path = "/v1beta1/lists/players";
  if (method == "POST" && (path == "/ready" || path == "/health" || path == "/shutdown" || path == "/allocate")) {
    // /health changes nothing beyond the record. The others set the state whatever it was before.
    if (path == "/ready") state_ = "Ready";
    if (path == "/shutdown") state_ = "Shutdown";
    if (path == "/allocate") state_ = "Allocated";
    answer = "{}";
  } else if (method == "GET" && path == "/gameserver") {
    answer = R"({"object_meta":{"name":"local","namespace":"default","labels":{"islocal":"true"}},)"
             R"("status":{"state":)" +
             json_quoted(state_) + R"(,"address":"127.0.0.1","ports":[{"name":"default","port":7777}]}})";
  } else if (method == "PUT" && path == "/metadata/label") {
    auto k = field(body, "key"), v = field(body, "value");
    if (!k || !v) {
      status = 400;
      return;
    }
    // Appended, not replaced: a key put twice stands twice in labels(), in order.
    labels_.emplace_back(*k, *v);
    answer = "{}";
  } else if (method == "PATCH" && path == players_path) {
    auto c = field(body, "capacity");
    if (!c) {
      status = 400;
      return;
    }
    capacity_ = *c;
    answer = R"({"name":"players","capacity":)" + json_quoted(capacity_) + "}";
  } else if (method == "POST" && (path == players_path + ":addValue" || path == players_path + ":removeValue")) {
    auto v = field(body, "value");
    if (!v) {
      status = 400;
      return;
    }
    const bool add = path.ends_with(":addValue");
    // One comparison covers both refusals: adding a value that is present is true == true, so 409;
    // removing an absent one is false == false, so 404.
    auto at = std::find(players_.begin(), players_.end(), *v);
    // As the SDK: adding a value twice or removing one not there is refused.
    if (add == (at != players_.end())) {
      status = add ? 409 : 404;
      return;
    }
    if (add) players_.push_back(*v);
    else players_.erase(at);
    answer = R"({"name":"players"})";
  } else {
    status = 404;
  }
}

// Setting hang again releases nobody, as the wait checks the mode itself.
void SdkStandIn::set_mode(Mode mode) {
  {
    std::lock_guard lock(mutex_);
    mode_ = mode;
  }
  released_.notify_all();
}

void SdkStandIn::set_state(std::string state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

std::string SdkStandIn::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::vector<SdkStandIn::Call> SdkStandIn::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

size_t SdkStandIn::count(const std::string& method, const std::string& path) const {
  std::lock_guard lock(mutex_);
  return size_t(
      std::count_if(calls_.begin(), calls_.end(), [&](const Call& c) { return c.method == method && c.path == path; }));
}

std::vector<std::string> SdkStandIn::players() const {
  std::lock_guard lock(mutex_);
  return players_;
}

std::vector<std::pair<std::string, std::string>> SdkStandIn::labels() const {
  std::lock_guard lock(mutex_);
  return labels_;
}

std::string SdkStandIn::capacity() const {
  std::lock_guard lock(mutex_);
  return capacity_;
}

// `done` runs without mutex_ held, so it may call count(), players() and the like, which lock it.
// It is tried at least once, even with a limit of zero.
bool SdkStandIn::wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) const {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The zeroed sin_port lets the system pick the port, and getsockname() reads it back. The caller
// owns the returned fd; on failure the result is -1 and `port` is left as it was.
int reserve_refusing_port(uint16_t& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace zk::test
