// The library workers: stored thumbnails loaded or refused, marks and removals, listing failures, and the
// listing bookkeeping that keeps the browser asking.
#include <chrono>
#include <future>
#include <thread>

#include "catalog/operations.h"
#include "catalog/thumbnail.h"
#include "catalog/workers.h"
#include "catalog_support.h"
#include "io/image_writer.h"

using namespace cat_test;

namespace {

int64_t add_row(TestCatalog& t, const fs::path& p) {
  // The path is written into the file, so every photo gets its own content and with it its own
  // fingerprint.
  write_file(p, "photo at " + p.string());
  return t.cat.with([&](catalog::Connection* c) {
    auto id = catalog::register_opened(*c, p, fingerprint_of(p), 10);
    EXPECT_TRUE(id.ok());
    return id ? *id : -1;
  });
}

std::vector<uint8_t> jpeg_of(uint8_t value) {
  // 4 x 3 pixels with three channels make 36 samples. With all of them equal, the picture is an
  // even grey.
  library::Rgb8 img{4, 3, std::vector<uint8_t>(36, value)};
  std::vector<uint8_t> out;
  EXPECT_TRUE(io::encode_jpeg(img.pixels.data(), 4, 3, 3, 82, nullptr, out).ok());
  return out;
}

// Answers of thumb-load for the given requests, in the order they came.
std::vector<library::LibraryReply> load(TestCatalog& t, const std::vector<std::pair<int64_t, uint64_t>>& keys) {
  // All requests are queued before the worker starts, so it sees them together and the order of
  // its answers depends on the stamps alone. Each key is a photo id with its thumbnail version,
  // and a later key gets a higher stamp.
  library::ThumbLoadRequests q;
  uint64_t stamp = 0;
  for (auto k : keys) q.pending[k] = ++stamp;
  auto [tx, rx] = library::ReplyChannel::make();
  std::thread worker([&, tx = std::move(tx)] { library::thumb_load_loop(t.cat, q, tx, {}); });
  std::vector<library::LibraryReply> out;
  // Waits for one answer per request. A closed channel ends the loop early, and the caller then
  // notices the short list.
  for (size_t i = 0; i < keys.size(); ++i) {
    auto r = rx.recv();
    if (!r) break;
    out.push_back(std::move(*r));
  }
  {
    // The flag is set under the worker's own mutex and followed by a notify, so a worker about to
    // wait can't miss it. Without the stop, the join below would never return. The queue is a
    // local that the thread uses by reference, so the join must also come before the return.
    std::lock_guard<std::mutex> l(q.m);
    q.stop = true;
    q.cv.notify_all();
  }
  worker.join();
  return out;
}

}  // namespace

TEST(LibraryWorkers, ThumbnailLoadsAnswerLoadedBlankOrFailed) {
  TestCatalog t;
  const int64_t grey = add_row(t, t.dir / "grey.jpg");
  const int64_t black = add_row(t, t.dir / "black.jpg");
  const int64_t none = add_row(t, t.dir / "none.jpg");
  const int64_t junk = add_row(t, t.dir / "junk.jpg");
  const int64_t huge = add_row(t, t.dir / "huge.jpg");
  // A valid JPEG that decodes without trouble, so its refusal has to come from the width of 1100.
  std::vector<uint8_t> wide_pixels(1100 * 4 * 3, 200), wide;
  ASSERT_TRUE(io::encode_jpeg(wide_pixels.data(), 1100, 4, 3, 82, nullptr, wide).ok());
  t.cat.with([&](catalog::Connection* c) {
    // Not a thumbnail this program writes: far over 384 pixels a side.
    ASSERT_TRUE(catalog::store_thumbnail(*c, t.dir / "huge.jpg", wide, 1100, 4).ok());
    ASSERT_TRUE(catalog::store_thumbnail(*c, t.dir / "grey.jpg", jpeg_of(128), 4, 3).ok());
    ASSERT_TRUE(catalog::store_thumbnail(*c, t.dir / "black.jpg", jpeg_of(0), 4, 3).ok());
    ASSERT_TRUE(catalog::store_thumbnail(*c, t.dir / "junk.jpg", std::vector<uint8_t>{1, 2, 3}, 4, 3).ok());
  });
  // The newest request is answered first; a deleted row answers failed.
  auto replies = load(t, {{grey, 1}, {black, 2}, {none, 3}, {junk, 4}, {999, 5}, {huge, 6}});
  ASSERT_EQ(replies.size(), 6u);
  // The huge photo was asked for last and so has the highest stamp. Removing its answer shifts the
  // others down by one for the checks below.
  EXPECT_EQ(std::get<library::ReplyThumbFailed>(replies[0]).id, huge);
  replies.erase(replies.begin());
  EXPECT_EQ(std::get<library::ReplyThumbFailed>(replies[0]).id, 999);
  EXPECT_EQ(std::get<library::ReplyThumbFailed>(replies[1]).id, junk);
  // This row exists but never had a thumbnail stored, and it is answered like the missing row and
  // the bytes that do not decode.
  EXPECT_EQ(std::get<library::ReplyThumbFailed>(replies[2]).id, none);
  // Black is a separate answer from failed: the picture was read, but it shows nothing.
  EXPECT_EQ(std::get<library::ReplyThumbBlank>(replies[3]).id, black);
  const auto& loaded = std::get<library::ReplyThumbLoaded>(replies[4]);
  EXPECT_EQ(loaded.id, grey);
  // The version is the one from the request, which lets the receiver match the answer to what it
  // asked for.
  EXPECT_EQ(loaded.version, 1u);
  EXPECT_EQ(loaded.image.width, 4u);
  // The answer is RGBA, so 4 x 3 pixels take 48 bytes, with alpha filled in as 255.
  EXPECT_EQ(loaded.image.pixels.size(), 48u);
  EXPECT_NEAR(loaded.image.pixels[0], 128, 3);
  EXPECT_EQ(loaded.image.pixels[3], 255);
}

