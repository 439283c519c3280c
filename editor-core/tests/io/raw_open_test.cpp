// The raw open's steps that need no decoder: where saved settings come from (sidecar, then catalog, then the
// defaults), saved geometry against the photo's size, the layer pointed at its file, and the raw load job's
// messages. The decoders are faked; the real ones are exercised by the raw tests.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>

#include "catalog/catalog_support.h"
#include "io/opened_image.h"
#include "io/raw_load_job.h"
#include "io/raw_open.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Decoders that know every file as a w x h photo.
RawJobSteps sized_steps(uint64_t w, uint64_t h) {
  // The file's bytes are ignored, and the fits step agrees to any size, so a refusal seen with
  // these steps comes from the size checks in the open itself.
  RawJobSteps s;
  s.open = [w, h](const std::vector<uint8_t>&) -> Result<std::pair<uint64_t, uint64_t>, FileError> {
    return std::pair<uint64_t, uint64_t>{w, h};
  };
  s.fits = [](uint64_t, uint64_t) { return true; };
  return s;
}

PhotoSidecar saved_with_exposure(const std::string& fingerprint, float exposure) {
  PhotoSidecar s;
  s.fingerprint = fingerprint;
  s.develop.exposure = exposure;
  // Differs from the 4 that default development uses, so a test can tell a restored value from a
  // default one.
  s.develop.process = 2;
  return s;
}

// Counts how often the catalog is asked and gives a settable answer. The lookup holds a pointer to
// the probe, so the probe must outlive it, and a change to the answer shows in lookups made
// earlier.
struct CatalogProbe {
  int asked = 0;
  std::optional<PhotoSidecar> answer;
  io::SavedDevelopLookup lookup() {
    return [this](const std::string&) {
      ++asked;
      return answer;
    };
  }
};

}  // namespace

TEST(RawOpenSettings, SidecarFirstThenCatalogThenDefaults) {
  TempFolder dir;
  const fs::path photo = dir / "IMG_1.CR2";
  const std::string content = "raw bytes of a photo";
  write_whole(photo, content);
  const std::vector<uint8_t> bytes = bytes_of(content);
  // Computed from the same bytes that are passed to the open, so saved settings carrying it count
  // as this photo's.
  const std::string fp = photo_fingerprint(bytes);
  const RawJobSteps steps = sized_steps(6000, 4000);

  // Nothing saved: no settings, and the catalog was asked.
  CatalogProbe cat;
  auto none = io::open_raw_with_settings(photo, bytes, steps, cat.lookup());
  ASSERT_TRUE(none.ok()) << none.error().message;
  EXPECT_FALSE(none->saved);
  EXPECT_EQ(cat.asked, 1);
  EXPECT_EQ(none->width, 6000u);
  EXPECT_EQ(none->fingerprint, fp);
  // No catalog open at all: the same.
  EXPECT_FALSE(io::open_raw_with_settings(photo, bytes, steps, {})->saved);

  // A catalog row only.
  cat.answer = saved_with_exposure(fp, 1.5f);
  auto from_catalog = io::open_raw_with_settings(photo, bytes, steps, cat.lookup());
  ASSERT_TRUE(from_catalog->saved);
  EXPECT_EQ(from_catalog->saved->develop.exposure, 1.5f);

  // A sidecar of another photo under the name does not count; the catalog answers.
  ASSERT_TRUE(save_sidecar(photo, saved_with_exposure("99 0000000000000000", -1.0f)).ok());
  EXPECT_EQ(io::open_raw_with_settings(photo, bytes, steps, cat.lookup())->saved->develop.exposure, 1.5f);

  // The matching sidecar wins, and the catalog is not consulted at all.
  ASSERT_TRUE(save_sidecar(photo, saved_with_exposure(fp, 0.25f)).ok());
  // Set back to zero because the earlier opens were counted too; the check for zero at the end
  // then speaks for this open alone.
  cat.asked = 0;
  auto from_sidecar = io::open_raw_with_settings(photo, bytes, steps, cat.lookup());
  ASSERT_TRUE(from_sidecar->saved);
  EXPECT_EQ(from_sidecar->saved->develop.exposure, 0.25f);
  EXPECT_EQ(from_sidecar->saved->develop.process, 2);
  EXPECT_EQ(cat.asked, 0);
}

