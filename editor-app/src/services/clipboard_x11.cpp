/*
 * Offers a picture as PNG and BMP on the X11 CLIPBOARD selection and fetches files and pictures
 * that other programs offer there. Public calls queue a task with run() and wait for its future,
 * while one thread executes the tasks, answers requests and carries chunked transfers in both
 * directions. That thread alone changes the offered data and the transfer state; the task queue
 * and stop flags are shared under a mutex. A pipe wakes the thread for a new task or a stop. The
 * connection and window are made before the thread starts, and the connection is closed after it
 * is joined.
 */
#include "services/clipboard_x11.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "shell/logfile.h"
#include "platform/threads.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Property writes larger than this go in INCR steps of this size.
constexpr size_t CHUNK = 64 * 1024;
// A transfer from another program is never held beyond this.
constexpr size_t MAX_TRANSFER = size_t(1) << 30;

// One chunked transfer to another program. The shared pointer keeps the bytes alive when losing
// the selection clears offered in mid-transfer; touched is the time of the last chunk, for
// expire_outgoing.
struct Outgoing {
  xcb_window_t requestor;
  xcb_atom_t property;
  xcb_atom_t type;
  std::shared_ptr<const Bytes> data;
  size_t at = 0;
  Clock::time_point touched;
};

}  // namespace

struct X11Clipboard::Impl {
  xcb_connection_t* conn = nullptr;
  xcb_window_t win = 0;
  xcb_atom_t clipboard = 0, targets = 0, incr = 0, png = 0, bmp = 0, uri = 0, prop = 0;
  // Base of the time limits: one wait for each step of a fetch, 5 for an idle outgoing transfer,
  // 20 for a whole task as seen by run().
  std::chrono::milliseconds wait;
  // The loop polls end 0; run() and the destructor write to end 1. The -1 values tell the
  // destructor that there is nothing to close.
  int wake[2] = {-1, -1};
  std::thread thread;

  std::mutex m;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  bool stopped = false;  // the thread has ended: tasks are no longer taken

  // Only touched on the clipboard thread.
  std::map<xcb_atom_t, std::shared_ptr<const Bytes>> offered;
  std::vector<Outgoing> outgoing;
  std::optional<xcb_selection_notify_event_t> notified;
  bool property_arrived = false;

