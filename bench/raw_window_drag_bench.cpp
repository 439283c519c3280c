// The raw panel's Exposure slider dragged by the X server's pointer in the program itself, on a 24 MP
// (6000 x 4000) DNG, as a user sees it: the kestrava binary runs under an X server of its own (Xvfb, 1600 x 1000),
// the pointer is moved by XTest at a hand's pace, and the canvas is read from the screen every few milliseconds
// (XShm); each change of its pixels is a frame the user saw. At fit zoom and at 100 %, on Vulkan and on OpenGL:
//   - a drag of two seconds at about 100 points a second: new frames a second while the pointer moves, the
//     longest gap between two, and how far each frame is behind the pointer (`lag`: from the moment the pointer
//     was where the frame's exposure is to the frame; the exposure of a frame is read from its brightness against
//     a scale of settled frames measured first);
//   - a flick of half a second: the frames on the way that show neither the start nor the end;
//   - after the release: the first frame of the last value (`release_shown_ms`) and the screen still for good
//     (`release_still_ms`).
// The program and its X server run on RAW_WINDOW_DRAG_CORES processors (4 unless set) beside as many busy threads
// as RAW_WINDOW_DRAG_LOAD asks (4 unless set), on the same processors; the machine's load is printed.
// RAW_WINDOW_DRAG_PROGRAM names another build of the program to drive instead of the one built beside this;
// RAW_WINDOW_DRAG_KEEP keeps the run's folder: the screens (the view after the drag's release among them, to
// compare builds), the program's log and the drag's timeline.
// `xvfb-run` is not needed: run `build/bench/bench_raw_window_drag_bench`.
#include <benchmark/benchmark.h>

// Before the X headers, whose macros (None, Status) the document's headers would meet.
#include "bench_photo.h"
#include "raw_frame_measures.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

int env_int(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atoi(v) : fallback;
}

// The processors the run keeps to, and busy threads beside it on the same ones: what a 4-processor machine
// with a load of 4 beside the program gives it.
class Machine {
 public:
  Machine(int cores, int load) {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int have = static_cast<int>(std::thread::hardware_concurrency());
    for (int i = 0; i < std::min(cores, have); ++i) CPU_SET(i, &set);
    // The process and what it starts (the X server, the program) stay on these.
    if (cores > 0) sched_setaffinity(0, sizeof set, &set);
    for (int i = 0; i < load; ++i)
      busy_.emplace_back([this] {
        volatile double x = 1;
        while (!stop_.load(std::memory_order_relaxed))
          for (int k = 0; k < 100000; ++k) x = x * 1.0000001 + 1e-9;
      });
  }
  ~Machine() {
    stop_ = true;
    for (std::thread& t : busy_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> busy_;
};

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env_text, const fs::path& err) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> a = args, e = env_text;
  std::vector<char*> argv, envp;
  for (std::string& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : e) envp.push_back(s.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Asked to end first, so that an X server takes its lock file and socket with it: killed outright it leaves
// them, and after sixty runs no display from :140 is free.
void end_process(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  const auto end = Clock::now() + std::chrono::seconds(3);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() >= end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid = -1;
}

std::string read_text(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// An X server of the run's own, on the first free display from :140.
class XServer {
 public:
  XServer(int width, int height, const fs::path& dir) {
    for (int n = 140; n < 200 && !display_; ++n) {
      if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
        continue;
      name_ = ":" + std::to_string(n);
      pid_ = spawn({"/usr/bin/Xvfb", name_, "-screen", "0", std::to_string(width) + "x" + std::to_string(height) + "x24",
                    "-nolisten", "tcp", "-noreset"},
                   {}, dir / "xvfb.txt");
      const auto end = Clock::now() + std::chrono::seconds(10);
      while (!display_ && Clock::now() < end && pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        display_ = XOpenDisplay(name_.c_str());
      }
      if (!display_) end_process(pid_);
    }
  }
  ~XServer() {
    if (display_) XCloseDisplay(display_);
    end_process(pid_);
  }
  ::Display* display() const { return display_; }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
  pid_t pid_ = -1;
  ::Display* display_ = nullptr;
};

// A rectangle of the root window read through shared memory.
class ScreenReader {
 public:
  ScreenReader(const std::string& display, int x, int y, int w, int h) : x_(x), y_(y) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_ || !XShmQueryExtension(d_)) return;
    const int screen = DefaultScreen(d_);
    img_ = XShmCreateImage(d_, DefaultVisual(d_, screen), DefaultDepth(d_, screen), ZPixmap, nullptr, &info_, w, h);
    if (!img_) return;
    info_.shmid = shmget(IPC_PRIVATE, size_t(img_->bytes_per_line) * h, IPC_CREAT | 0600);
    info_.shmaddr = img_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
    info_.readOnly = False;
    ok_ = XShmAttach(d_, &info_);
    XSync(d_, False);
    shmctl(info_.shmid, IPC_RMID, nullptr);
  }
  ~ScreenReader() {
    if (ok_) XShmDetach(d_, &info_);
    if (img_) {
      img_->data = nullptr;
      XDestroyImage(img_);
      shmdt(info_.shmaddr);
    }
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return ok_; }
  // The rectangle now, as 0xRRGGBB words, rows top first.
  bool read(std::vector<uint32_t>& out) {
    if (!ok_ || !XShmGetImage(d_, DefaultRootWindow(d_), img_, x_, y_, AllPlanes)) return false;
    out.resize(size_t(img_->width) * img_->height);
    for (int y = 0; y < img_->height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(img_->data + size_t(y) * img_->bytes_per_line);
      std::copy(row, row + img_->width, out.begin() + size_t(y) * img_->width);
    }
    return true;
  }
  int width() const { return img_ ? img_->width : 0; }
  int height() const { return img_ ? img_->height : 0; }

 private:
  ::Display* d_ = nullptr;
  XImage* img_ = nullptr;
  XShmSegmentInfo info_{};
  bool ok_ = false;
  int x_, y_;
};

// The mean brightness (0..255) of a frame, every second pixel of every second row.
double brightness(const std::vector<uint32_t>& px, int w, int h) {
  double sum = 0;
  size_t n = 0;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      const uint32_t p = px[size_t(y) * w + x];
      sum += 0.2126 * ((p >> 16) & 255) + 0.7152 * ((p >> 8) & 255) + 0.0722 * (p & 255);
      ++n;
    }
  return n ? sum / double(n) : 0;
}