TEST(RawOpenSettings, APipeUnderTheSidecarsNameNeitherBlocksNorCounts) {
  TempFolder dir;
  const fs::path photo = dir / "pipe.nef";
  write_whole(photo, "photo");
  // Opening a pipe for reading waits until someone opens it for writing, and nobody does here. A
  // reader that did not look at the file type first would hang the test.
  ASSERT_EQ(::mkfifo(sidecar_path(photo).c_str(), 0600), 0);
  CatalogProbe cat;
  auto r = io::open_raw_with_settings(photo, bytes_of("photo"), sized_steps(10, 10), cat.lookup());
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->saved);
  // The unusable sidecar counts as none, so the search goes on to the catalog.
  EXPECT_EQ(cat.asked, 1);
}

TEST(RawOpenSettings, RefusalsComeBeforeAnyDecode) {
  TempFolder dir;
  RawJobSteps foreign;
  foreign.open = [](const std::vector<uint8_t>&) -> Result<std::pair<uint64_t, uint64_t>, FileError> {
    return fail(FileError{"LibRaw -2: Unsupported file format or not RAW file", FileErrorKind::Unsupported});
  };
  auto r = io::open_raw_with_settings(dir / "a.dng", bytes_of("text"), foreign, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FileErrorKind::Unsupported);
  // Finding the text at position 0 is a prefix check: the decoder's own message must come through
  // with its start intact.
  EXPECT_EQ(r.error().message.rfind("LibRaw ", 0), 0u);
  // Sides over 30000 or zero, from the metadata alone.
  auto wide = io::open_raw_with_settings(dir / "a.dng", bytes_of("x"), sized_steps(30001, 10), {});
  // 30001 is one past the largest side allowed. A zero side is reported as Corrupt instead, so
  // callers can tell the two refusals apart.
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().kind, FileErrorKind::TooLarge);
  auto empty = io::open_raw_with_settings(dir / "a.dng", bytes_of("x"), sized_steps(0, 10), {});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().kind, FileErrorKind::Corrupt);
}

TEST(RawOpenDefaults, DefaultDevelopmentFollowsTheDecode) {
  DecodedRaw plain;
  // White at 1 in each channel means no headroom, as log2(1) is 0, which is why highlights are
  // expected to be 0 below.
  plain.white = {1.0f, 1.0f, 1.0f};
  const Develop d = io::default_develop_for_raw(plain);
  EXPECT_EQ(d.process, 4);
  EXPECT_TRUE(d.lens_profile);
  EXPECT_TRUE(d.ca_auto);
  EXPECT_EQ(d.capture, 1.0f);
  EXPECT_EQ(d.noise_color, 0.25f);
  EXPECT_EQ(d.sharpen, 0.75f);
  EXPECT_EQ(d.lens_ca, 1.0f);
  EXPECT_EQ(d.defringe, Defringe{});
  EXPECT_EQ(d.defringe.purple.hue, 305.0f);
  EXPECT_EQ(d.highlights, 0.0f);
  EXPECT_FALSE(d.bw);
  ASSERT_TRUE(d.masks.list);
  EXPECT_TRUE(d.masks.list->empty());

  struct Case {
    const char* what;
    std::array<float, 3> white;
    bool panorama, bw;
    float highlights;
    bool lens_profile, ca_auto;
    float lens_ca;
  };
  // Highlights are log2 of the smallest white channel that is a number: {8, 4, 16} gives log2(4) =
  // 2, {NaN, 2, 4} gives 1, and 0.25 would give -2 but is held at 0. A panorama turns off the lens
  // profile and ca_auto; a black-and-white negative keeps the lens profile but sets lens_ca to 0.
  const Case cases[] = {
      {"headroom: log2 of the smallest channel", {8.0f, 4.0f, 16.0f}, false, false, 2.0f, true, true, 1.0f},
      {"a NaN channel is passed over", {NAN, 2.0f, 4.0f}, false, false, 1.0f, true, true, 1.0f},
      {"below 1 clamps to no headroom", {0.25f, 0.5f, 0.5f}, false, false, 0.0f, true, true, 1.0f},
      {"a panorama has no lens", {1, 1, 1}, true, false, 0.0f, false, false, 1.0f},
      {"a black-and-white negative", {1, 1, 1}, false, true, 0.0f, true, false, 0.0f},
  };
  for (const Case& c : cases) {
    DecodedRaw r;
    r.white = c.white;
    r.panorama = c.panorama;
    if (c.bw) r.bw = Bw{};
    const Develop got = io::default_develop_for_raw(r);
    EXPECT_FLOAT_EQ(got.highlights, c.highlights) << c.what;
    EXPECT_EQ(got.lens_profile, c.lens_profile) << c.what;
    EXPECT_EQ(got.ca_auto, c.ca_auto) << c.what;
    EXPECT_EQ(got.lens_ca, c.lens_ca) << c.what;
    EXPECT_EQ(got.bw.has_value(), c.bw) << c.what;
  }
}

