#pragma once
// The library's three worker threads: "thumb-load" decodes stored thumbnails, "thumb-make" makes missing ones,
// "library-chores" lists the catalog and writes ratings, labels and removals. They answer on one channel that
// the browser drains every frame.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "catalog/channel.h"
#include "catalog/database.h"
#include "catalog/view.h"
#include "platform/threads.h"

namespace library {

struct ThumbLoadRequests {
  std::mutex m;
  std::condition_variable cv;
  std::map<std::pair<int64_t, uint64_t>, uint64_t> pending;  // (id, version) -> stamp
  std::set<std::pair<int64_t, uint64_t>> in_flight;
  uint64_t generation = 0;
  bool stop = false;
};

struct ThumbMakeRequests {
  std::mutex m;
  std::condition_variable cv;
  std::map<int64_t, std::pair<std::filesystem::path, uint64_t>> pending;  // id -> (path, stamp)
  std::set<int64_t> in_flight;
  uint64_t generation = 0;
  bool stop = false;
};

struct ChoreList {};
struct ChoreMarks {
  std::vector<PhotoTarget> targets;
  std::optional<uint8_t> rating;
  std::optional<std::string> label;
};
struct ChoreForget {
  std::vector<PhotoTarget> targets;
};
using LibraryChore = std::variant<ChoreList, ChoreMarks, ChoreForget>;

struct Rgba8Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4
};

struct ReplyListed {
  std::vector<PhotoRecord> records;
};
// A list that failed: the browser clears its listing in flight and asks again at the next change.
struct ReplyListFailed {};
struct ReplyThumbLoaded {
  Rgba8Image image;
  int64_t id = 0;
  uint64_t version = 0;
};
struct ReplyThumbFailed {
  int64_t id = 0;
  uint64_t version = 0;
};
struct ReplyThumbBlank {
  int64_t id = 0;
  uint64_t version = 0;
};
struct ReplyThumbMade {
  int64_t id = 0;
  uint64_t thumb_at = 0;
};
using LibraryReply =
    std::variant<ReplyListed, ReplyListFailed, ReplyThumbLoaded, ReplyThumbFailed, ReplyThumbBlank, ReplyThumbMade>;

using ChoreChannel = Channel<LibraryChore>;
using ReplyChannel = Channel<LibraryReply>;
using Repaint = std::function<void()>;
// Makes and stores the thumbnail of a photo; the new stamp or nothing.
using ThumbnailMaker = std::function<std::optional<uint64_t>(const std::filesystem::path&)>;

// 8-bit RGBA from encoded image bytes (JPEG and the other formats the codecs read), at most `max_side` pixels
// on either side. Bytes far too few for the size they state are refused before any pixel is decoded.
std::optional<Rgba8Image> decode_rgba8(std::span<const uint8_t> bytes, uint32_t max_side = 8192);

// The catalog rows as the list answer gives them, most recently opened first.
Result<std::vector<PhotoRecord>, catalog::DbError> list_records(catalog::Connection& c);

void thumb_load_loop(catalog::Catalog& cat, ThumbLoadRequests& requests, ReplyChannel::Sender replies,
                     const Repaint& repaint);
void thumb_make_loop(ThumbMakeRequests& requests, ReplyChannel::Sender replies, const ThumbnailMaker& make,
                     const Repaint& repaint);
void chores_loop(catalog::Catalog& cat, ChoreChannel::Receiver chores, ReplyChannel::Sender replies,
                 const Repaint& repaint);

// The workers' endpoints kept beside the view, with the listing bookkeeping.
struct LibraryWorkers {
  ChoreChannel::Sender chores;
  ReplyChannel::Receiver replies;
  std::shared_ptr<ThumbLoadRequests> thumb_load;
  std::shared_ptr<ThumbMakeRequests> thumb_make;
  std::vector<platform::NamedThread> threads;
  bool list_in_flight = false;
  bool list_stale = false;
  ~LibraryWorkers();  // stops the thumbnail workers and closes the chores; the threads end on their own
};

// Starts the three threads once; later calls return the same workers.
LibraryWorkers& start_workers(std::unique_ptr<LibraryWorkers>& slot, catalog::Catalog& cat, ThumbnailMaker make,
                              Repaint repaint);
// Marks a listing in flight as stale for any chore but a list, then sends it (dropped when the worker is gone).
void post_chore(LibraryWorkers& workers, LibraryChore chore);
// What the browser does with one answer of the list chore: the records for `set_records`, or nothing when the
// answer was stale or failed (a stale one asks again at once).
std::optional<std::vector<PhotoRecord>> take_list_answer(LibraryWorkers& workers, LibraryReply& reply);

}  // namespace library