// How much warmer than blue a frame is (mean red less mean blue), what a Temperature drag changes.
double warmth(const std::vector<uint32_t>& px, int w, int h) {
  double sum = 0;
  size_t n = 0;
  for (int y = 0; y < h; y += 2)
    for (int x = 0; x < w; x += 2) {
      const uint32_t p = px[size_t(y) * w + x];
      sum += double((p >> 16) & 255) - double(p & 255);
      ++n;
    }
  return n ? sum / double(n) : 0;
}

using Measure = double (*)(const std::vector<uint32_t>&, int, int);

struct Seen {
  Clock::time_point at;
  double light = 0;  // the frame's measure: brightness, or warmth for a Temperature drag
};

// Reads the canvas every 4 ms on a thread of its own and keeps each frame that differs from the one before.
class FrameWatch {
 public:
  FrameWatch(const std::string& display, int x, int y, int w, int h, Measure measure)
      : reader_(display, x, y, w, h) {
    if (!reader_.ok()) return;
    thread_ = std::thread([this, measure] {
      std::vector<uint32_t> now, last;
      while (!stop_.load()) {
        const auto t = Clock::now();
        if (reader_.read(now) && now != last) {
          const double b = measure(now, reader_.width(), reader_.height());
          std::lock_guard lk(lock_);
          seen_.push_back({t, b});
          std::swap(now, last);
        }
        std::this_thread::sleep_until(t + std::chrono::milliseconds(4));
      }
    });
  }
  ~FrameWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return reader_.ok(); }
  std::vector<Seen> since(Clock::time_point t) const {
    std::lock_guard lk(lock_);
    std::vector<Seen> out;
    for (const Seen& s : seen_)
      if (s.at >= t) out.push_back(s);
    return out;
  }
  std::optional<Seen> last() const {
    std::lock_guard lk(lock_);
    return seen_.empty() ? std::nullopt : std::optional(seen_.back());
  }
  // Until the canvas changes after t (false when it has not by `limit`).
  bool change_after(Clock::time_point t, std::chrono::milliseconds limit) const {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      std::optional<Seen> l = last();
      if (l && l->at > t) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Until the canvas has not changed for `still`; the brightness then (none after `limit`).
  std::optional<double> settle(std::chrono::milliseconds still, std::chrono::milliseconds limit) const {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
      std::optional<Seen> l = last();
      if (l && Clock::now() - l->at >= still) return l->light;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  ScreenReader reader_;
  mutable std::mutex lock_;
  std::vector<Seen> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The pointer of the run's X server.
struct Pointer {
  ::Display* d;
  void move(int x, int y) const {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
  }
  void button(bool down) const {
    XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime);
    XFlush(d);
  }
  void key(KeySym k, KeySym modifier = 0) const {
    if (modifier) XTestFakeKeyEvent(d, XKeysymToKeycode(d, modifier), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
    if (modifier) XTestFakeKeyEvent(d, XKeysymToKeycode(d, modifier), False, CurrentTime);
    XFlush(d);
  }
};

// A pointer path: where it was when.
struct Place {
  Clock::time_point at;
  int x;
};

// Moves the held pointer from x0 to x1 at `speed` points a second in steps of 10 ms, logging each place.
void move_along(const Pointer& p, int y, int x0, int x1, double speed, std::vector<Place>& path) {
  const double seconds = std::abs(x1 - x0) / speed;
  const auto t0 = Clock::now();
  for (int i = 1;; ++i) {
    const auto at = t0 + std::chrono::milliseconds(10 * i);
    std::this_thread::sleep_until(at);
    const double f = std::min(1.0, 0.010 * i / seconds);
    const int x = static_cast<int>(std::lround(x0 + (x1 - x0) * f));
    p.move(x, y);
    path.push_back({Clock::now(), x});
    if (f >= 1.0) return;
  }
}

// The brightness scale: settled frames at pointer places along the slider, brightness rising with x.
struct Scale {
  std::vector<std::pair<int, double>> points;  // x, brightness
  // The pointer place whose frame has this brightness (linear between points), none outside the scale.
  std::optional<double> x_of(double b) const {
    for (size_t i = 1; i < points.size(); ++i) {
      const auto [xa, ba] = points[i - 1];
      const auto [xb, bb] = points[i];
      if ((b - ba) * (b - bb) <= 0 && ba != bb) return xa + (xb - xa) * (b - ba) / (bb - ba);
    }
    return std::nullopt;
  }
};

// The time at which the path was last at x before t (between two logged places), none when it was not.
std::optional<Clock::time_point> when_at(const std::vector<Place>& path, double x, Clock::time_point t) {
  for (size_t i = path.size(); i-- > 1;) {
    const Place& a = path[i - 1];
    const Place& b = path[i];
    if (a.at > t) continue;
    if ((x - a.x) * (x - b.x) <= 0) {
      const double f = a.x == b.x ? 0 : (x - a.x) / double(b.x - a.x);
      return a.at + std::chrono::duration_cast<Clock::duration>((b.at - a.at) * f);
    }
  }
  return std::nullopt;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * double(v.size() - 1) + 0.5))];
}

