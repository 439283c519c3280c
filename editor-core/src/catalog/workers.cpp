/*
 * Runs the library's slow work on three threads: loading stored thumbnails, making new ones, and
 * catalog chores. Thumbnail requests wait in mutex-guarded queues, chores come through a channel,
 * and results go back through one shared reply channel, each followed by a repaint request.
 * start_workers wires this up and the destructor stops and joins it. post_chore and
 * take_list_answer work as a pair on the other end, so that a listing overtaken by a later change
 * is dropped and asked for again.
 */
#include "catalog/workers.h"

#include <algorithm>

#include "base/core_log.h"
#include "catalog/files.h"
#include "catalog/marks.h"
#include "io/codecs.h"

namespace fs = std::filesystem;

namespace library {

using catalog::Connection;
using catalog::DbError;

// Turns gray or colour images of 8 or 16 bits into RGBA; a failure at any step gives nothing. The
// size in the header is checked against max_side and the compressed length before decode, so an
// oversized image is refused before its pixels are unpacked.
std::optional<Rgba8Image> decode_rgba8(std::span<const uint8_t> bytes, uint32_t max_side) {
  auto format = io::guess_format(bytes);
  if (!format) return std::nullopt;
  io::DecodeLimits limits;
  limits.max_width = max_side;
  limits.max_height = max_side;
  auto dec = io::make_decoder(*format, bytes, limits);
  if (!dec) return std::nullopt;
  const io::ImageHeader& head = (*dec)->header();
  if (head.width > max_side || head.height > max_side) return std::nullopt;
  if (!io::check_compressed_size(*format, head.width, head.height, bytes.size())) return std::nullopt;
  auto img = (*dec)->decode();
  if (!img) return std::nullopt;
  const io::DecodedImage& d = *img;
  const unsigned ch = io::layout_channels(d.layout);
  const size_t n = size_t{d.width} * d.height;
  Rgba8Image out;
  out.width = d.width;
  out.height = d.height;
  out.pixels.resize(n * 4);
  auto sample = [&](size_t i) -> uint8_t {
    if (!d.u8.empty()) return d.u8[i];
    // Keeps the high byte: 65535 becomes 255 and 0x12FF becomes 0x12.
    if (!d.u16.empty()) return static_cast<uint8_t>(d.u16[i] >> 8);
    return 0;
  };
  if (d.u8.empty() && d.u16.empty()) return std::nullopt;
  const size_t have = d.u8.empty() ? d.u16.size() : d.u8.size();
  // The loop below indexes up to n * ch samples without checks of its own, so a short buffer has
  // to be turned away here.
  if (have < n * ch) return std::nullopt;
  for (size_t p = 0; p < n; ++p) {
    uint8_t* o = &out.pixels[p * 4];
    const size_t b = p * ch;
    // One channel is gray, two are gray with alpha; gray is repeated into red, green and blue.
    // Without an alpha channel the pixel is opaque.
    if (ch == 1 || ch == 2) {
      o[0] = o[1] = o[2] = sample(b);
      o[3] = ch == 2 ? sample(b + 1) : 255;
    } else {
      o[0] = sample(b);
      o[1] = sample(b + 1);
      o[2] = sample(b + 2);
      o[3] = ch == 4 ? sample(b + 3) : 255;
    }
  }
  return out;
}

// Column numbers below follow the order of the SELECT, so both have to change together. The query
// asks just whether develop and thumb are present, without fetching them, and thumb_at reads as 0
// where no thumbnail is stored.
Result<std::vector<PhotoRecord>, DbError> list_records(Connection& c) {
  auto st = c.prepare(
      "SELECT id, path, fingerprint, offline, added, opened, rating, label, develop IS NOT NULL, "
      "CASE WHEN thumb IS NULL THEN 0 ELSE thumb_at END FROM photos ORDER BY opened DESC, id DESC");
  if (!st) return fail(std::move(st.error()));
  std::vector<PhotoRecord> out;
  for (;;) {
    auto row = st->step();
    if (!row) return fail(std::move(row.error()));
    if (!*row) break;
    PhotoRecord r;
    r.id = st->column_int(0);
    r.path = fs::path(st->column_text(1));
    r.fingerprint = st->column_text(2);
    r.offline = st->column_int(3) != 0;
    // Negative values become 0 before the cast; cast directly, -1 would turn into the largest
    // uint64_t and sort as the newest photo.
    r.added = static_cast<uint64_t>(std::max<int64_t>(0, st->column_int(4)));
    r.opened = static_cast<uint64_t>(std::max<int64_t>(0, st->column_int(5)));
    r.rating = static_cast<uint8_t>(std::clamp<int64_t>(st->column_int(6), 0, 5));
    r.label = st->column_text(7);
    r.has_develop = st->column_int(8) != 0;
    r.thumb_at = static_cast<uint64_t>(std::max<int64_t>(0, st->column_int(9)));
    out.push_back(std::move(r));
  }
  return out;
}

namespace {

void ask_repaint(const Repaint& repaint) {
  if (repaint) repaint();
}

}  // namespace

// Takes one request at a time, reads and decodes it with the queue unlocked, and sends one reply:
// loaded, blank or failed. The reply repeats both halves of the key, though the query uses just
// the id, so the bytes are those stored at the time of the read.
void thumb_load_loop(catalog::Catalog& cat, ThumbLoadRequests& q, ReplyChannel::Sender replies,
                     const Repaint& repaint) {
  for (;;) {
    std::pair<int64_t, uint64_t> key;
    {
      std::unique_lock<std::mutex> l(q.m);
      q.cv.wait(l, [&] { return !q.pending.empty() || q.stop; });
      // Checked before the queue is looked at, so stopping abandons requests still pending.
      if (q.stop) return;
      // The request with the largest second value goes first; on a tie the earlier one in
      // iteration order stays.
      auto best = q.pending.begin();
      for (auto it = q.pending.begin(); it != q.pending.end(); ++it)
        if (it->second > best->second) best = it;
      key = best->first;
      // Moved from pending to in_flight under one lock, so whoever holds the lock finds the key in
      // one of the two until the work is done.
      q.pending.erase(best);
      q.in_flight.insert(key);
    }
    std::optional<std::vector<uint8_t>> bytes = cat.with([&](Connection* c) -> std::optional<std::vector<uint8_t>> {
      if (!c) return std::nullopt;
      auto st = c->prepare("SELECT thumb FROM photos WHERE id = ?1");
      if (!st) return std::nullopt;
      st->bind(1, key.first);
      auto row = st->step();
      if (!row || !*row || !st->column_is_blob(0)) return std::nullopt;
      return st->column_blob(0);
    });
    std::optional<Rgba8Image> image;
    // Stored thumbnails are at most 384 pixels a side; anything larger was not written by us.
    if (bytes) image = decode_rgba8(*bytes, 1024);
    {
      std::lock_guard<std::mutex> l(q.m);
      q.in_flight.erase(key);
    }
    LibraryReply reply;
    if (!image) {
      reply = ReplyThumbFailed{key.first, key.second};
    } else {
      // Blank means red, green and blue are 0 in each pixel; alpha is ignored. One pixel of 0, 0,
      // 1 is enough to count as loaded.
      bool blank = true;
      for (size_t i = 0; i < image->pixels.size() && blank; i += 4)
        blank = image->pixels[i] == 0 && image->pixels[i + 1] == 0 && image->pixels[i + 2] == 0;
      if (blank) reply = ReplyThumbBlank{key.first, key.second};
      else reply = ReplyThumbLoaded{std::move(*image), key.first, key.second};
    }
    // The reply goes out before the repaint request, so the repaint can find it. A failed send
    // means nobody is receiving, and the thread ends.
    if (!replies.send(std::move(reply))) return;
    ask_repaint(repaint);
  }
}

// Same scheme as thumb_load_loop, with the photo's path and its priority stored under the id. The
// queue is unlocked while make runs, so new requests can be added meanwhile.
void thumb_make_loop(ThumbMakeRequests& q, ReplyChannel::Sender replies, const ThumbnailMaker& make,
                     const Repaint& repaint) {
  for (;;) {
    int64_t id = 0;
    fs::path path;
    {
      std::unique_lock<std::mutex> l(q.m);
      q.cv.wait(l, [&] { return !q.pending.empty() || q.stop; });
      if (q.stop) return;
      auto best = q.pending.begin();
      for (auto it = q.pending.begin(); it != q.pending.end(); ++it)
        if (it->second.second > best->second.second) best = it;
      id = best->first;
      // Copied before the erase, which invalidates best.
      path = best->second.first;
      q.pending.erase(best);
      q.in_flight.insert(id);
    }
    std::optional<uint64_t> stamp;
    if (make) stamp = make(path);
    {
      std::lock_guard<std::mutex> l(q.m);
      q.in_flight.erase(id);
    }
    // A stamp of 0 tells the receiver that no thumbnail was made, whether make is empty or
    // returned nothing.
    if (!replies.send(ReplyThumbMade{id, stamp.value_or(0)})) return;
    ask_repaint(repaint);
  }
}

namespace {

// Writes the marks to the sidecars first, ignoring failures there, then updates the catalog rows
// in one transaction. The sidecar writes are not undone if the catalog is closed or an update
// fails. An absent rating or label leaves its column as it was, and a path with no row changes
// nothing.
std::optional<catalog::CatalogError> run_marks(catalog::Catalog& cat, const ChoreMarks& m) {
  for (const PhotoTarget& t : m.targets)
    (void)write_marks_to_sidecar(t.path, t.fingerprint, m.rating.has_value(), m.rating.value_or(0), m.label);
  return cat.with([&](Connection* c) -> std::optional<catalog::CatalogError> {
    if (!c) return catalog::CatalogError::closed();
    auto r = catalog::transaction(*c, [&]() -> Result<void, DbError> {
      for (const PhotoTarget& t : m.targets) {
        const std::string text = catalog::path_text_lossy(t.path);
        if (m.rating) {
          auto st = c->prepare("UPDATE photos SET rating = ?2 WHERE path = ?1");
          if (!st) return fail(std::move(st.error()));
          if (auto e = st->bind(1, text).bind(2, int64_t{std::min<uint8_t>(*m.rating, 5)}).run(); !e) return e;
        }
        if (m.label) {
          auto st = c->prepare("UPDATE photos SET label = ?2 WHERE path = ?1");
          if (!st) return fail(std::move(st.error()));
          if (auto e = st->bind(1, text).bind(2, *m.label).run(); !e) return e;
        }
      }
      return {};
    });
    if (!r) return catalog::CatalogError::from(std::move(r.error()));
    // Raised after the transaction has succeeded, so a failed batch does not announce a change.
    catalog::raise_revision();
    return std::nullopt;
  });
}

// Deletes catalog rows by path, in one transaction; the photo files and their sidecars are not
// touched here.
std::optional<catalog::CatalogError> run_forget(catalog::Catalog& cat, const ChoreForget& f) {
  return cat.with([&](Connection* c) -> std::optional<catalog::CatalogError> {
    if (!c) return catalog::CatalogError::closed();
    auto r = catalog::transaction(*c, [&]() -> Result<void, DbError> {
      for (const PhotoTarget& t : f.targets) {
        auto st = c->prepare("DELETE FROM photos WHERE path = ?1");
        if (!st) return fail(std::move(st.error()));
        if (auto e = st->bind(1, catalog::path_text_lossy(t.path)).run(); !e) return e;
      }
      return {};
    });
    if (!r) return catalog::CatalogError::from(std::move(r.error()));
    catalog::raise_revision();
    return std::nullopt;
  });
}

}  // namespace

// Runs chores one at a time until recv gives nothing. A list chore gets a reply in success and
// failure alike; marks and forget send none, and their errors go to the log.
void chores_loop(catalog::Catalog& cat, ChoreChannel::Receiver chores, ReplyChannel::Sender replies,
                 const Repaint& repaint) {
  for (;;) {
    std::optional<LibraryChore> chore = chores.recv();
    if (!chore) return;
    if (std::holds_alternative<ChoreList>(*chore)) {
      auto listed = cat.with([&](Connection* c) -> Result<std::vector<PhotoRecord>, catalog::CatalogError> {
        if (!c) return fail(catalog::CatalogError::closed());
        auto r = list_records(*c);
        if (!r) return fail(catalog::CatalogError::from(std::move(r.error())));
        return std::move(*r);
      });
      if (listed) {
        if (!replies.send(ReplyListed{std::move(*listed)})) return;
      } else {
        core_log("catalog not read: " + catalog::to_string(listed.error()));
        // The browser must learn that no list is coming, or it would never ask again.
        if (!replies.send(ReplyListFailed{})) return;
      }
    } else if (auto* m = std::get_if<ChoreMarks>(&*chore)) {
      if (auto err = run_marks(cat, *m)) core_log("marks not kept: " + catalog::to_string(*err));
    } else if (auto* f = std::get_if<ChoreForget>(&*chore)) {
      if (auto err = run_forget(cat, *f)) core_log("photos not taken out: " + catalog::to_string(*err));
    }
    ask_repaint(repaint);
  }
}

// The order matters: both queues are told to stop and both channels are shut before the joins,
// since a thread still waiting for work would make join wait forever. stop is set under the
// queue's mutex, so a worker between testing its condition and going to sleep cannot miss the
// wake-up.
LibraryWorkers::~LibraryWorkers() {
  if (thumb_load) {
    std::lock_guard<std::mutex> l(thumb_load->m);
    thumb_load->stop = true;
    thumb_load->cv.notify_all();
  }
  if (thumb_make) {
    std::lock_guard<std::mutex> l(thumb_make->m);
    thumb_make->stop = true;
    thumb_make->cv.notify_all();
  }
  chores.reset();
  replies.close();
  for (auto& t : threads)
    if (t.joinable()) t.join();
}

// Does its work once per slot: a later call returns the running workers and ignores its make and
// repaint. The threads hold cat by reference, so it has to outlive the workers.
LibraryWorkers& start_workers(std::unique_ptr<LibraryWorkers>& slot, catalog::Catalog& cat, ThumbnailMaker make,
                              Repaint repaint) {
  if (slot) return *slot;
  slot = std::make_unique<LibraryWorkers>();
  LibraryWorkers& w = *slot;
  w.thumb_load = std::make_shared<ThumbLoadRequests>();
  w.thumb_make = std::make_shared<ThumbMakeRequests>();
  auto [chore_tx, chore_rx] = ChoreChannel::make();
  auto [reply_tx, reply_rx] = ReplyChannel::make();
  w.chores = std::move(chore_tx);
  w.replies = std::move(reply_rx);
  auto load = w.thumb_load;
  auto mk = w.thumb_make;
  // std::function needs a copyable callable; holding the receiver through a shared_ptr keeps the
  // lambda copyable even if the receiver can only be moved.
  auto chores_rx = std::make_shared<ChoreChannel::Receiver>(std::move(chore_rx));
  auto start = [&](const char* name, std::function<void()> body) {
    try {
      w.threads.emplace_back(name, std::move(body));
    } catch (const std::exception& e) {
      // A thread that does not start is logged and the others still run.
      core_log(std::string("could not start thread ") + name + ": " + e.what());
    }
  };
  start("thumb-load", [&cat, load, tx = reply_tx, repaint] { thumb_load_loop(cat, *load, tx, repaint); });
  start("thumb-make", [mk, tx = reply_tx, make, repaint] { thumb_make_loop(*mk, tx, make, repaint); });
  start("library-chores", [&cat, chores_rx, tx = reply_tx, repaint] {
    chores_loop(cat, std::move(*chores_rx), tx, repaint);
  });
  return w;
}

// A change posted while a listing is under way marks that listing stale, since it may have been
// read before the change. Posting a list, then a rating, sets list_stale, and take_list_answer
// will ask again.
void post_chore(LibraryWorkers& workers, LibraryChore chore) {
  if (!std::holds_alternative<ChoreList>(chore) && workers.list_in_flight) workers.list_stale = true;
  if (std::holds_alternative<ChoreList>(chore)) workers.list_in_flight = true;
  (void)workers.chores.send(std::move(chore));
}

// Gives records for an up-to-date listing and nothing for a failed one, a stale one or another
// kind of reply, which is left untouched. The records are moved out of reply. After a failure no
// new list is requested here.
std::optional<std::vector<PhotoRecord>> take_list_answer(LibraryWorkers& workers, LibraryReply& reply) {
  if (std::holds_alternative<ReplyListFailed>(reply)) {
    workers.list_in_flight = false;
    workers.list_stale = false;
    return std::nullopt;
  }
  auto* listed = std::get_if<ReplyListed>(&reply);
  if (!listed) return std::nullopt;
  const bool stale = workers.list_stale;
  // Both flags are cleared before post_chore, which sets list_in_flight for the new request;
  // clearing them afterwards would lose track of it.
  workers.list_in_flight = false;
  workers.list_stale = false;
  if (stale) {
    post_chore(workers, ChoreList{});
    return std::nullopt;
  }
  return std::move(listed->records);
}

}  // namespace library