TEST(LibraryWorkers, MarksClampRatingsLeaveLabelsAndWriteSidecarsWithoutRows) {
  TestCatalog t;
  add_row(t, t.dir / "a.jpg");
  t.exec("UPDATE photos SET label = 'blue'");
  write_file(t.dir / "stray.jpg", "not catalogued");
  auto [tx, rx] = library::ChoreChannel::make();
  auto [rtx, rrx] = library::ReplyChannel::make();
  const uint64_t before = revision();
  // The rating of 7 is above the limit and is stored as 5. A label of nullopt means leave it
  // alone, so the row keeps "blue". The second photo has no row in the catalog.
  tx.send(library::ChoreMarks{{{t.dir / "a.jpg", fingerprint_of(t.dir / "a.jpg"), 1},
                               {t.dir / "stray.jpg", fingerprint_of(t.dir / "stray.jpg"), 2}},
                              uint8_t{7},
                              std::nullopt});
  // Closing the sending end first lets chores_loop run on this thread: it works through what is
  // queued and then returns instead of waiting for more.
  tx.reset();
  library::chores_loop(t.cat, std::move(rx), rtx, {});
  EXPECT_EQ(t.one("SELECT rating || label FROM photos"), "5blue");
  // Two photos in one chore raise the revision once.
  EXPECT_EQ(revision(), before + 1);
  ASSERT_TRUE(fs::exists(sidecar_path(t.dir / "stray.jpg")));
  // The sidecar gets the limited rating too, even though no row was there to update.
  EXPECT_EQ(parse_sidecar(read_whole(sidecar_path(t.dir / "stray.jpg")))->sidecar.rating, 5);
}

TEST(LibraryWorkers, AFailedListIsAnsweredSoTheBrowserAsksAgain) {
  capture_log();
  catalog::Catalog closed;
  std::unique_ptr<library::LibraryWorkers> slot;
  library::LibraryWorkers& w = library::start_workers(slot, closed, {}, {});
  library::post_chore(w, library::ChoreList{});
  // The flag is set by post_chore itself, before the worker has answered.
  EXPECT_TRUE(w.list_in_flight);
  auto reply = w.replies.recv();
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(std::holds_alternative<library::ReplyListFailed>(*reply));
  // Taking the failure yields no records but clears the flag. If it stayed set, the browser would
  // go on waiting for a listing that never comes.
  EXPECT_FALSE(library::take_list_answer(w, *reply).has_value());
  EXPECT_FALSE(w.list_in_flight);
  EXPECT_TRUE(logged_line("catalog not read: Closed"));
  slot.reset();  // the workers end with their view
}

TEST(LibraryWorkers, ChangesPostedDuringAListingMakeItsAnswerStale) {
  TestCatalog t;
  add_row(t, t.dir / "a.jpg");
  // Declared after the catalog and therefore destroyed before it, so the workers end while the
  // catalog they use still exists.
  std::unique_ptr<library::LibraryWorkers> slot;
  library::LibraryWorkers& w = library::start_workers(slot, t.cat, {}, {});
  library::post_chore(w, library::ChoreList{});
  library::post_chore(w, library::ChoreForget{{{t.dir / "a.jpg", "", 1}}});
  // The mark is made when the forget is posted, not when it runs, so the outcome is the same
  // however far the worker has got with the first listing.
  EXPECT_TRUE(w.list_stale);
  auto first = w.replies.recv();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(library::take_list_answer(w, *first).has_value());  // dropped, asked again
  // Dropping the stale answer has already posted a new listing, so the test sends none itself.
  // That one is queued behind the forget and finds the catalog empty.
  EXPECT_TRUE(w.list_in_flight);
  auto second = w.replies.recv();
  ASSERT_TRUE(second.has_value());
  auto records = library::take_list_answer(w, *second);
  ASSERT_TRUE(records.has_value());
  EXPECT_TRUE(records->empty());
}

TEST(LibraryWorkers, ThumbMakeAnswersWithTheNewStampOrZero) {
  library::ThumbMakeRequests q;
  // Each entry holds a path and a stamp. Photo 2 has the higher stamp, so its answer arrives first
  // although its id comes second.
  q.pending[1] = {"/made.jpg", 1};
  q.pending[2] = {"/failed.jpg", 2};
  auto [tx, rx] = library::ReplyChannel::make();
  library::ThumbnailMaker make = [](const fs::path& p) -> std::optional<uint64_t> {
    if (p == "/made.jpg") return 42;
    return std::nullopt;
  };
  std::thread worker([&, tx = std::move(tx)] { library::thumb_make_loop(q, tx, make, {}); });
  auto a = rx.recv(), b = rx.recv();
  {
    std::lock_guard<std::mutex> l(q.m);
    q.stop = true;
    q.cv.notify_all();
  }
  worker.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(std::get<library::ReplyThumbMade>(*a).id, 2);
  // The maker's nullopt is sent on as stamp 0, so a failure is answered too and the request does
  // not stay open.
  EXPECT_EQ(std::get<library::ReplyThumbMade>(*a).thumb_at, 0u);
  EXPECT_EQ(std::get<library::ReplyThumbMade>(*b).thumb_at, 42u);
}