  // win doubles as the usable flag: it is 0 when the screen, an atom or the pipe could not be had,
  // while conn may still be open for the destructor to close.
  bool ok() const { return conn && win; }

  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, uint16_t(std::strlen(name)), name), nullptr);
    if (!r) return 0;
    xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  }

  void connect() {
    int screen_no = 0;
    conn = xcb_connect(nullptr, &screen_no);
    if (!conn || xcb_connection_has_error(conn)) {
      if (conn) xcb_disconnect(conn);
      conn = nullptr;
      return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screen_no && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return;
    win = xcb_generate_id(conn);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, win, it.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      it.data->root_visual, XCB_CW_EVENT_MASK, &events);
    clipboard = atom("CLIPBOARD");
    targets = atom("TARGETS");
    incr = atom("INCR");
    png = atom("image/png");
    bmp = atom("image/bmp");
    uri = atom("text/uri-list");
    prop = atom("KESTRAVA_CLIPBOARD");
    xcb_flush(conn);
    if (!clipboard || !targets || !incr || !png || !bmp || !uri || !prop) win = 0;
  }

  // ---- serving other programs ----

  void reply(const xcb_selection_request_event_t& r, xcb_atom_t property) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = r.time;
    n.requestor = r.requestor;
    n.selection = r.selection;
    n.target = r.target;
    n.property = property;
    xcb_send_event(conn, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(conn);
  }

  void serve(const xcb_selection_request_event_t& r) {
    // Old clients may send no property; the X convention is to use the target atom as its name
    // then.
    const xcb_atom_t property = r.property == XCB_NONE ? r.target : r.property;
    // A reply with property NONE tells the requestor that nothing was converted, so it need not
    // wait for a time-out.
    if (r.selection != clipboard || offered.empty()) return reply(r, XCB_NONE);
    if (r.target == targets) {
      const xcb_atom_t list[] = {targets, png, bmp};
      xcb_change_property(conn, XCB_PROP_MODE_REPLACE, r.requestor, property, XCB_ATOM_ATOM, 32, 3, list);
      return reply(r, property);
    }
    auto it = offered.find(r.target);
    if (it == offered.end()) return reply(r, XCB_NONE);
    const Bytes& data = *it->second;
    if (data.size() <= CHUNK) {
      xcb_change_property(conn, XCB_PROP_MODE_REPLACE, r.requestor, property, r.target, 8, uint32_t(data.size()),
                          data.data());
      return reply(r, property);
    }
    // Large data in steps: each chunk follows the requestor's deletion of the previous one.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Needed to see the requestor delete the property; without those events continue_outgoing
    // would not be called for it and the transfer would stall after the size announcement.
    xcb_change_window_attributes(conn, r.requestor, XCB_CW_EVENT_MASK, &events);
    const uint32_t size = uint32_t(std::min<size_t>(data.size(), UINT32_MAX));
    xcb_change_property(conn, XCB_PROP_MODE_REPLACE, r.requestor, property, incr, 32, 1, &size);
    outgoing.push_back(Outgoing{r.requestor, property, r.target, it->second, 0, Clock::now()});
    reply(r, property);
  }

  void continue_outgoing(const xcb_property_notify_event_t& e) {
    for (size_t i = 0; i < outgoing.size(); ++i) {
      Outgoing& o = outgoing[i];
      if (o.requestor != e.window || o.property != e.atom) continue;
      // With 150,000 bytes the chunks are 65,536, 65,536, 18,928 and then 0: n is 0 once at has
      // reached the end, and that empty write tells the requestor it has everything.
      const size_t n = std::min(CHUNK, o.data->size() - o.at);
      xcb_change_property(conn, XCB_PROP_MODE_REPLACE, o.requestor, o.property, o.type, 8, uint32_t(n),
                          o.data->data() + o.at);
      xcb_flush(conn);
      o.at += n;
      o.touched = Clock::now();
      if (n == 0) outgoing.erase(outgoing.begin() + long(i));  // the empty chunk ends the transfer
      return;
    }
  }

  void handle(xcb_generic_event_t* ev) {
    // The top bit marks events sent with SendEvent, as SelectionNotify replies are; without the
    // mask those would miss their case.
    switch (ev->response_type & 0x7F) {
      case XCB_SELECTION_REQUEST:
        serve(*reinterpret_cast<xcb_selection_request_event_t*>(ev));
        break;
      case XCB_SELECTION_CLEAR:
        if (reinterpret_cast<xcb_selection_clear_event_t*>(ev)->selection == clipboard) offered.clear();
        break;
      case XCB_SELECTION_NOTIFY: {
        auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(ev);
        if (n->requestor == win) notified = *n;
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        auto* p = reinterpret_cast<xcb_property_notify_event_t*>(ev);
        if (p->window == win && p->atom == prop && p->state == XCB_PROPERTY_NEW_VALUE)
          property_arrived = true;
        else if (p->state == XCB_PROPERTY_DELETE)
          continue_outgoing(*p);
        break;
      }
      default:
        break;  // errors (a requestor that went away) and other events are of no concern
    }
  }

  // Handles events until the predicate holds or the deadline passes.
  template <class Pred>
  bool pump_until(Pred pred, Clock::time_point deadline) {
    // The predicate is tested after the queue is drained and before the deadline is checked, so a
    // deadline of now with a true predicate handles what is waiting and returns, as loop() uses
    // it.
    while (true) {
      while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
        handle(ev);
        std::free(ev);
      }
      if (pred()) return true;
      if (xcb_connection_has_error(conn)) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{xcb_get_file_descriptor(conn), POLLIN, 0};
      ::poll(&fd, 1, int(std::min<long long>(left, 100)));
    }
  }

  // Drops transfers whose requestor stopped taking chunks.
  void expire_outgoing() {
    const auto now = Clock::now();
    std::erase_if(outgoing, [&](const Outgoing& o) { return now - o.touched > wait * 5; });
  }

  // ---- fetching from other programs ----

  // The whole property of our window, deleted afterwards; its type through `type`.
  std::optional<Bytes> take_property(xcb_atom_t* type) {
    Bytes out;
    // Counted in bytes, while the request takes 32-bit units. A 100,000-byte property is read as
    // 65,536 bytes at unit 0, then 34,464 at unit 16,384; the server deletes it with the read that
    // leaves nothing over.
    uint32_t offset = 0;
    while (true) {
      xcb_get_property_reply_t* r = xcb_get_property_reply(
          conn, xcb_get_property(conn, 1, win, prop, XCB_GET_PROPERTY_TYPE_ANY, offset / 4, CHUNK / 4), nullptr);
      if (!r) return std::nullopt;
      const int len = xcb_get_property_value_length(r);
      *type = r->type;
      const uint32_t after = r->bytes_after;
      if (len > 0) {
        if (out.size() + size_t(len) > MAX_TRANSFER) {
          std::free(r);
          return std::nullopt;
        }
        const auto* v = static_cast<const uint8_t*>(xcb_get_property_value(r));
        out.insert(out.end(), v, v + len);
      }
      std::free(r);
      offset += uint32_t(len);
      if (after == 0 || len <= 0) break;
    }
    return out;
  }

  Bytes fetch(xcb_atom_t target) {
    if (owns_selection()) {
      auto it = offered.find(target);
      return it != offered.end() ? *it->second : Bytes{};
    }
    // Removes what an earlier, abandoned fetch may have left. The flags are cleared before the
    // request goes out, so its answer cannot be wiped by the reset.
    xcb_delete_property(conn, win, prop);
    notified.reset();
    property_arrived = false;
    xcb_convert_selection(conn, win, clipboard, target, prop, XCB_CURRENT_TIME);
    xcb_flush(conn);
    if (!pump_until([&] { return notified.has_value(); }, Clock::now() + wait)) return {};
    if (notified->property == XCB_NONE) return {};
    // The announcement of an INCR transfer is itself a new property value; forgetting it here
    // makes the loop below wait for the first real chunk. The owner sends that only after
    // take_property has deleted the announcement, so none is missed.
    property_arrived = false;
    xcb_atom_t type = 0;
    std::optional<Bytes> first = take_property(&type);
    xcb_flush(conn);
    if (!first) return {};
    if (type != incr) return std::move(*first);
    // INCR: the owner puts each chunk after we deleted the previous one; an empty chunk ends it.
    Bytes all;
    while (true) {
      // The time limit starts anew for each chunk, so a steady transfer may last far longer than
      // one wait.
      if (!pump_until([&] { return property_arrived; }, Clock::now() + wait)) return {};
      property_arrived = false;
      std::optional<Bytes> part = take_property(&type);
      xcb_flush(conn);
      if (!part) return {};
      if (part->empty()) return all;
      if (all.size() + part->size() > MAX_TRANSFER) return {};
      all.insert(all.end(), part->begin(), part->end());
    }
  }

  bool owns_selection() {
    // Asks the server rather than relying on offered, as another program may have taken the
    // selection before its clear event is handled here.
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(conn, xcb_get_selection_owner(conn, clipboard), nullptr);
    if (!r) return false;
    const bool mine = r->owner == win;
    std::free(r);
    return mine;
  }

  // ---- the thread ----

  void loop() {
    platform::set_current_thread_name("clipboard");
    while (true) {
      std::deque<std::function<void()>> now;
      {
        std::lock_guard<std::mutex> l(m);
        if (stopping) break;
        // Tasks run outside the lock, so run() can queue more while a long fetch goes on.
        now.swap(tasks);
      }
      for (auto& t : now) t();
      expire_outgoing();
      // A task waiting for a reply may already have pulled events off the socket into xcb's queue,
      // and poll would not report those; they are handled before sleeping.
      pump_until([] { return true; }, Clock::now());
      if (xcb_connection_has_error(conn)) break;
      pollfd fds[2] = {{xcb_get_file_descriptor(conn), POLLIN, 0}, {wake[0], POLLIN, 0}};
      ::poll(fds, 2, 200);
      if (fds[1].revents & POLLIN) {
        char buf[64];
        while (::read(wake[0], buf, sizeof buf) > 0) {
        }
      }
    }
    // Tasks left behind are dropped: their waiters see a broken promise at once instead of a time-out.
    std::deque<std::function<void()>> left;
    {
      // Set under the same lock run() queues under, so a task is either in this swap or refused;
      // none stays in the queue with its caller waiting.
      std::lock_guard<std::mutex> l(m);
      stopped = true;
      left.swap(tasks);
    }
    if (conn && xcb_connection_has_error(conn)) logfile::log("clipboard: the X11 connection broke");
  }

  // Runs the task on the clipboard thread and waits for it, at most a bounded time.
  template <class R>
  std::optional<R> run(std::function<R()> task) {
    if (!ok() || !thread.joinable()) return std::nullopt;
    // Shared because the caller may time out and leave while the task is still queued or running;
    // the result is then stored with no one reading it.
    auto promise = std::make_shared<std::promise<R>>();
    std::future<R> future = promise->get_future();
    {
      std::lock_guard<std::mutex> l(m);
      if (stopped) return std::nullopt;
      tasks.push_back([promise, task = std::move(task)] {
        try {
          promise->set_value(task());
        } catch (...) {
          promise->set_exception(std::current_exception());
        }
      });
    }
    const char c = 1;
    (void)!::write(wake[1], &c, 1);
    // A read waits at most `wait` per step; INCR transfers take several.
    if (future.wait_for(wait * 20) != std::future_status::ready) return std::nullopt;
    try {
      return future.get();
    } catch (...) {
      return std::nullopt;
    }
  }
};

