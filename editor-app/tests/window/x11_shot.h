#pragma once
// The pixels of a window as the test run's X server holds them, and keeping them as PNG files to look at.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace x11shot {

struct Rgb {
  int r, g, b;
};

struct Shot {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
  Rgb color(int x, int y) const {
    const uint8_t* p = at(x, y);
    return {p[0], p[1], p[2]};
  }
  // Each channel within tol of the grey v.
  bool grey(int x, int y, int v, int tol = 1) const {
    const Rgb p = color(x, y);
    return std::abs(p.r - v) <= tol && std::abs(p.g - v) <= tol && std::abs(p.b - v) <= tol;
  }
};

// None while the window is not viewable.
inline std::optional<Shot> capture_x11(::Display* d, ::Window w) {
  XSync(d, False);
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable) return std::nullopt;
  XImage* img = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!img) return std::nullopt;
  Shot s;
  s.width = a.width;
  s.height = a.height;
  s.rgb.resize(static_cast<size_t>(a.width) * a.height * 3);
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      const unsigned long px = XGetPixel(img, x, y);
      uint8_t* p = &s.rgb[(static_cast<size_t>(y) * a.width + x) * 3];
      p[0] = static_cast<uint8_t>((px & img->red_mask) >> __builtin_ctzl(img->red_mask));
      p[1] = static_cast<uint8_t>((px & img->green_mask) >> __builtin_ctzl(img->green_mask));
      p[2] = static_cast<uint8_t>((px & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
    }
  XDestroyImage(img);
  return s;
}

inline bool save_png(const Shot& s, const std::filesystem::path& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, s.width, s.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < s.height; ++y) png_write_row(png, const_cast<uint8_t*>(s.at(0, y)));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

// A connection to the test run's X server, for tests that watch the program's own window from outside.
class Connection {
 public:
  Connection() : d_(open_display()) {
    // Windows come and go under the test (a failed first renderer destroys its window): errors about a window
    // that is gone are expected, never fatal.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ~Connection() {
    if (d_) XCloseDisplay(d_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ::Display* get() const { return d_; }

  // The display, tried again for a while: an X server started without -noreset resets itself when its last client
  // leaves (the program of the test before and its watcher), and refuses connections meanwhile.
  static ::Display* open_display() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ::Display* d = XOpenDisplay(nullptr);
    while (!d && std::getenv("DISPLAY") && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      d = XOpenDisplay(nullptr);
    }
    return d;
  }

  // The top-level window of a process, by its _NET_WM_PID.
  std::optional<::Window> window_of(pid_t pid) const {
    Atom pid_atom = XInternAtom(d_, "_NET_WM_PID", True);
    if (pid_atom == None) return std::nullopt;
    ::Window root, parent, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d_, DefaultRootWindow(d_), &root, &parent, &children, &n)) return std::nullopt;
    std::optional<::Window> found;
    for (unsigned i = 0; i < n && !found; ++i) {
      Atom type;
      int format;
      unsigned long items, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(d_, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                             &data) == Success && data) {
        if (items == 1 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid) found = children[i];
        XFree(data);
      }
    }
    if (children) XFree(children);
    return found;
  }

  std::optional<Shot> capture(::Window w) const { return capture_x11(d_, w); }

 protected:
  ::Display* d_;
};

}  // namespace x11shot
