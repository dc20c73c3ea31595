/*
 * Launches Xvfb and hands it out only after a real connection has succeeded. One deadline covers
 * both waits, first for the display number, then for the connection. On failure the local
 * unique_ptr destroys the half-started object together with its process.
 */
#include "support/x11/xvfb.h"

#include <X11/Xlib.h>

#include <thread>

namespace zk::e2e {

std::unique_ptr<Xvfb> Xvfb::start(std::string& error, std::chrono::milliseconds limit, const std::string& screen) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_ptr<Xvfb> x(new Xvfb());
  // -displayfd 1: the server picks a free display and writes its number to stdout
  // once it listens, so parallel tests never race for a number.
  x->process_ =
      Process::start({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"});
  if (!x->process_.running()) {
    error = "Xvfb did not start (is the xvfb package installed?)";
    return nullptr;
  }
  while (x->display_.empty()) {
    std::string out = x->process_.stdout_text();
    auto nl = out.find('\n');
    // Waiting for the newline keeps a partly written number from being used: "12\n" becomes ":12".
    if (nl != std::string::npos) x->display_ = ":" + out.substr(0, nl);
    else if (!x->process_.running() || std::chrono::steady_clock::now() >= deadline) {
      error = "Xvfb gave no display number: " + x->process_.stderr_text();
      return nullptr;
    } else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (;;) {
    if (Display* d = XOpenDisplay(x->display_.c_str())) {
      // This probe may be the only client, and its leaving would normally reset the server;
      // -noreset prevents that.
      XCloseDisplay(d);
      return x;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      error = "Xvfb on " + x->display_ + " accepts no connection";
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace zk::e2e