X11Clipboard::X11Clipboard(std::chrono::milliseconds wait) : impl_(std::make_unique<Impl>()) {
  impl_->wait = wait;
  impl_->connect();
  if (!impl_->ok()) return;
  if (::pipe(impl_->wake) != 0) {
    impl_->win = 0;
    return;
  }
  for (int fd : impl_->wake) {
    // Without non-blocking ends, the read loop that empties the pipe would hang once it is empty,
    // and a write to a full pipe would block the caller.
    int fl = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, fl | O_NONBLOCK);
  }
  Impl* impl = impl_.get();
  impl_->thread = std::thread([impl] { impl->loop(); });
}

X11Clipboard::~X11Clipboard() {
  // The thread must end before the pipe and the connection it polls are closed. A task already
  // running is finished first, so this can take as long as that task does.
  if (impl_->thread.joinable()) {
    {
      std::lock_guard<std::mutex> l(impl_->m);
      impl_->stopping = true;
    }
    const char c = 1;
    (void)!::write(impl_->wake[1], &c, 1);
    impl_->thread.join();
  }
  for (int fd : impl_->wake)
    if (fd >= 0) ::close(fd);
  if (impl_->conn) xcb_disconnect(impl_->conn);
}

bool X11Clipboard::open() {
  if (!impl_->ok() || xcb_connection_has_error(impl_->conn)) return false;
  std::lock_guard<std::mutex> l(impl_->m);
  return !impl_->stopped;
}