// A still screenshot of the root window as 0xRRGGBB words.
struct Screen {
  int width = 0, height = 0;
  std::vector<uint32_t> px;
  uint32_t at(int x, int y) const { return px[size_t(y) * width + x] & 0xFFFFFF; }
};

std::optional<Screen> grab(const std::string& display) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (!d) return std::nullopt;
  const int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
  XCloseDisplay(d);
  ScreenReader r(display, 0, 0, w, h);
  Screen s{w, h, {}};
  if (!r.read(s.px)) return std::nullopt;
  return s;
}

// The panel's colours: a slider's track and knob.
constexpr uint32_t TRACK = 0x3A3A3A, KNOB = 0xD0D0D0;

// The longest run of a colour on a row between x0 and x1: its first x and its length.
std::pair<int, int> longest_run(const Screen& s, int y, int x0, int x1, uint32_t colour) {
  int best = 0, best_x = 0, run = 0;
  for (int x = x0; x < x1; ++x) {
    run = s.at(x, y) == colour ? run + 1 : 0;
    if (run > best) best = run, best_x = x - run + 1;
  }
  return {best_x, best};
}

// The sliders of the side column from the top: the row of each knob's centre, the knob's and the track's ends.
struct Slider {
  int y, knob_x, x0, x1;
};
std::vector<Slider> side_sliders(const Screen& s, int x0, int x1) {
  std::vector<Slider> out;
  for (int y = 0; y < s.height; ++y) {
    int track = 0, lo = x1, hi = x0;
    for (int x = x0; x < x1; ++x)
      if (s.at(x, y) == TRACK) ++track, lo = std::min(lo, x), hi = std::max(hi, x);
    const auto [kx, kn] = longest_run(s, y, x0, x1, KNOB);
    if (track < 100 || kn < 6 || kn > 16) continue;
    if (!out.empty() && y - out.back().y <= 4) continue;  // the same track's next row
    out.push_back({y, kx + kn / 2, lo, hi});
  }
  return out;
}

