// Everything at once on one catalog: a 1,000-photo import, the three library workers, registrations of opened
// photos, the start-up sync and the UI thread's marks, forget and development copies. Nothing is lost, nothing
// deadlocks, and the UI thread's longest wait for the catalog lock is reported.
#include <atomic>
#include <chrono>
#include <future>
#include <iostream>
#include <thread>

#include "catalog/import.h"
#include "catalog/operations.h"
#include "catalog/sync.h"
#include "catalog/thumbnail.h"
#include "catalog/workers.h"
#include "catalog_support.h"
#include "color/mode_convert.h"
#include "document/composite_cpu.h"
#include "io/image_writer.h"

using namespace cat_test;

TEST(CatalogConcurrency, ImportWorkersRegistrationAndMarksTogether) {
  TestCatalog t;
  constexpr int PHOTOS = 1000;
  std::vector<uint8_t> px(16 * 12 * 3);
  for (int i = 0; i < PHOTOS; ++i) {
    // The cast wraps at 256, so photos 0 and 256 get the same pixels and the same JPEG bytes;
    // without the tail added below they would be indistinguishable.
    for (size_t k = 0; k < px.size(); ++k) px[k] = static_cast<uint8_t>(k * 3 + static_cast<size_t>(i));
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(io::encode_jpeg(px.data(), 16, 12, 3, 80, nullptr, jpeg).ok());
    // The tail of each file names it, so that no two photos share a fingerprint.
    std::string bytes(jpeg.begin(), jpeg.end());
    bytes += "#" + std::to_string(i);
    // Photos are spread over seven subfolders, so photo 8 becomes in/d1/p8.jpg. The folder names
    // "in" and "opened" matter: the loop and the SQL checks below tell the two groups apart by
    // them.
    write_file(t.dir / "in" / ("d" + std::to_string(i % 7)) / ("p" + std::to_string(i) + ".jpg"), bytes);
  }
  for (int i = 0; i < 40; ++i) write_file(t.dir / "opened" / ("o" + std::to_string(i) + ".png"), "opened " + std::to_string(i));

  library::PhotoReaders readers;
  readers.composite = [](const Document& d) -> std::optional<RasterRgbaF32> {
    auto c = document::composite_tiles(d, 0, d.layers.size());
    if (!c) return std::nullopt;
    return std::move(c->image);
  };
  // Declared after the catalog and the readers, which the thumbnail function uses by reference, so
  // the workers are destroyed before what they use.
  std::unique_ptr<library::LibraryWorkers> slot;
  library::LibraryWorkers& w = library::start_workers(
      slot, t.cat, [&](const fs::path& p) { return library::make_thumbnail(t.cat, p, readers); }, {});

  library::JobProgress progress;
  // A future from std::async waits in its destructor. These are declared after the catalog,
  // progress and slot, so leaving the test early still waits for the jobs before those objects go.
  auto import = std::async(std::launch::async, [&] { return library::add_folders_job(t.cat, {t.dir / "in"}, progress); });
  auto registrations = std::async(std::launch::async, [&] {
    for (int i = 0; i < 40; ++i) catalog::register_job(t.cat, t.dir / "opened" / ("o" + std::to_string(i) + ".png"));
  });
  auto sync = std::async(std::launch::async, [&] { catalog::startup_sync(t.cat); });

  // The UI thread: lists, asks for thumbnails, marks what it sees, forgets opened photos, copies developments.
  std::chrono::nanoseconds longest{0};
  std::map<std::string, uint8_t> marked;
  std::set<std::string> forgotten;
  uint64_t generation = 0;
  // The clock is read again as the first step inside the lock, so longest measures waiting for the
  // catalog and not the work done by body.
  auto ui_wait = [&](auto&& body) {
    auto start = std::chrono::steady_clock::now();
    t.cat.with([&](catalog::Connection* c) {
      longest = std::max(longest, std::chrono::steady_clock::now() - start);
      body(c);
    });
  };
  bool import_done = false;
  while (!import_done) {
    // The wait paces the loop, and the flag is taken before the rest of the pass, so one full pass
    // still runs after the import has finished.
    import_done = import.wait_for(std::chrono::milliseconds(15)) == std::future_status::ready;
    std::vector<library::PhotoRecord> records;
    ui_wait([&](catalog::Connection* c) {
      auto r = library::list_records(*c);
      // A failed assertion here returns from this lambda only; records then stays empty and the
      // pass continues with nothing to mark.
      ASSERT_TRUE(r.ok());
      records = std::move(*r);
    });
    // As the browser does: one listing in flight at a time.
    while (auto reply = w.replies.try_recv()) (void)library::take_list_answer(w, *reply);
    if (!w.list_in_flight) library::post_chore(w, library::ChoreList{});
    std::vector<library::PhotoTarget> to_mark, to_forget;
    for (const auto& r : records) {
      const std::string p = r.path.string();
      if (p.find("/opened/") != std::string::npos) {
        // A photo is listed only after its registration, and each is registered once by that job,
        // so a forget is not undone by a later registration. Opened photos are not marked, which
        // keeps the two final checks independent.
        if (!forgotten.count(p) && forgotten.size() < 10) {
          to_forget.push_back({r.path, r.fingerprint, r.id});
          forgotten.insert(p);
        }
      } else if (!marked.count(p) && to_mark.size() < 25) {
        to_mark.push_back({r.path, r.fingerprint, r.id});
        // Ratings run from 1 to 5, for example id 7 gives 1 + 7 % 5 = 3. The map is both the guard
        // against marking twice and the expected result at the end.
        marked[p] = static_cast<uint8_t>(1 + r.id % 5);
      }
    }
    for (const auto& target : to_mark)
      library::post_chore(w, library::ChoreMarks{{target}, marked[target.path.string()], std::string("green")});
    if (!to_forget.empty()) library::post_chore(w, library::ChoreForget{to_forget});
    {
      std::lock_guard<std::mutex> l(w.thumb_make->m);
      // A repeated request for the same id overwrites the waiting one with a higher generation, so
      // the queue does not grow with each pass.
      for (size_t i = 0; i < records.size() && i < 20; ++i) w.thumb_make->pending[records[i].id] = {records[i].path, ++generation};
      w.thumb_make->cv.notify_all();
    }
    {
      std::lock_guard<std::mutex> l(w.thumb_load->m);
      for (size_t i = 0; i < records.size() && i < 20; ++i) w.thumb_load->pending[{records[i].id, 0}] = ++generation;
      w.thumb_load->cv.notify_all();
    }
    // The result is dropped; this lookup stands for a development copy and adds a second measured
    // wait for the lock.
    if (!records.empty())
      ui_wait([&](catalog::Connection* c) { (void)catalog::develop_by_fingerprint(*c, records[0].fingerprint); });
  }
  EXPECT_FALSE(import.get().is_error);
  registrations.get();
  sync.get();
  // Let the chores drain: chores run in order, so the answer to a list asked after every change comes last.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto next_list = [&]() -> std::optional<std::vector<library::PhotoRecord>> {
    while (std::chrono::steady_clock::now() < deadline) {
      auto reply = w.replies.try_recv();
      if (!reply) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      auto got = library::take_list_answer(w, *reply);
      if (!w.list_in_flight) return got;
    }
    return std::nullopt;
  };
  // A list still in flight may have been asked before the last marks, so its answer is used up
  // first and a fresh one requested.
  if (w.list_in_flight) (void)next_list();
  library::post_chore(w, library::ChoreList{});
  std::optional<std::vector<library::PhotoRecord>> final_list = next_list();
  // The workers go before the SQL checks, and w must not be used after this.
  slot.reset();
  ASSERT_TRUE(final_list.has_value()) << "no list came back: a worker is stuck";

  EXPECT_EQ(t.one("SELECT count(*) FROM photos WHERE path LIKE '%/in/%'"), std::to_string(PHOTOS));
  EXPECT_EQ(t.one("SELECT count(*) - count(DISTINCT path) FROM photos"), "0");
  // If ten opened photos were forgotten, 40 - 10 = 30 rows must remain: more means a lost forget,
  // fewer a lost registration.
  EXPECT_EQ(t.one("SELECT count(*) FROM photos WHERE path LIKE '%/opened/%'"), std::to_string(40 - forgotten.size()));
  for (const auto& [path, rating] : marked) {
    // Rating and label are joined into one text such as "3green", so a mark lost in either column,
    // or overwritten by the import, fails.
    EXPECT_EQ(t.one("SELECT rating || label FROM photos WHERE path = '" + path + "'"),
              std::to_string(rating) + "green")
        << path;
  }
  EXPECT_EQ(t.one("PRAGMA integrity_check"), "ok");
  // The wait is printed and not asserted, since it depends on the machine.
  std::cout << "longest wait of the UI thread for the catalog lock during a " << PHOTOS
            << "-photo import: " << std::chrono::duration<double, std::milli>(longest).count() << " ms\n";
}