TEST(RawOpenGeometry, SavedEditsAreClampedOrDroppedAgainstThePhoto) {
  auto crop_to = [](float w, float h, float angle) {
    GeomOp g;
    g.kind = GeomOp::Kind::CropTo;
    g.crop_to = {100.0f, 100.0f, w, h, angle};
    return g;
  };
  struct Case {
    const char* what;
    std::vector<GeomOp> saved;
    size_t kept;
    uint64_t w, h;  // the size after the kept edits, from 6000 x 4000
  };
  // An angled crop may reach outside the photo, so its area is limited instead: four times 6000 x
  // 4000 is 96 million pixels, which 9000 x 9000 (81 million) meets and 20000 x 20000 (400
  // million) does not. A straight crop is rounded to whole pixels with a minimum of 1, so 100.5 x
  // 0.2 becomes 101 x 1.
  const Case cases[] = {
      {"a crop past the photo is clamped", {GeomOp::crop_rect(0, 0, 9000, 9000)}, 1, 6000, 4000},
      {"a crop starting past the photo keeps one pixel", {GeomOp::crop_rect(7000, 5000, 8000, 6000)}, 1, 1, 1},
      {"rotate exchanges the sides the crop is clamped to", {GeomOp::rotate(true), GeomOp::crop_rect(0, 0, 9000, 9000)},
       2, 4000, 6000},
      {"a straight rotated crop too wide is dropped", {crop_to(30001.0f, 100.0f, 0.0f)}, 0, 6000, 4000},
      {"a straight crop is rounded half away from zero", {crop_to(100.5f, 0.2f, 0.0f)}, 1, 101, 1},
      {"an angled crop over four times the area is dropped", {crop_to(20000.0f, 20000.0f, 5.0f)}, 0, 6000, 4000},
      {"an angled crop within it is kept", {crop_to(9000.0f, 9000.0f, 5.0f)}, 1, 9000, 9000},
      {"a NaN side counts as 1", {crop_to(NAN, 50.0f, 0.0f)}, 1, 1, 50},
      {"a scale past the limit is dropped", {GeomOp::scale(40000, 10)}, 0, 6000, 4000},
      {"a scale side of 0 becomes 1", {GeomOp::scale(0, 300)}, 1, 1, 300},
      {"flips and shifts pass", {GeomOp::flip(true), GeomOp::shift(-5, 7)}, 2, 6000, 4000},
  };
  for (const Case& c : cases) {
    // The walk points at the saved list, so the list must outlive it, and carries the photo's size
    // forward from edit to edit. Each edit is judged against the size left by those before it; a
    // dropped one leaves that size as it was.
    io::SavedGeometry walk{&c.saved, 0, 6000, 4000};
    std::vector<GeomOp> kept;
    while (auto op = io::saved_geometry_next(walk)) kept.push_back(*op);
    EXPECT_EQ(kept.size(), c.kept) << c.what;
    EXPECT_EQ(walk.width, c.w) << c.what;
    EXPECT_EQ(walk.height, c.h) << c.what;
  }
  // The clamped values are the ones handed out.
  const std::vector<GeomOp> wide = {GeomOp::crop_rect(10, 20, 9000, 9000)};
  io::SavedGeometry walk{&wide, 0, 6000, 4000};
  const GeomOp got = *io::saved_geometry_next(walk);
  // The rectangle holds edges, not a width and height: the right and bottom edges are cut to 6000
  // and 4000, while the left and top stay at 10 and 20.
  EXPECT_EQ(got.crop, (GeomOp::Rect{10, 20, 6000, 4000}));
}