// The places the benchmark works with, read from the screen: the photo's middle on the canvas and the Exposure
// slider (the third of the panel: Temperature, Tint, Exposure), brought into view by a notch of the wheel.
struct Layout {
  int canvas_x0, canvas_y0, canvas_x1, canvas_y1;
  Slider temperature, exposure;
};

// The screen as a PPM file, to see why the layout was not found.
void save_ppm(const Screen& s, const fs::path& path) {
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << s.width << " " << s.height << "\n255\n";
  for (uint32_t p : s.px) {
    const char rgb[3] = {char((p >> 16) & 255), char((p >> 8) & 255), char(p & 255)};
    f.write(rgb, 3);
  }
}

std::optional<Layout> find_layout(const std::string& display, const Pointer& p, const fs::path& dir) {
  std::optional<Screen> s = grab(display);
  if (!s) return std::nullopt;
  save_ppm(*s, dir / "screen-opened.ppm");
  // The window's right edge: the last column that is not the empty screen's black on the middle row.
  int right = s->width - 1;
  while (right > 0 && s->at(right, s->height / 2) == 0) --right;
  int bottom = s->height - 1;
  while (bottom > 0 && s->at(s->width / 2, bottom) == 0) --bottom;
  const int col0 = right - 300, col1 = right - 30;
  // Notches of the wheel over the panel, one at a time, until its light sliders are in view.
  std::vector<Slider> sliders;
  for (int i = 0; i < 40 && sliders.size() < 3; ++i) {
    if (i % 4 == 0) {
      p.move(right - 150, 400);
      XTestFakeButtonEvent(p.d, 5, True, CurrentTime);
      XTestFakeButtonEvent(p.d, 5, False, CurrentTime);
      XFlush(p.d);
      // Off the panel for the screen: a knob under the pointer is drawn lighter and would not be found, so the
      // slider below it would be taken for the one looked for.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      p.move(col0 - 200, 400);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    s = grab(display);
    if (s) sliders = side_sliders(*s, col0, col1);
    // Only those above the layers panel, in the raw panel's part of the column.
    while (!sliders.empty() && sliders.back().y > bottom * 2 / 3) sliders.pop_back();
  }
  if (s) save_ppm(*s, dir / "screen-panel.ppm");
  if (sliders.size() < 3) return std::nullopt;
  // The canvas: its middle, well inside the photo at fit zoom and clear of the bars over it.
  const int canvas_right = col0 - 40;
  return Layout{canvas_right / 6, bottom / 4, canvas_right * 5 / 6, bottom * 3 / 4, sliders[0], sliders[2]};
}

// What one drag gave.
struct DragMeasures {
  double updates_per_s = 0, longest_gap_ms = 0, lag_median_ms = 0, lag_p90_ms = 0, lag_max_ms = 0;
  int frames = 0, placed = 0;
};

// The frames seen while the pointer moved along `path`, against the scale.
DragMeasures measure_drag(const std::vector<Seen>& seen, const std::vector<Place>& path, const Scale& scale) {
  DragMeasures m;
  if (path.size() < 2) return m;
  const Clock::time_point t0 = path.front().at, t1 = path.back().at;
  std::vector<double> lags;
  Clock::time_point previous = t0;
  for (const Seen& f : seen) {
    if (f.at < t0 || f.at > t1) continue;
    ++m.frames;
    m.longest_gap_ms = std::max(m.longest_gap_ms, ms_between(previous, f.at));
    previous = f.at;
    if (std::optional<double> x = scale.x_of(f.light))
      if (std::optional<Clock::time_point> was = when_at(path, *x, f.at)) {
        lags.push_back(ms_between(*was, f.at));
        ++m.placed;
      }
  }
  m.longest_gap_ms = std::max(m.longest_gap_ms, ms_between(previous, t1));
  m.updates_per_s = m.frames / std::max(1e-3, ms_between(t0, t1) / 1000.0);
  m.lag_median_ms = percentile(lags, 0.5);
  m.lag_p90_ms = percentile(lags, 0.9);
  m.lag_max_ms = lags.empty() ? 0 : *std::max_element(lags.begin(), lags.end());
  return m;
}

// The slider a run drags.
enum class Drag { Exposure, Temperature };

void window_drag(benchmark::State& state, bool vulkan, bool actual_size, Drag which = Drag::Exposure) {
  const int cores = env_int("RAW_WINDOW_DRAG_CORES", 4), load = env_int("RAW_WINDOW_DRAG_LOAD", 4);
  const fs::path dir = fs::temp_directory_path() / ("kestrava-window-drag-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // A copy of its own: the shared photo may have a sidecar of another benchmark's edits beside it.
  const fs::path photo = dir / "photo.dng";
  fs::copy_file(bench_photo_path(), photo);
  Machine machine(cores, load);
  XServer x(1600, 1000, dir);
  if (!x.display()) return state.SkipWithError("Xvfb did not start");
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("XDG_", 0) == 0 || v.rfind("EDITOR_", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 ||
        v.rfind("LANG", 0) == 0 || v.rfind("LC_", 0) == 0)
      continue;
    env.push_back(v);
  }
  env.push_back("DISPLAY=" + x.name());
  env.push_back("LANG=en_US.UTF-8");
  for (const char* k : {"CONFIG", "DATA", "STATE", "CACHE"})
    env.push_back(std::string("XDG_") + k + "_HOME=" + (dir / k).string());
  env.push_back("EDITOR_PROFILE=1");
  if (!vulkan) env.push_back("EDITOR_RENDERER=gl");
  // Another build of the program, to compare two builds on one machine.
  const char* other = std::getenv("RAW_WINDOW_DRAG_PROGRAM");
  pid_t program = spawn({other && *other ? other : KESTRAVA_PROGRAM, photo.string()}, env, dir / "stderr.txt");
  if (program <= 0) return state.SkipWithError("the program did not start");
  struct Ender {
    pid_t& pid;
    ~Ender() { end_process(pid); }
  } ender{program};
  const Pointer pointer{x.display()};
  const std::string log = (dir / "stderr.txt").string();
  auto full_size_lines = [&] {
    const std::string t = read_text(log);
    size_t n = 0;
    for (size_t at = t.find("RAW full size"); at != std::string::npos; at = t.find("RAW full size", at + 1)) ++n;
    return n;
  };
  // The opened photo's full-size development is in the log.
  const auto open_limit = Clock::now() + std::chrono::minutes(4);
  while (full_size_lines() == 0 && Clock::now() < open_limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (full_size_lines() == 0) return state.SkipWithError("the photo did not open and develop in time");
  const std::optional<Layout> layout = find_layout(x.name(), pointer, dir);
  if (!layout) {
    std::fprintf(stderr, "the screens are in %s\n", dir.c_str());
    return state.SkipWithError("the canvas or the Exposure slider was not found on the screen");
  }
  const Layout& l = *layout;
  if (actual_size) {
    pointer.move((l.canvas_x0 + l.canvas_x1) / 2, (l.canvas_y0 + l.canvas_y1) / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pointer.key(XK_1, XK_Control_L);
  }
  FrameWatch watch(x.name(), l.canvas_x0, l.canvas_y0, l.canvas_x1 - l.canvas_x0, l.canvas_y1 - l.canvas_y0,
                   which == Drag::Exposure ? brightness : warmth);
  if (!watch.ok()) return state.SkipWithError("the screen cannot be read through shared memory");
  // Settled: the zoomed view's own development, the full size after the pause.
  (void)watch.settle(std::chrono::milliseconds(2500), std::chrono::minutes(2));
  if (std::optional<Screen> s = grab(x.name())) save_ppm(*s, dir / "screen-settled.ppm");

  // The scale: the slider held and moved in steps across the drag's range, each frame left to settle.
  const Slider& slider = which == Drag::Exposure ? l.exposure : l.temperature;
  const int y = slider.y, knob = slider.knob_x;
  const int span = std::min(40, (slider.x1 - slider.x0) / 5);
  const int lo = knob - span, hi = knob + span;
  Scale scale;
  pointer.move(knob, y);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pointer.button(true);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<Place> walked;
  int was = knob;
  for (int i = 0; i <= 8; ++i) {
    const int at = lo + (hi - lo) * i / 8;
    // At a hand's pace, as the drag goes: a jump of the pointer is not a slider's drag.
    move_along(pointer, y, was, at, 100.0, walked);
    was = at;
    if (i == 1)
      if (std::optional<Screen> s = grab(x.name())) save_ppm(*s, dir / "screen-held.ppm");
    // A place the screen has not changed for (the slider's step, or a development not come in time) adds nothing.
    // The first change of a drag may take seconds (a zoomed view's first part builds its caches): it is waited
    // for before the screen counts as settled.
    (void)watch.change_after(walked.back().at, std::chrono::seconds(i == 0 ? 30 : 5));
    // The first place's change may show in steps (the part of the old settings, then the first of the drag's).
    if (std::optional<double> b =
            watch.settle(std::chrono::milliseconds(i == 0 ? 2500 : 700), std::chrono::seconds(30)))
      if (scale.points.empty() || *b != scale.points.back().second) scale.points.push_back({at, *b});
  }
  move_along(pointer, y, was, lo, 100.0, walked);
  (void)watch.settle(std::chrono::milliseconds(700), std::chrono::seconds(30));
  pointer.button(false);
  // The measure moves one way along the slider (a warmer Temperature may as well darken as lighten).
  auto one_way = [](const std::vector<std::pair<int, double>>& p) {
    bool rising = p.size() >= 3, falling = rising;
    for (size_t i = 1; i < p.size(); ++i) {
      rising = rising && p[i].second > p[i - 1].second;
      falling = falling && p[i].second < p[i - 1].second;
    }
    return rising || falling;
  };
  // A first place whose frame had not come yet in its time is left out, the rest of the scale kept.
  if (!one_way(scale.points) && scale.points.size() >= 4 &&
      one_way({scale.points.begin() + 1, scale.points.end()}))
    scale.points.erase(scale.points.begin());
  const bool rising = one_way(scale.points);
  // Without a scale (the screen did not follow the held slider) the frames are still counted; the lags are not.
  if (!rising) {
    for (const auto& [at, b] : scale.points) std::fprintf(stderr, "x %d: measure %.2f\n", at, b);
    std::fprintf(stderr, "the canvas did not follow the held slider: no lags, only frames\n");
    scale.points.clear();
  }
  state.counters["scale_points"] = double(scale.points.size());
  (void)watch.settle(std::chrono::milliseconds(2500), std::chrono::minutes(2));

  for (auto _ : state) {
    // A drag at a hand's pace: from the scale's low end to its high end and back, 100 points a second.
    std::vector<Place> path;
    pointer.move(lo, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pointer.button(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    path.push_back({Clock::now(), lo});
    move_along(pointer, y, lo, hi, 100.0, path);
    move_along(pointer, y, hi, (lo + hi) / 2, 100.0, path);
    const auto released = Clock::now();
    pointer.button(false);
    const double end_light = watch.settle(std::chrono::milliseconds(3000), std::chrono::minutes(1)).value_or(0);
    // The view after the release, to compare builds: the same drag ends on the same settings.
    if (std::optional<Screen> s = grab(x.name())) save_ppm(*s, dir / "screen-released.ppm");
    const std::vector<Seen> seen = watch.since(path.front().at);
    const DragMeasures m = measure_drag(seen, path, scale);
    // Kept runs also list the drag's pointer places and the frames seen, in steady-clock nanoseconds (the
    // program's own clock too), to lay beside the program's timings.
    if (env_int("RAW_WINDOW_DRAG_KEEP", 0)) {
      std::ofstream t(dir / "drag_trace.txt");
      for (const Place& p : path) t << "P " << p.at.time_since_epoch().count() << " " << p.x << "\n";
      for (const Seen& f : seen) {
        const std::optional<double> fx = scale.x_of(f.light);
        t << "F " << f.at.time_since_epoch().count() << " " << f.light << " " << (fx ? *fx : -1) << "\n";
      }
    }
    // After the release: the first frame of the last place's exposure (within the scale's step), and the last
    // frame before the screen stood still.
    const double end_x = (lo + hi) / 2.0;
    double shown_ms = -1, still_ms = 0, first_ms = -1;
    for (const Seen& f : seen) {
      if (f.at < path.back().at) continue;
      if (first_ms < 0) first_ms = ms_between(released, f.at);
      const std::optional<double> fx = scale.x_of(f.light);
      if (shown_ms < 0 && fx && std::abs(*fx - end_x) <= 2.0) shown_ms = ms_between(path.back().at, f.at);
      still_ms = ms_between(released, f.at);
    }
    (void)end_light;
    state.counters["updates_per_s"] = m.updates_per_s;
    state.counters["longest_gap_ms"] = m.longest_gap_ms;
    state.counters["lag_median_ms"] = m.lag_median_ms;
    state.counters["lag_p90_ms"] = m.lag_p90_ms;
    state.counters["lag_max_ms"] = m.lag_max_ms;
    state.counters["drag_frames"] = m.frames;
    state.counters["frames_placed"] = m.placed;
    state.counters["release_shown_ms"] = shown_ms;
    state.counters["release_still_ms"] = still_ms;
    state.counters["release_first_ms"] = first_ms;  // the first change after the release

    // A flick: half a second from the low end to the high end, then let go.
    std::vector<Place> flick;
    pointer.move(lo, y);
    (void)watch.settle(std::chrono::milliseconds(1500), std::chrono::minutes(1));
    pointer.button(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    flick.push_back({Clock::now(), lo});
    move_along(pointer, y, lo, hi, (hi - lo) / 0.5, flick);
    pointer.button(false);
    (void)watch.settle(std::chrono::milliseconds(3000), std::chrono::minutes(1));
    // Frames up to the release that show neither end of the flick.
    int between = 0;
    for (const Seen& f : watch.since(flick.front().at)) {
      if (f.at > flick.back().at + std::chrono::milliseconds(50)) break;
      const std::optional<double> fx = scale.x_of(f.light);
      if (fx && *fx > lo + 4 && *fx < hi - 4) ++between;
    }
    state.counters["flick_frames_between"] = between;
  }
  state.counters["load_1min"] = load_average();
  state.counters["cores"] = cores;
  state.counters["busy_threads"] = load;
  state.counters["full_size_developments"] = double(full_size_lines());
  end_process(program);
  // The run's folder (its copy of the photo among it) goes unless asked to stay (RAW_WINDOW_DRAG_KEEP, for its
  // screens and the program's log); a failed run's stays.
  if (env_int("RAW_WINDOW_DRAG_KEEP", 0)) std::fprintf(stderr, "the run's screens and log are in %s\n", dir.c_str());
  else fs::remove_all(dir);
}

void BM_VulkanWindowExposureDrag(benchmark::State& s) { window_drag(s, true, false); }
void BM_VulkanWindowExposureDragAt100(benchmark::State& s) { window_drag(s, true, true); }
void BM_OpenGlWindowExposureDrag(benchmark::State& s) { window_drag(s, false, false); }
void BM_OpenGlWindowExposureDragAt100(benchmark::State& s) { window_drag(s, false, true); }
void BM_VulkanWindowTemperatureDrag(benchmark::State& s) { window_drag(s, true, false, Drag::Temperature); }
void BM_OpenGlWindowTemperatureDrag(benchmark::State& s) { window_drag(s, false, false, Drag::Temperature); }

}  // namespace

BENCHMARK(BM_VulkanWindowExposureDrag)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VulkanWindowExposureDragAt100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenGlWindowExposureDrag)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenGlWindowExposureDragAt100)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_VulkanWindowTemperatureDrag)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenGlWindowTemperatureDrag)->Unit(benchmark::kMillisecond)->Iterations(1);
