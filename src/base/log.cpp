#include "base/log.h"
#include "base/log_capture.h"

#include <fmt/format.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>

namespace zk::log {
namespace {

std::atomic<Capture*> g_capture{nullptr};

// Never destroyed: detached threads (socket, update) may still log while the
// process runs its exit handlers. Kept out of spdlog's registry too, whose
// static teardown at exit would otherwise free what whichever thread logged
// first put there, with no lock between them.
spdlog::logger& logger() {
  static auto* l = [] {
    auto* lg = new spdlog::logger("zarnok", std::make_shared<spdlog::sinks::stderr_color_sink_mt>());
    lg->set_pattern("%^%l%$ %v");
    lg->flush_on(spdlog::level::info);
    return lg;
  }();
  return *l;
}

}  // namespace

void write(Level level, std::string_view message) {
  switch (level) {
    case Level::info: logger().info("{}", message); break;
    case Level::warn: logger().warn("{}", message); break;
    case Level::error: logger().error("{}", message); break;
  }
  if (Capture* cap = g_capture.load()) {
    std::lock_guard lock(cap->mutex_);
    cap->lines_.push_back({level, std::string(message)});
  }
}

void vlog(Level level, fmt::string_view f, fmt::format_args args) {
  fmt::memory_buffer line;
  fmt::vformat_to(fmt::appender(line), f, args);
  write(level, std::string_view(line.data(), line.size()));
}

Capture::Capture() { g_capture.store(this); }
Capture::~Capture() { g_capture.store(nullptr); }

std::vector<Line> Capture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> Capture::texts(Level level) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& l : lines_)
    if (l.level == level) out.push_back(l.text);
  return out;
}

size_t Capture::count(Level level) const { return texts(level).size(); }

void Capture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace zk::log