TEST(RawOpenLayer, TheLayerTakesItsFileAndTheSavedSettings) {
  TempFolder dir;
  const fs::path photo = dir / "p.dng";
  write_whole(photo, "the photo's bytes");
  const std::string fp = photo_fingerprint(bytes_of("the photo's bytes"));
  DecodedRaw decoded;
  auto fresh = [&] {
    RawLayer l = io::new_raw_source(fp, "p.dng", 4, decoded, ShotInfo{}, 6000, 4000);
    // Set here so that the saved settings below, which have it false, would be seen to overwrite
    // it.
    l.develop.scan = true;
    return l;
  };

  // No saved settings: the decoded size, the defaults, the file present by path, no bytes kept.
  RawLayer layer = fresh();
  // A new source does not count as present until build_raw_layer has checked the file against the
  // fingerprint.
  EXPECT_FALSE(layer.source->present);
  EXPECT_EQ(io::build_raw_layer(layer, photo, std::nullopt, 6000, 4000), std::make_pair(uint64_t{6000}, uint64_t{4000}));
  ASSERT_TRUE(layer.source->path);
  EXPECT_EQ(*layer.source->path, photo.string());
  EXPECT_EQ(layer.source->fingerprint, fp);
  EXPECT_TRUE(layer.source->present);
  EXPECT_EQ(layer.source->bytes, nullptr);
  EXPECT_EQ(layer.develop.process, 4);

  // Saved settings: all but `scan`; their edits validated; a saved size of 0 x 0 ignored.
  PhotoSidecar saved = saved_with_exposure(fp, 0.75f);
  saved.develop.scan = false;
  // The rotation turns 6000 x 4000 into 4000 x 6000, the crop is clamped to that, and the scale is
  // dropped for its side of 40000. Two edits stay, and the returned size is 4000 x 6000.
  saved.geometry = {GeomOp::rotate(true), GeomOp::crop_rect(0, 0, 9000, 9000), GeomOp::scale(40000, 1)};
  layer = fresh();
  EXPECT_EQ(io::build_raw_layer(layer, photo, saved, 6000, 4000), std::make_pair(uint64_t{4000}, uint64_t{6000}));
  EXPECT_EQ(layer.develop.exposure, 0.75f);
  EXPECT_TRUE(layer.develop.scan);
  ASSERT_EQ(layer.geometry.size(), 2u);
  EXPECT_EQ(layer.geometry[1].crop, (GeomOp::Rect{0, 0, 4000, 6000}));

  // A saved size is used when it is sane, and ignored when it is absurd.
  saved.width = 3000;
  saved.height = 2000;
  layer = fresh();
  // The saved size wins over the 4000 x 6000 that the edits would give.
  EXPECT_EQ(io::build_raw_layer(layer, photo, saved, 6000, 4000), std::make_pair(uint64_t{3000}, uint64_t{2000}));
  // Each side is still within the 30000 limit, so it is the total, 900 million pixels, that is too
  // much for the budget set below. The size then falls back to the one from the edits.
  saved.width = 30000;
  saved.height = 30000;
  io::set_memory_budget_for_tests(uint64_t{1} << 30);
  layer = fresh();
  EXPECT_EQ(io::build_raw_layer(layer, photo, saved, 6000, 4000), std::make_pair(uint64_t{4000}, uint64_t{6000}));
  // The budget is shared by the whole process, so it is put back before other tests run. The check
  // above does not end the test when it fails, so this line is still reached.
  io::set_memory_budget_for_tests(0);

  // The file gone, replaced, or a pipe in its place: the source is not present, and nothing blocks.
  const fs::path pipe = dir / "pipe.dng";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  write_whole(dir / "other.dng", "other bytes");
  // Reading /dev/zero would never end and opening the pipe would wait for a writer, so the file
  // type has to be checked before any reading. The other file can be read, but its fingerprint is
  // not the layer's.
  for (const fs::path& p : {dir / "gone.dng", dir / "other.dng", pipe, fs::path("/dev/zero")}) {
    layer = fresh();
    io::build_raw_layer(layer, p, std::nullopt, 6000, 4000);
    EXPECT_FALSE(layer.source->present) << p;
  }
}

