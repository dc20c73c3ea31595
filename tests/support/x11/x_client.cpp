/*
 * Drives and inspects another program's windows over a separate X connection, with Xlib for
 * queries and XTest for input. Callers normally get a window id from the polling search and pass
 * it to the other methods; pointer moves and captures first turn that window into root
 * coordinates. Input methods end in XSync, so the server has processed the events before they
 * return. Protocol errors are swallowed, so a vanished window shows up as an empty result.
 */
#include "support/x11/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <thread>
#include <vector>

namespace zk::e2e {

namespace {

// Depth-first walk that appends each child before its own descendants; `w` itself is not added. A
// window that disappears during the walk fails its query and contributes nothing further.
void collect(Display* d, Window w, std::vector<Window>& out) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &n)) return;
  for (unsigned int i = 0; i < n; ++i) {
    out.push_back(children[i]);
    collect(d, children[i], out);
  }
  if (children) XFree(children);
}

// Xlib's default handler ends the process on any protocol error; a test would rather
// see the failed call's empty result (a window that went away, say).
int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

// The error handler is global to the process, so it also covers any other Xlib connection opened
// there.
XClient::XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  XSetErrorHandler(ignore_x_errors);
}

XClient::~XClient() {
  if (display_) XCloseDisplay(display_);
}

std::string XClient::title(XWindow w) {
  // _NET_WM_NAME (UTF-8) first, as SDL sets both; WM_NAME otherwise.
  Atom net_wm_name = XInternAtom(display_, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string out;
  // The length counts 32-bit units, so at most 4096 bytes of title are read.
  if (XGetWindowProperty(display_, w, net_wm_name, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    out.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
    if (!out.empty()) return out;
  }
  char* name = nullptr;
  if (XFetchName(display_, w, &name) && name) {
    out = name;
    XFree(name);
  }
  return out;
}

// Scans before looking at the clock, so even a zero limit gets one full pass. Without a connection
// it returns nullopt at once.
std::optional<XWindow> XClient::wait_for_window(const std::string& prefix, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (display_) {
    std::vector<Window> all;
    collect(display_, DefaultRootWindow(display_), all);
    for (Window w : all) {
      XWindowAttributes attrs;
      // IsViewable also requires every ancestor to be mapped, so a created but still hidden window
      // is passed over until a later scan.
      if (!XGetWindowAttributes(display_, w, &attrs) || attrs.map_state != IsViewable) continue;
      if (title(w).rfind(prefix, 0) == 0) return w;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return std::nullopt;
}

WindowGeometry XClient::geometry(XWindow w) {
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(display_, w, &attrs)) return {};
  int rx = 0, ry = 0;
  Window child = 0;
  // The attributes give a position relative to the parent window, so the window's own origin is
  // translated to the root instead.
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &rx, &ry, &child);
  return {rx, ry, attrs.width, attrs.height};
}

SizeHints XClient::size_hints(XWindow w) {
  SizeHints out;
  XSizeHints* hints = XAllocSizeHints();
  long supplied = 0;
  if (hints && XGetWMNormalHints(display_, w, hints, &supplied)) {
    // The flags tell which fields the program really set; an unset limit stays nullopt rather than
    // reading as 0 by 0.
    if (hints->flags & PMinSize) out.min_size = std::make_pair(hints->min_width, hints->min_height);
    if (hints->flags & PMaxSize) out.max_size = std::make_pair(hints->max_width, hints->max_height);
  }
  if (hints) XFree(hints);
  return out;
}

void XClient::focus(XWindow w) {
  XSetInputFocus(display_, w, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

void XClient::key_down(unsigned long keysym) {
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), True, CurrentTime);
  XSync(display_, False);
}

void XClient::key_up(unsigned long keysym) {
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), False, CurrentTime);
  XSync(display_, False);
}

void XClient::keys_at_once(const std::vector<std::pair<unsigned long, bool>>& events) {
  for (const auto& [keysym, down] : events)
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), down ? True : False, CurrentTime);
  XSync(display_, False);
}

void XClient::click_at_once(unsigned int b) {
  XTestFakeButtonEvent(display_, b, True, CurrentTime);
  XTestFakeButtonEvent(display_, b, False, CurrentTime);
  XSync(display_, False);
}

void XClient::move_pointer(XWindow w, int x, int y) {
  WindowGeometry g = geometry(w);
  // XTest takes screen positions: with the window at (300, 50), the point (100, 200) is sent as
  // (400, 250).
  XTestFakeMotionEvent(display_, DefaultScreen(display_), g.x + x, g.y + y, CurrentTime);
  XSync(display_, False);
}

void XClient::button(unsigned int b, bool down) {
  XTestFakeButtonEvent(display_, b, down ? True : False, CurrentTime);
  XSync(display_, False);
}

void XClient::request_close(XWindow w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the message to the client that created the
  // window, whatever events it selected.
  XSendEvent(display_, w, False, NoEventMask, &ev);
  XSync(display_, False);
}

Screenshot XClient::capture(XWindow w) {
  Screenshot shot;
  WindowGeometry g = geometry(w);
  if (g.width <= 0 || g.height <= 0) return shot;
  // From the root window: what is on screen, whatever draws into the window.
  XImage* img = XGetImage(display_, DefaultRootWindow(display_), g.x, g.y, unsigned(g.width), unsigned(g.height),
                          AllPlanes, ZPixmap);
  // The server refuses a rectangle that reaches past the root window, so a window partly off
  // screen gives an empty capture.
  if (!img) return shot;
  shot.width = g.width;
  shot.height = g.height;
  shot.pixels.resize(size_t(g.width) * size_t(g.height));
  // Shifts the mask down to bit 0, then scales the value to 0..255. For mask 0xF800 the shift is
  // 11 and the mask becomes 31, so a value of 16 gives 16 * 255 / 31 = 131. A zero mask yields 0,
  // with the divisor 1 avoiding division by zero.
  auto channel = [](unsigned long pixel, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return static_cast<uint8_t>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
  };
  for (int y = 0; y < g.height; ++y)
    for (int x = 0; x < g.width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      shot.pixels[size_t(y) * size_t(g.width) + size_t(x)] = {channel(p, img->red_mask), channel(p, img->green_mask),
                                                              channel(p, img->blue_mask)};
    }
  XDestroyImage(img);
  return shot;
}

}  // namespace zk::e2e