bool X11Clipboard::owns_selection() {
  Impl* impl = impl_.get();
  return impl->run<bool>([impl] { return impl->owns_selection(); }).value_or(false);
}

std::vector<uint8_t> X11Clipboard::read_target(const char* target) {
  Impl* impl = impl_.get();
  // A copy, since a task can outlive this call after a time-out and the caller's string may be
  // gone by then.
  std::string name(target);
  auto r = impl->run<Bytes>([impl, name] {
    xcb_atom_t a = name == "text/uri-list" ? impl->uri
                   : name == "image/png"   ? impl->png
                   : name == "image/bmp"   ? impl->bmp
                                           : impl->atom(name.c_str());
    return a ? impl->fetch(a) : Bytes{};
  });
  return r ? std::move(*r) : Bytes{};
}

std::vector<std::filesystem::path> X11Clipboard::read_files() {
  const Bytes b = read_target("text/uri-list");
  return clip_image::parse_uri_list(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
}

Result<ClipPicture, ClipReadError> X11Clipboard::read_picture() {
  std::optional<ClipReadError> first_error;
  for (const char* target : {"image/png", "image/bmp"}) {
    const Bytes b = read_target(target);
    if (b.empty()) continue;
    auto pic = std::string_view(target) == "image/png" ? clip_image::decode_png(b) : clip_image::decode_bmp(b);
    if (pic) return pic;
    // TooLarge wins over Unreadable, whichever format gave it: a damaged PNG with an oversized BMP
    // reports TooLarge.
    if (!first_error || pic.error() == ClipReadError::TooLarge) first_error = pic.error();
  }
  return fail(first_error.value_or(ClipReadError::Unreadable));
}

Result<void, std::string> X11Clipboard::write_picture(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  if (!open()) return fail(std::string("no X11 display"));
  // Encoding is done on the caller's thread, so the clipboard thread goes on answering meanwhile.
  // It also checks the size against the bytes before the BMP is made.
  auto png = clip_image::encode_png(width, height, rgba);
  if (!png) return fail(png.error());
  auto png_bytes = std::make_shared<const Bytes>(std::move(*png));
  auto bmp_bytes = std::make_shared<const Bytes>(clip_image::encode_bmp_v5(width, height, rgba));
  Impl* impl = impl_.get();
  auto owned = impl->run<bool>([impl, png_bytes, bmp_bytes] {
    impl->offered = {{impl->png, png_bytes}, {impl->bmp, bmp_bytes}};
    impl->outgoing.clear();
    xcb_set_selection_owner(impl->conn, impl->win, impl->clipboard, XCB_CURRENT_TIME);
    xcb_flush(impl->conn);
    // Setting the owner gives no result of its own, so the server is asked who holds the selection
    // now.
    const bool mine = impl->owns_selection();
    if (!mine) impl->offered.clear();
    return mine;
  });
  if (!owned) return fail(std::string("the clipboard did not answer"));
  if (!*owned) return fail(std::string("another program kept the clipboard"));
  return {};
}