namespace {

struct LoadRun {
  std::vector<std::string> log;
  std::optional<io::WholeRaw> message;  // none: nothing was sent
  int repaints = 0;
};

// Runs the load job to its end on this thread and gathers what it logged, sent and asked to
// repaint. Log capture starts first, so that no line of the job is missed.
LoadRun run_load(Result<io::FinishedRaw, FileError> decode, const ShotInfo& expected, bool keep_receiver = true) {
  cat_test::capture_log();
  auto [sender, receiver] = io::OneShot<io::WholeRaw>::make();
  std::optional<io::OneShot<io::WholeRaw>::Receiver> rx;
  // Without a listener, the receiver is moved into a local that dies at the closing brace, before
  // the job starts. Left in its binding, it would live until this function returns and the job
  // would still find a receiver.
  if (keep_receiver) rx.emplace(std::move(receiver));
  else { auto dropped = std::move(receiver); }
  LoadRun run;
  io::RawLoadState state;
  state.sender.emplace(std::move(sender));
  // The closure holds a pointer to the result, so it can be copied without copying the result. The
  // call moves the result out, so decode has its value to give one time.
  auto shared = std::make_shared<Result<io::FinishedRaw, FileError>>(std::move(decode));
  state.decode = [shared] { return std::move(*shared); };
  state.expected = expected;
  state.repaint = [&run] { ++run.repaints; };
  io::raw_load_job(std::move(state));
  // Taken without waiting, so the job must have sent its message before returning. An empty
  // optional means nothing was sent; a message holding a null pointer means the decode failed.
  if (rx) run.message = rx->try_recv();
  run.log = cat_test::logged();
  return run;
}

// Start and end are compared separately because the milliseconds between them differ from run to
// run. The length test keeps the subtraction from wrapping on a line shorter than the suffix, and
// an empty suffix fits any line.
bool has_prefix(const std::vector<std::string>& lines, const std::string& prefix, const std::string& suffix = "") {
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0 && l.size() >= suffix.size() && l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

}  // namespace

TEST(RawLoadJob, SendsOneMessageAndLogsInEveryCase) {
  const std::string mismatch = "RAW: the whole light's shot isn't the one read at half the size";
  ShotInfo shot;
  shot.camera = "Camera";
  shot.iso = 200;
  auto whole = [&](ShotInfo s) {
    auto raw = std::make_shared<DecodedRaw>();
    // Marks the photo, so the test can see that the one decoded is the one received.
    raw->width = 6000;
    return Result<io::FinishedRaw, FileError>(io::FinishedRaw{raw, std::move(s)});
  };

  LoadRun same = run_load(whole(shot), shot);
  // Checks both layers: that a message came, and that the pointer in it is not null.
  ASSERT_TRUE(same.message && *same.message);
  EXPECT_EQ((*same.message)->width, 6000u);
  EXPECT_TRUE(has_prefix(same.log, "RAW whole light made in ", " ms after the preview's")) << same.log.size();
  EXPECT_FALSE(has_prefix(same.log, mismatch));
  EXPECT_EQ(same.repaints, 1);

  // Another shot: the mismatch is logged and the photo still sent.
  ShotInfo other = shot;
  other.iso = 400;
  LoadRun differs = run_load(whole(other), shot);
  EXPECT_TRUE(has_prefix(differs.log, mismatch));
  ASSERT_TRUE(differs.message && *differs.message);
  // A NaN never matches, not even itself.
  ShotInfo nan = shot;
  nan.focal = NAN;
  EXPECT_TRUE(has_prefix(run_load(whole(nan), nan).log, mismatch));

  // A failed decode: the line ends in " (failed)" and the message is empty.
  LoadRun failed = run_load(fail(FileError{"LibRaw -100010: cancelled", FileErrorKind::Cancelled}), shot);
  EXPECT_TRUE(has_prefix(failed.log, "RAW whole light made in ", " ms after the preview's (failed)"));
  ASSERT_TRUE(failed.message);
  // A failure still sends a message, so a waiting receiver learns that no photo will come.
  EXPECT_EQ(*failed.message, nullptr);
  EXPECT_EQ(failed.repaints, 1);

  // Nobody listening any more: the photo is dropped, the job ends normally.
  LoadRun gone = run_load(whole(shot), shot, false);
  // The repaint is asked for even when the photo could not be delivered.
  EXPECT_EQ(gone.repaints, 1);
}
