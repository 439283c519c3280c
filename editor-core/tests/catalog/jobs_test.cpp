// Library jobs: export names and sizes, the export job's failures and cancel, the paste job's counting, and the
// developments thread's order.
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

#include "catalog/jobs.h"
#include "catalog/operations.h"
#include "catalog_support.h"
#include "color/space.h"
#include "develop/develop_defaults.h"
#include "document/composite_cpu.h"
#include "support/io_fixture.h"

using namespace cat_test;

namespace {

// Readers that flatten a document on the CPU, from layer 0 to the last. A failed composite becomes
// an empty optional, and the image is moved out so that its pixels are not copied.
library::PhotoReaders cpu_readers() {
  library::PhotoReaders r;
  r.composite = [](const Document& d) -> std::optional<RasterRgbaF32> {
    auto c = document::composite_tiles(d, 0, d.layers.size());
    if (!c) return std::nullopt;
    return std::move(c->image);
  };
  return r;
}

}  // namespace

TEST(LibraryJobs, ExportNamesNeverOverwrite) {
  TempFolder dir;
  write_file(dir / "out" / "IMG_1.jpg", "kept");
  write_file(dir / "out" / "IMG_1-1.jpg", "kept");
  struct Case {
    fs::path source;
    uint8_t kind;
    std::string want;
  };
  // The kind picks the ending: 0 png, 1 jpg, 2 tif, 3 webp. Only the last extension is replaced, a
  // leading dot is part of the name, and a path without a file name falls back to "photo". In the
  // first case IMG_1.jpg and IMG_1-1.jpg are taken, so the number goes up to 2; IMG_1.png is free
  // and needs none.
  const std::vector<Case> cases = {
      {"/a/IMG_1.CR2", 1, "IMG_1-2.jpg"}, {"/b/IMG_1.CR3", 0, "IMG_1.png"},  {"/c/.hidden", 0, ".hidden.png"},
      {"/d/archive.tar.dng", 1, "archive.tar.jpg"}, {"/e/noext", 2, "noext.tif"}, {"/", 3, "photo.webp"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(library::export_target_path(c.source, dir / "out", c.kind), dir / "out" / c.want) << c.source;
  EXPECT_EQ(read_whole(dir / "out" / "IMG_1.jpg"), "kept");
}

TEST(LibraryJobs, ExportSizes) {
  using P = std::pair<uint64_t, uint64_t>;
  // The short side follows the ratio: 4000 * 2048 / 6000 = 1365.33, which gives 1365.
  EXPECT_EQ(library::export_size(6000, 4000, 2048), (P{2048, 1365}));
  // A limit above the photo's own long side does not enlarge it, and a limit of 0 means no limit.
  EXPECT_EQ(library::export_size(6000, 4000, 8000), (P{6000, 4000}));
  EXPECT_EQ(library::export_size(6000, 4000, 0), (P{6000, 4000}));
  // 1 * 100 / 4000 would round to 0, so a side is held at 1 pixel at least.
  EXPECT_EQ(library::export_size(4000, 1, 100), (P{100, 1}));
}

TEST(LibraryJobs, ExportJobCountsFailuresAndStopsOnCancel) {
  capture_log();
  TempFolder dir;
  fs::create_directories(dir / "in");
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"})
    ASSERT_EQ(io_test::run("convert -size 40x20 xc:'#336699' " + io_test::q(dir / "in" / name)), 0);
  library::ExportRequest req;
  req.folder = dir / "out";
  fs::create_directories(req.folder);
  req.format_kind = 1;
  req.format_value = 90;
  req.long_side = 10;
  // The empty second member means that no open document comes with the item, so the job reads the
  // photo from its file. The missing photo stands in the middle, so b.jpg shows that the job goes
  // on after a failure.
  for (const char* name : {"a.png", "gone.png", "b.png"}) req.items.push_back({{dir / "in" / name, "", 0}, std::nullopt});
  library::JobProgress progress;
  auto r = library::export_job(req, progress, {}, cpu_readers());
  // The values are the exported and the failed photos. One failure is enough to make the whole
  // result an error.
  EXPECT_EQ(r, (library::JobResult{"lib.exported.failed", {2, 1}, true}));
  EXPECT_TRUE(fs::exists(dir / "out" / "a.jpg"));
  EXPECT_TRUE(fs::exists(dir / "out" / "b.jpg"));
  EXPECT_TRUE(logged_line("export of " + (dir / "in" / "gone.png").string() + ": not found"));

  // Cancelled after the third photo: three exported.
  req.items.clear();
  for (const char* name : {"a.png", "b.png", "c.png", "d.png"}) req.items.push_back({{dir / "in" / name, "", 0}, std::nullopt});
  library::JobProgress cancelled;
  library::PhotoReaders counting = cpu_readers();
  int composites = 0;
  // The init-capture copies the old composite function before the assignment replaces it. Calling
  // counting.composite from inside the lambda instead would call the lambda itself without end.
  counting.composite = [&, inner = counting.composite](const Document& d) {
    // The flag goes up while the third photo is being composited. That photo is still finished and
    // the fourth is not begun, hence 3 in the result, without an error.
    if (++composites == 3) cancelled.cancel.store(true);
    return inner(d);
  };
  r = library::export_job(req, cancelled, {}, counting);
  EXPECT_EQ(r, (library::JobResult{"lib.exported", {3}, false}));
}

TEST(LibraryJobs, ExportedPhotosAreSrgbWhateverTheDocumentsSpace) {
  // A developed raw is ProPhoto RGB: its export must still read right in a viewer that ignores profiles.
  const color::Vec3 want{200.0f / 255, 60.0f / 255, 40.0f / 255};
  // The wanted sRGB color is expressed in ProPhoto numbers, so an export that copied the stored
  // numbers without converting them would miss the expected values below.
  const color::Vec3 pro = color::srgb_to_space(want, Space::ProPhoto);
  // Scales 0..1 to the full 16-bit range and rounds, so 0.5 becomes 32768. The clamp comes first
  // because a value outside the range would not fit into uint16_t.
  auto q16 = [](float v) { return uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); };
  Document d = Document::new_with_layer(
      RasterRgba16::filled_rgba16(64, 48, Rgba16{q16(pro[0]), q16(pro[1]), q16(pro[2]), 65535}), "RAW");
  // The layer's numbers mean nothing without their space. This tag has to agree with the
  // conversion above, or the export would convert from the wrong one.
  d.space = Space::ProPhoto;
  TempFolder dir;
  struct Case {
    uint8_t kind, value;
    const char* file;
  } cases[] = {{1, 95, "IMG_7.jpg"}, {0, 0, "IMG_7.png"}, {2, 1, "IMG_7.tif"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    library::ExportRequest req;
    req.folder = dir / "out";
    fs::create_directories(req.folder);
    req.format_kind = c.kind;
    req.format_value = c.value;
    // IMG_7.dng is never written to the folder: the pixels come from the document passed along,
    // and the path only supplies the name. Each format gets a clone, so the document is still
    // there for the next round.
    req.items.push_back({{dir / "IMG_7.dng", "", 0}, d.clone()});
    library::JobProgress progress;
    ASSERT_EQ(library::export_job(req, progress, {}, cpu_readers()), (library::JobResult{"lib.exported.one", {1}, false}));
    const fs::path out = req.folder / c.file;
    std::string profile = io_test::output("exiftool -s3 -ProfileDescription " + io_test::q(out));
    // Cuts the line ending from the tool's output. If nothing but line endings came back,
    // find_last_not_of gives npos, npos + 1 wraps to 0, and the comparison sees an empty string.
    EXPECT_EQ(profile.substr(0, profile.find_last_not_of("\r\n") + 1), "sRGB IEC61966-2.1");
    // ImageMagick's reading of the stored values, profile ignored.
    const std::string px = io_test::output("convert " + io_test::q(out) +
                                           " -crop 1x1+30+20 -format '%[fx:round(255*r)] %[fx:round(255*g)] "
                                           "%[fx:round(255*b)]' info:");
    int r = -1, g = -1, b = -1;
    ASSERT_EQ(std::sscanf(px.c_str(), "%d %d %d", &r, &g, &b), 3) << px;
    // The tolerance of 2 leaves room for JPEG loss and for rounding on the way through 16 bits.
    EXPECT_NEAR(r, 200, 2) << px;
    EXPECT_NEAR(g, 60, 2) << px;
    EXPECT_NEAR(b, 40, 2) << px;
  }
}

TEST(LibraryJobs, PasteCountsOnlySettingsThatLandedSomewhere) {
  TestCatalog t;
  write_file(t.dir / "photo.jpg", "jpeg");
  write_file(t.dir / "kept.cr2", "raw in the catalog");
  write_file(t.dir / "lost.cr2", "raw nowhere");
  // Only kept.cr2 gets a catalog row, so it is the one raw with a second place to store its
  // settings.
  t.cat.with([&](catalog::Connection* c) {
    ASSERT_TRUE(catalog::register_opened(*c, t.dir / "kept.cr2", fingerprint_of(t.dir / "kept.cr2"), 1).ok());
  });
  // Both raws' sidecars cannot be written: their folder entries are taken by folders.
  fs::create_directories(sidecar_path(t.dir / "kept.cr2"));
  // A folder at the sidecar's path stops the write for any user, root included, which removing
  // permissions would not do.
  fs::create_directories(sidecar_path(t.dir / "lost.cr2"));
  Develop copied;
  copied.exposure = 2.0f;
  PresetFile preset = make_develop_preset("copied", copied, filter_preset_groups(PresetKind::Develop, std::vector<uint8_t>{0, 1, 2, 3, 4}));
  std::vector<library::PhotoTarget> targets = {{t.dir / "photo.jpg", "", 0}, {t.dir / "kept.cr2", "", 1},
                                               {t.dir / "lost.cr2", "", 0}};
  library::JobProgress progress;
  // The fourth argument is the number of open documents that took the settings and goes into the
  // first value: 1 plus kept.cr2 makes 2. lost.cr2 is the one failure, and photo.jpg appears in
  // neither number.
  auto r = library::paste_job(t.cat, targets, preset, 1, progress, cpu_readers());
  // kept.cr2 counts (its row took it) and the one open document; lost.cr2 stored nothing anywhere.
  EXPECT_EQ(r, (library::JobResult{"lib.pasted.failed", {2, 1}, true}));
  EXPECT_EQ(t.one("SELECT develop IS NOT NULL FROM photos"), "1");
  t.cat.with([&](catalog::Connection* c) {
    auto back = catalog::develop_by_fingerprint(*c, fingerprint_of(t.dir / "kept.cr2"));
    // Both layers are checked before the value is used: the query can fail, and it can succeed
    // without finding a row.
    ASSERT_TRUE(back.ok() && back->has_value());
    EXPECT_EQ((*back)->develop.exposure, 2.0f);
  });
}

namespace {

// One setting of each development group, the process and the lens identifier, as they read back from a
// photo's sidecar after a paste.
struct PastedFields {
  float temperature, exposure, clarity, hue0, sharpen;
  bool lens_profile;
  float vignette;
  bool ca_auto;
  float ca_red;
  uint8_t process;
  uint64_t lens_id;
  // Compares every field, floats exactly, so a value has to survive being written to the sidecar
  // and read back without any change.
  bool operator==(const PastedFields&) const = default;
};
// Lets a failed comparison print the values under their group names, so the group that went wrong
// can be seen at once.
std::ostream& operator<<(std::ostream& os, const PastedFields& f) {
  return os << "balance " << f.temperature << ", tone " << f.exposure << ", presence " << f.clarity << ", color "
            << f.hue0 << ", detail " << f.sharpen << ", lens " << f.lens_profile << "/" << f.vignette
            << ", aberration " << f.ca_auto << "/" << f.ca_red << ", process " << int(f.process) << ", lens id "
            << f.lens_id;
}
// The values are matched by position, so their order must follow the struct. Two swapped floats
// would still compile.
PastedFields fields_of(const Develop& d) {
  return {d.temperature, d.exposure, d.clarity, d.hsl[0][0], d.sharpen, d.lens_profile,
          d.vignette,    d.ca_auto,  d.ca_red,  d.process,   d.lens_id};
}

}  // namespace

// The groups ticked when copying change on the target; every other setting keeps the target's own value, also
// for a photo with nothing saved (which keeps what it opens with, not the record's old-text defaults).
TEST(LibraryJobs, PasteChangesOnlyTheTickedGroups) {
  TestCatalog t;
  Develop copied = develop_default();
  copied.temperature = 4500.0f;
  copied.exposure = 0.7f;
  copied.clarity = -0.4f;
  copied.hsl[0][0] = 7.0f;
  copied.sharpen = 1.1f;
  copied.lens_profile = true;
  copied.vignette = -0.2f;
  copied.ca_auto = true;
  copied.ca_red = -0.3f;
  // The lens identifier and the process belong to no group. 5 must not reach any target, not even
  // when every group is ticked.
  copied.lens_id = 5;
  // The target's own, every one distinct from the copied value and from the defaults.
  Develop own = develop_default();
  own.temperature = 6100.0f;
  own.exposure = -1.5f;
  own.clarity = 0.3f;
  own.hsl[0][0] = 5.0f;
  own.sharpen = 0.2f;
  own.lens_profile = false;
  own.vignette = 0.4f;
  own.ca_auto = false;
  own.ca_red = 0.1f;
  own.process = 2;
  own.lens_id = 77;
  // What a raw decodes to when nothing is saved for it, e.g. a merged panorama: no lens correction.
  Develop opens_with = develop_default();
  // Differs from develop_default() only in what is set here, so these two fields tell whether a
  // paste started from what the photo opens with or from the plain defaults.
  opens_with.lens_profile = opens_with.ca_auto = false;

  // The tables below are written with these: c for the copied settings, o for the target's own, d
  // for the defaults and w for what the photo opens with. Each expected field thus names the
  // source it must come from.
  const PastedFields c = fields_of(copied), o = fields_of(own), d = fields_of(develop_default()),
                     w = fields_of(opens_with);
  // Where the target's settings come from before the paste: a saved sidecar, the raw's own opening
  // settings, or the plain defaults when the raw cannot be decoded.
  enum class Start { Saved, NothingSaved, NothingSavedUndecodable };
  struct Case {
    const char* what;
    std::vector<uint8_t> ticks;
    Start start;
    PastedFields want;
  };
  // Groups 0 to 4 cover the first five fields in order, 5 the lens pair and 6 the aberration pair;
  // 7 touches none of the fields compared here. For {6, 0} only temperature, ca_auto and ca_red
  // come from c, and the reversed order of the ticks makes no difference.
  const std::vector<Case> cases = {
      {"default ticks", {0, 1, 2, 3, 4}, Start::Saved,
       {c.temperature, c.exposure, c.clarity, c.hue0, c.sharpen, o.lens_profile, o.vignette, o.ca_auto, o.ca_red,
        o.process, o.lens_id}},
      {"lens only", {5}, Start::Saved,
       {o.temperature, o.exposure, o.clarity, o.hue0, o.sharpen, c.lens_profile, c.vignette, o.ca_auto, o.ca_red,
        o.process, o.lens_id}},
      {"balance and aberration", {6, 0}, Start::Saved,
       {c.temperature, o.exposure, o.clarity, o.hue0, o.sharpen, o.lens_profile, o.vignette, c.ca_auto, c.ca_red,
        o.process, o.lens_id}},
      {"nothing ticked", {}, Start::Saved, o},
      {"every group", {0, 1, 2, 3, 4, 5, 6, 7}, Start::Saved,
       {c.temperature, c.exposure, c.clarity, c.hue0, c.sharpen, c.lens_profile, c.vignette, c.ca_auto, c.ca_red,
        o.process, o.lens_id}},
      {"default ticks, nothing saved", {0, 1, 2, 3, 4}, Start::NothingSaved,
       {c.temperature, c.exposure, c.clarity, c.hue0, c.sharpen, w.lens_profile, w.vignette, w.ca_auto, w.ca_red,
        w.process, w.lens_id}},
      {"tone only, nothing saved, no decode", {1}, Start::NothingSavedUndecodable,
       {d.temperature, c.exposure, d.clarity, d.hue0, d.sharpen, d.lens_profile, d.vignette, d.ca_auto, d.ca_red,
        d.process, d.lens_id}},
  };
  int n = 0;
  for (const Case& k : cases) {
    // Every case gets a photo with its own name and content, so a sidecar written by one case
    // cannot serve as the starting point of another.
    const fs::path photo = t.dir / ("photo" + std::to_string(++n) + ".cr2");
    write_file(photo, "raw bytes of " + photo.filename().string());
    // Made afresh for each case, so a raw_default_develop set for one case does not carry over to
    // the next.
    library::PhotoReaders readers = cpu_readers();
    if (k.start == Start::Saved) {
      PhotoSidecar saved;
      saved.fingerprint = fingerprint_of(photo);
      saved.develop = own;
      ASSERT_TRUE(save_sidecar(photo, saved).ok());
    }
    if (k.start == Start::NothingSaved)
      readers.raw_default_develop = [&](const std::vector<uint8_t>&) { return std::optional<Develop>(opens_with); };
    if (k.start == Start::NothingSavedUndecodable)
      readers.raw_default_develop = [](const std::vector<uint8_t>&) { return std::optional<Develop>(); };
    const PresetFile preset = make_develop_preset("copy", copied, filter_preset_groups(PresetKind::Develop, k.ticks));
    library::JobProgress progress;
    // No document is open, hence the 0, and the photo has no catalog row, so the one success
    // counted is the sidecar read back below.
    EXPECT_EQ(library::paste_job(t.cat, {{photo, "", 0}}, preset, 0, progress, readers),
              (library::JobResult{"develop.pasted.all", {1}, false}))
        << k.what;
    auto back = parse_sidecar(read_whole(sidecar_path(photo)));
    ASSERT_TRUE(back) << k.what;
    EXPECT_EQ(fields_of(back->sidecar.develop), k.want) << k.what;
  }
}

TEST(LibraryJobs, DevelopmentsAreWrittenInOrderAndFlushWaitsForThem) {
  TestCatalog t;
  write_file(t.dir / "r.dng", "dng");
  t.cat.with([&](catalog::Connection* c) {
    ASSERT_TRUE(catalog::register_opened(*c, t.dir / "r.dng", fingerprint_of(t.dir / "r.dng"), 1).ok());
  });
  // The receiver is moved on into the loop, which needs a mutable lambda, because a captured value
  // is otherwise const.
  auto [tx, rx] = library::Channel<library::DevelopmentsRequest>::make();
  std::thread th([&, rx = std::move(rx)]() mutable { library::developments_loop(t.cat, std::move(rx)); });
  std::vector<std::string> outcomes;
  // Both saves go to the same photo, so the order shows in the result: written the wrong way
  // round, the sidecar and the catalog would end at 0.5 instead of 1.25.
  for (float ev : {0.5f, 1.25f}) {
    Develop d;
    d.exposure = ev;
    tx.send(library::DevelopmentsSave{t.dir / "r.dng", d, [&](Result<void, IoError> s, Result<void, catalog::CatalogError> c) {
                                        // Runs on the loop's thread without a lock. That works
                                        // because this thread reads outcomes only after the flush
                                        // has answered, and by then both callbacks have run.
                                        outcomes.push_back(std::string(s.ok() ? "ok" : "fail") + "/" + (c.ok() ? "ok" : "fail"));
                                      }});
  }
  auto [ftx, frx] = library::Channel<bool>::make();
  // The request carries the sending end of a second channel. The loop takes requests in order, so
  // the answer on it comes after the two saves sent before.
  tx.send(library::DevelopmentsFlush{std::move(ftx)});
  EXPECT_TRUE(frx.recv().has_value());
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok/ok", "ok/ok"}));
  EXPECT_EQ(parse_sidecar(read_whole(sidecar_path(t.dir / "r.dng")))->sidecar.develop.exposure, 1.25f);
  t.cat.with([&](catalog::Connection* c) {
    EXPECT_EQ((*catalog::develop_by_fingerprint(*c, fingerprint_of(t.dir / "r.dng")))->develop.exposure, 1.25f);
  });
  // No catalog: the sidecar is still written and the catalog's outcome says Closed.
  catalog::Catalog closed;
  // Here the loop runs on the test's own thread, so the request is queued before the loop is
  // started.
  auto [tx2, rx2] = library::Channel<library::DevelopmentsRequest>::make();
  std::string closed_outcome;
  tx2.send(library::DevelopmentsSave{t.dir / "r.dng", Develop{}, [&](Result<void, IoError> s, Result<void, catalog::CatalogError> c) {
                                       closed_outcome = std::string(s.ok() ? "ok" : "fail") + "/" +
                                                        (c.ok() ? "ok" : catalog::to_string(c.error()));
                                     }});
  // Dropping the last sender closes the channel: the loop handles what is queued and then returns.
  // With tx2 still open it would wait for more and the test would hang.
  tx2.reset();
  library::developments_loop(closed, std::move(rx2));
  EXPECT_EQ(closed_outcome, "ok/Closed");
  // Ends the first loop in the same way; without it the join would never return.
  tx.reset();
  th.join();
}

TEST(LibraryJobs, TheJobSlotEndsEvenWhenTheJobNeverAnswers) {
  capture_log();
  // Polls for up to 2000 * 5 ms, which is 10 seconds, and gives an empty optional if no result
  // came, so a stuck job fails the comparison instead of hanging the test.
  auto wait_result = [](std::optional<library::LibraryJob>& slot) {
    for (int i = 0; i < 2000; ++i) {
      if (auto r = library::poll_library_job(slot)) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::optional<library::JobResult>();
  };
  std::optional<library::LibraryJob> slot;
  library::spawn_library_job(slot, "status", [](library::JobProgress& p) {
    p.total.store(1);
    return library::JobResult{"lib.folder.added", {1}, false};
  });
  ASSERT_TRUE(slot.has_value());
  EXPECT_EQ(wait_result(slot), (library::JobResult{"lib.folder.added", {1}, false}));
  // Taking the result also empties the slot, which leaves it free for the second job below.
  EXPECT_FALSE(slot.has_value());

  // This body throws instead of returning. The slot must still deliver a result and become empty,
  // or it would look busy for good.
  library::spawn_library_job(slot, "status", [](library::JobProgress&) -> library::JobResult {
    throw std::runtime_error("the job's body failed");
  });
  EXPECT_EQ(wait_result(slot), (library::JobResult{"op.failed", {}, true}));
  EXPECT_FALSE(slot.has_value());
}

TEST(LibraryJobs, TheDevelopmentsThreadStartsOnceAndAnswersFlushesInOrder) {
  TempFolder dir;
  write_file(dir / "r.nef", "nef");
  // Many senders at once: one thread, and every save before a flush is written when the flush answers.
  std::vector<std::thread> senders;
  // Atomic because the callbacks count on the developments thread. They hold a reference to it, so
  // the flush below must answer before the test ends.
  std::atomic<int> saved{0};
  for (int i = 0; i < 8; ++i)
    senders.emplace_back([&, i] {
      // All eight threads ask for the start at about the same time, and the count of threads at
      // the end shows that only one was made.
      library::start_developments_thread();
      Develop d;
      d.exposure = static_cast<float>(i) / 8.0f;
      library::send_development(library::DevelopmentsSave{
          dir / "r.nef", d, [&](Result<void, IoError> s, Result<void, catalog::CatalogError>) { saved += s.ok(); }});
    });
  // Joining first puts all eight saves into the queue ahead of the flush. A flush sent earlier
  // could be answered before some of them arrived.
  for (auto& t : senders) t.join();
  auto [ftx, frx] = library::Channel<bool>::make();
  library::send_development(library::DevelopmentsFlush{std::move(ftx)});
  EXPECT_TRUE(frx.recv().has_value());
  EXPECT_EQ(saved.load(), 8);
  int threads = 0;
  // On Linux this folder has one entry for each thread of the process, and comm holds the thread's
  // name followed by a line break, so the name is compared as a prefix.
  for (auto& e : fs::directory_iterator("/proc/self/task"))
    if (read_whole(e.path() / "comm").rfind("developments", 0) == 0) ++threads;
  EXPECT_EQ(threads, 1);
}

TEST(LibraryJobs, CatalogThreadsRunTheirJobs) {
  TestCatalog t;
  write_file(t.dir / "a.jpg", "a");
  // Taken before the thread starts. Read afterwards, it could already include the change, and the
  // loop below would wait its full 10 seconds for another.
  const uint64_t before = revision();
  ASSERT_TRUE(library::spawn_catalog_thread(t.cat, t.dir / "a.jpg"));
  for (int i = 0; i < 2000 && revision() == before; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(t.one("SELECT count(*) FROM photos"), "1");
  // Marks a photo offline whose file is in fact there, so the offline thread has something to
  // correct.
  t.exec("UPDATE photos SET offline = 1");
  // Read again after the direct update, so the wait below reacts to the thread's change alone.
  const uint64_t mid = revision();
  ASSERT_TRUE(library::spawn_offline_thread(t.cat));
  for (int i = 0; i < 2000 && revision() == mid; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(t.one("SELECT offline FROM photos"), "0");
  // The threads still hold the test's catalog: they end before it goes.
  EXPECT_TRUE(library::wait_for_workers(std::chrono::seconds(20)));
}

// The program waits for the catalog's workers before it ends; a body that throws still counts as ended.
TEST(LibraryJobs, WaitingForWorkersSeesEveryThreadEnd) {
  std::promise<void> release;
  // A shared_future can be copied into the thread's function, while done is captured by reference
  // and has to outlive the thread.
  std::shared_future<void> go = release.get_future().share();
  std::atomic<int> done{0};
  ASSERT_TRUE(library::start_thread("held", [go, &done] {
    go.wait();
    done.fetch_add(1);
  }));
  ASSERT_TRUE(library::start_thread("throws", [] { throw std::runtime_error("worker failed"); }));
  // The held worker cannot end before release is set, so this short wait must run out, however
  // quickly the throwing worker is done.
  EXPECT_FALSE(library::wait_for_workers(std::chrono::milliseconds(50))) << "a worker is still held";
  release.set_value();
  EXPECT_TRUE(library::wait_for_workers(std::chrono::seconds(20)));
  // Only the held worker adds to the count, so 1 shows that its body ran to the end before the
  // wait returned.
  EXPECT_EQ(done.load(), 1);
}
