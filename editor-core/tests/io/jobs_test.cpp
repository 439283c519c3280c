// The open job's image road and place, the export jobs and the size-field arithmetic.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "io/early_open.h"
#include "io/export.h"
#include "io/image_open.h"
#include "io/export_jobs.h"
#include "io/open_job.h"
#include "io/size_fields.h"
#include "raster/job.h"
#include "transform/free_transform.h"
#include "support/io_fixture.h"

using namespace io_test;

// The first part goes through open_job and its one-shot channel, the rest calls run_open, which
// returns the outcome itself and needs no sender.
TEST(OpenJob, ImageRoadPlaceAndRefusals) {
  TempDir d;
  ASSERT_EQ(run("convert -size 40x20 xc:'rgb(200,100,50)' -density 300 -units PixelsPerInch -depth 16 " + q(d / "a.tif")), 0);
  auto [tx, rx] = io::OneShot<io::OpenOutcome>::make();
  io::OpenRequest req;
  // The request owns the sending end from here on. open_job runs on this thread, so the outcome is
  // already waiting when try_recv looks once, without polling.
  req.result.emplace(std::move(tx));
  req.path = d / "a.tif";
  req.file_name = "a.tif";
  io::open_job(std::move(req));
  auto got = rx.try_recv();
  ASSERT_TRUE(got.has_value());
  auto* opened = std::get_if<io::ImageOpened>(&*got);
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->document.width, 40u);
  EXPECT_EQ(opened->sixteen_bit, 1);
  EXPECT_EQ(opened->document.layers[0].name, "Background");
  // The list must be known to hold something before front() is called on it, hence ASSERT rather
  // than EXPECT.
  ASSERT_FALSE(opened->document.resources->empty());
  EXPECT_EQ(opened->document.resources->front().id, 1005);
  // One outcome is all the channel carries: once it has been taken, the receiver must see the
  // sender gone.
  EXPECT_TRUE(rx.closed());

  // Placed into a 20 x 20 CMYK document: scaled down to fit, centred, with a K plane at the document's size.
  io::OpenRequest place;
  place.path = d / "a.tif";
  place.file_name = "a.tif";
  place.target_id = 7;
  // The 40 x 20 picture is scaled by min(20/40, 20/20) = 0.5 to 20 x 10. Centred in 20 rows it
  // leaves 5 free above and below, so row 0 is transparent and row 10 is covered.
  place.fit_width = place.layer_width = 20;
  place.fit_height = place.layer_height = 20;
  // Zero is a real space number here, not "unset": giving the field a value is what turns the
  // request into a place.
  place.target_space = 0;
  place.target_mode = static_cast<uint8_t>(Mode::Cmyk);
  io::OpenOutcome p = io::run_open(place);
  auto* pl = std::get_if<io::Placed>(&p);
  ASSERT_NE(pl, nullptr);
  EXPECT_EQ(pl->pixels.width, 20u);
  ASSERT_TRUE(pl->k_plane.has_value());
  EXPECT_EQ(pl->k_plane->height, 20u);
  EXPECT_EQ(pl->pixels.pixel_at(10, 0).a, 0);       // above the 20 x 10 picture
  EXPECT_EQ(pl->pixels.pixel_at(10, 10).a, 65535);  // inside it
  // A target space number that names no space is refused, not placed as sRGB.
  place.target_space = 7;
  // The size, file and target stay as they were in the place that worked, so the refusal can be
  // pinned on the space number.
  place.target_mode = static_cast<uint8_t>(Mode::Rgb);
  io::OpenOutcome bad = io::run_open(place);
  ASSERT_TRUE(std::holds_alternative<FileError>(bad));
  EXPECT_EQ(std::get<FileError>(bad).kind, FileErrorKind::Unsupported);

  // Neither file holds a readable image, yet the answer must be Unsupported and not a read
  // failure.
  for (std::string name : {"x.nef", "y.psd"}) {
    write_bytes(d / name, {1, 2, 3});
    io::OpenRequest r;
    r.path = d / name;
    r.file_name = name;
    io::OpenOutcome o = io::run_open(r);
    ASSERT_TRUE(std::holds_alternative<FileError>(o));
    EXPECT_EQ(std::get<FileError>(o).kind, FileErrorKind::Unsupported);
  }
  // The name says PNG but the content starts with the PSD signature 8BPS; the check has to go by
  // the bytes.
  write_bytes(d / "psd.png", {'8', 'B', 'P', 'S', 0, 1});
  EXPECT_TRUE(io::looks_like_psd(d / "psd.png"));
}

namespace {
// Byte-exact comparison of whole tile buffers, including whatever part of a tile lies past the
// image's edge. The tile counts are compared first so that the index stays in range for both
// rasters.
bool same_pixels(const RasterRgba16& a, const RasterRgba16& b) {
  if (a.width != b.width || a.height != b.height || a.tiles.size() != b.tiles.size()) return false;
  for (size_t i = 0; i < a.tiles.size(); ++i)
    if (std::memcmp(a.tiles[i].data(), b.tiles[i].data(), Tile<Rgba16>::BYTES) != 0) return false;
  return true;
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves just this helper, and the
// calling test goes on. Resources are compared by count, layers by name and pixels.
void expect_same_document(const Document& a, const Document& b) {
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.mode, b.mode);
  EXPECT_EQ(a.space, b.space);
  EXPECT_EQ(a.resources->size(), b.resources->size());
  ASSERT_EQ(a.layers.size(), b.layers.size());
  for (size_t i = 0; i < a.layers.size(); ++i) {
    EXPECT_EQ(a.layers[i].name, b.layers[i].name);
    // Both pointers are dereferenced on the next line, so a layer without pixels has to stop the
    // comparison here.
    ASSERT_TRUE(a.layers[i].pixels() && b.layers[i].pixels());
    EXPECT_TRUE(same_pixels(*a.layers[i].pixels(), *b.layers[i].pixels()));
  }
}

// Stands in for the application's thread starter. The true it returns reports that the thread did
// start; a starter that returns false is tried further down. Nobody joins the thread, so it may
// outlive the call that began it.
bool spawn_detached(const std::string&, std::function<void()> body) {
  std::thread(std::move(body)).detach();
  return true;
}

// Leaves target_space unset, so the request opens a document of its own. The result sender is left
// out too: run_open does not need it, and job_outcome adds one.
io::OpenRequest open_request(const std::filesystem::path& path, const std::string& background) {
  io::OpenRequest r;
  r.path = path;
  r.file_name = path.filename().string();
  r.background_name = background;
  return r;
}

// What the open job sends for the request.
io::OpenOutcome job_outcome(io::OpenRequest r) {
  // open_job has finished when it returns, so one try_recv is enough. If nothing was sent, a
  // ReadFailed error takes its place, which expect_same_opened then reports as a failure instead
  // of an empty optional being read.
  auto [tx, rx] = io::OneShot<io::OpenOutcome>::make();
  r.result.emplace(std::move(tx));
  io::open_job(std::move(r));
  auto got = rx.try_recv();
  if (!got) return FileError{"nothing sent", FileErrorKind::ReadFailed};
  return std::move(*got);
}

// get_if gives null when the variant holds something else, so two equal errors do not pass as a
// match: both sides must be opened images. The reduced copy is compared as well, since its size
// depends on preview_target at the time of opening.
void expect_same_opened(const io::OpenOutcome& got, const io::OpenOutcome& want) {
  auto* g = std::get_if<io::ImageOpened>(&got);
  auto* w = std::get_if<io::ImageOpened>(&want);
  ASSERT_TRUE(g && w);
  EXPECT_EQ(g->name, w->name);
  EXPECT_EQ(g->sixteen_bit, w->sixteen_bit);
  expect_same_document(g->document, w->document);
  expect_same_document(g->reduced, w->reduced);
}
}  // namespace

// The photo named on the command line opens early; its open job must send what it would have opened itself: the
// request's names, and the reduced copy at the size asked for when the job runs.
TEST(EarlyOpen, TheJobSendsWhatItWouldOpenItself) {
  TempDir d;
  ASSERT_EQ(run("convert -size 45x31 gradient:red-blue -depth 16 " + q(d / "a.png")), 0);
  ASSERT_EQ(run("convert -size 37x29 plasma:fractal -quality 90 " + q(d / "b.jpg")), 0);
  // preview_target is shared by the whole process, so its value is put back at the end. The body
  // has no ASSERT between here and there; those in the helpers return from the helper alone, so a
  // mismatch does not skip the restore.
  const uint64_t side_before = io::preview_target.load();
  struct Case {
    const char* file;
    uint64_t side_early, side_job;
  };
  // The first case keeps the preview size. The other two lower it after the early open began, 20
  // to 12 and 30 to 16, so a reduced copy made for the early size would not match.
  for (const Case& c : {Case{"a.png", 20, 20}, Case{"b.jpg", 20, 12}, Case{"a.png", 30, 16}}) {
    SCOPED_TRACE(c.file);
    io::preview_target.store(c.side_early);
    io::begin_early_open(d / c.file, spawn_detached);
    // The detached thread may still be decoding when the size changes; the job's outcome must be
    // the same whichever comes first.
    io::preview_target.store(c.side_job);
    const io::OpenOutcome got = job_outcome(open_request(d / c.file, "Fond"));
    // The reference is a plain run_open of an equal request with side_job still in force, so both
    // reduced copies are meant for the same size.
    expect_same_opened(got, io::run_open(open_request(d / c.file, "Fond")));
  }
  io::preview_target.store(20);
  // The first job asks for another file: the early open is given up, the job opens its own file, and a later
  // job of the early file finds nothing to take. Pending only from its start to the first job.
  EXPECT_FALSE(io::early_open_pending());
  io::begin_early_open(d / "a.png", spawn_detached);
  EXPECT_TRUE(io::early_open_pending());
  expect_same_opened(job_outcome(open_request(d / "b.jpg", "Fond")), io::run_open(open_request(d / "b.jpg", "Fond")));
  EXPECT_FALSE(io::early_open_pending());
  // This is the very file that was begun early, but the job for b.jpg has already used up the one
  // chance to take it.
  EXPECT_FALSE(io::take_early_open(open_request(d / "a.png", "Fond")));
  // A place into a document is no document of its own: it opens by itself.
  io::begin_early_open(d / "a.png", spawn_detached);
  io::OpenRequest place = open_request(d / "a.png", "Fond");
  place.target_space = 0;
  // Path and names match the early open; the target space alone makes the difference.
  EXPECT_FALSE(io::take_early_open(place));
  // An early open that failed, or whose thread did not start, leaves the job to open the file and report.
  write_bytes(d / "bad.png", {0x89, 'P', 'N', 'G', 1, 2, 3});
  io::begin_early_open(d / "bad.png", spawn_detached);
  EXPECT_FALSE(io::take_early_open(open_request(d / "bad.png", "Fond")));
  // The starter refuses and never runs the body, so the early open must not be left pending: a job
  // would otherwise count on a result that nobody produces.
  io::begin_early_open(d / "a.png", [](const std::string&, std::function<void()>) { return false; });
  EXPECT_FALSE(io::early_open_pending());
  EXPECT_FALSE(io::take_early_open(open_request(d / "a.png", "Fond")));
  io::preview_target.store(side_before);

  write_bytes(d / "x.nef", {1, 2, 3});
  write_bytes(d / "y.psd", {1, 2, 3});
  write_bytes(d / "psd.png", {'8', 'B', 'P', 'S', 0, 1});
  EXPECT_TRUE(io::opens_early(d / "a.png"));
  EXPECT_TRUE(io::opens_early(d / "b.jpg"));
  // Besides the two unsupported names, the list has PSD content under a PNG name, a path that does
  // not exist and a directory. The streamed name tells which one failed.
  for (const char* name : {"x.nef", "y.psd", "psd.png", "missing.png", "."}) EXPECT_FALSE(io::opens_early(d / name)) << name;
}

namespace {
// Red grows with x and green with y, from 0 to just under 1: at width 400, column 390 holds
// 390/400 = 0.975. The casts to float come before the division, as integer division would give 0
// everywhere.
RasterRgbaF32 gradient(uint64_t w, uint64_t h) {
  return from_fn<RgbaF32>(w, h, RgbaF32{}, [&](uint64_t x, uint64_t y) {
    return RgbaF32{float(x) / float(w), float(y) / float(h), 0.5f, 1.0f};
  });
}
}  // namespace

// The compositor is replaced by a function that returns a gradient of the document's size, so the
// test needs no GPU.
TEST(ExportJobs, PrepareReducedCopy) {
  io::ExportServices s;
  s.composite_for_export = [](const Document& d) -> Result<RasterRgbaF32> { return gradient(d.width, d.height); };
  Document small;
  small.width = 800;
  small.height = 600;
  auto r = io::export_prepare(small, s);
  ASSERT_TRUE(r.ok());
  // 800 x 600 already fits within 1024, so the reduced copy must share the composite's tiles.
  // Equal pixels in a separate buffer would not pass.
  EXPECT_TRUE(r->reduced->tiles[0].same_buffer(r->composite->tiles[0]));
  // The long side is brought to 1024 and the other follows, but never below one pixel: 1 x
  // 1024/5000 is about 0.2 and becomes 1.
  EXPECT_EQ(io::reduced_export_size(1, 5000), (std::pair<uint64_t, uint64_t>{1, 1024}));
  // 2000 x 1024/3000 = 682.67, rounded to 683.
  EXPECT_EQ(io::reduced_export_size(3000, 2000), (std::pair<uint64_t, uint64_t>{1024, 683}));
  s.composite_for_export = [](const Document&) -> Result<RasterRgbaF32> {
    return fail(FileError{"GPU composite: lost", FileErrorKind::Composite});
  };
  // The compositor's error has to come through with its own kind, not be turned into a general
  // export failure.
  EXPECT_EQ(io::export_prepare(small, s).error().kind, FileErrorKind::Composite);
}

TEST(ExportJobs, PreviewWindowEstimateAndWrite) {
  auto comp = std::make_shared<const RasterRgbaF32>(gradient(400, 300));
  io::PreviewRequest p;
  p.composite = comp;
  p.reduced = comp;
  // Export size and composite size are equal at first, so the window needs no resampling.
  p.key.options.width = 400;
  p.key.options.height = 300;
  p.key.options.format = {io::OutputFormat::Png, 0};
  p.key.x = 390;
  p.key.y = 10;
  p.key.width = 50;  // reaches past the image: clamped to the image
  p.key.height = 20;
  io::PreviewResult r = io::export_preview(p);
  // 400 - 390 leaves 10 columns. Rows 10 to 29 lie inside the image, so the height stays 20.
  EXPECT_EQ(r.width, 10u);
  EXPECT_EQ(r.height, 20u);
  EXPECT_FALSE(r.estimate.has_value());
  // Export size differs: the source window is resampled; JPEG estimate scales the reduced encoding.
  p.key.options.width = 800;
  p.key.options.height = 600;
  p.key.options.format = {io::OutputFormat::Jpeg, 90};
  // 796 + 100 runs past the new width of 800, so 4 columns remain.
  p.key.x = 796;
  p.key.width = 100;
  p.estimate_wanted = true;
  p.estimate_width = 800;
  p.estimate_height = 600;
  p.format = {io::OutputFormat::Jpeg, 90};
  r = io::export_preview(p);
  EXPECT_EQ(r.width, 4u);
  ASSERT_TRUE(r.estimate.has_value());
  EXPECT_GT(*r.estimate, 1000u);
  // Four entries for each pixel of the clamped window, not of the requested one: 4 x 20 x 4 = 320.
  EXPECT_EQ(r.rgba.size(), r.width * r.height * 4);
  // Windows stay inside the source and at least a pixel wide, even at the far edge.
  PixelRect w = io::preview_source_window(29996, 0, 30000, 4, 30000, 30000, 7, 7);
  // Column 29996 of 30000 falls at about 6.999 of 7 source columns. Rounding that up would start
  // the window outside the source, and rounding both ends alike could leave it empty.
  EXPECT_LT(w.x0, 7u);
  EXPECT_LE(w.x1, 7u);
  EXPECT_GT(w.x1, w.x0);

  TempDir d;
  io::ExportRequest e;
  e.path = d / "out.png";
  e.display_name = "out";
  // These options still carry the 800 x 600 of the last preview, twice the composite's size in
  // each direction.
  e.options = p.key.options;
  e.options.format = {io::OutputFormat::Png, 0};
  io::ExportServices none;
  auto nothing = io::export_write(e, none);
  // The doubled parentheses keep the comma inside std::pair from splitting the macro's arguments.
  // The pair is the failure result; a plain string means success.
  ASSERT_TRUE((std::holds_alternative<std::pair<std::string, FileError>>(nothing)));
  EXPECT_EQ(std::get<1>(nothing).second.kind, FileErrorKind::WriteFailed);
  EXPECT_FALSE(std::filesystem::exists(e.path));
  // With a composite in the request the same empty services are enough, as nothing has to be
  // rendered.
  e.composite = comp;
  auto ok = io::export_write(e, none);
  ASSERT_TRUE(std::holds_alternative<std::string>(ok));
  EXPECT_TRUE(std::filesystem::exists(e.path));
  // CMYK: the document's composite and K plane become a CMYK TIFF; no K plane falls back to an RGB file.
  auto doc = std::make_shared<Document>();
  doc->width = 400;
  doc->height = 300;
  doc->mode = Mode::Cmyk;
  e.document = doc;
  e.cmyk = true;
  e.options.format = {io::OutputFormat::Tiff, 0};
  e.path = d / "cmyk.tif";
  io::ExportServices gpu;
  // Hands back the colour composite together with a flat K plane, both 400 x 300 like the
  // document. The lambda holds comp by reference, which lives until the end of the test.
  gpu.composite_on_gpu = [&](const Document&) -> Result<io::CompositeWithK> {
    return io::CompositeWithK{*comp, RasterRgbaF32::filled_rgba_f32(400, 300, RgbaF32{0.5f, 0.5f, 0.5f, 1})};
  };
  ASSERT_TRUE(std::holds_alternative<std::string>(io::export_write(e, gpu)));
  // A separate program reads the file back, so the check does not rest on our own TIFF decoder.
  EXPECT_NE(output("identify -format '%[colorspace]' " + q(e.path)).find("CMYK"), std::string::npos);
  // One pixel over the limit of 30000 a side. The height is still 600 from the preview options,
  // which gives the 30001x600 in the error.
  e.options.width = 30001;
  auto big = io::export_write(e, gpu);
  ASSERT_TRUE((std::holds_alternative<std::pair<std::string, FileError>>(big)));
  EXPECT_EQ(std::get<1>(big).second, (FileError{"30001x600", FileErrorKind::TooLarge}));
  // The folder and the last extension go, earlier dots stay. A leading dot starts a name and not
  // an extension, so .hidden is kept whole.
  EXPECT_EQ(io::export_display_name("/a/holiday.final.psd"), std::optional<std::string>("holiday.final"));
  EXPECT_EQ(io::export_display_name(".hidden"), std::optional<std::string>(".hidden"));
}

TEST(ExportJobs, ThreadSendsOneResult) {
  auto [tx, rx] = io::OneShot<io::PrepareResult>::make();
  io::PrepareRequest req;
  req.document.width = 10;
  req.document.height = 10;
  req.result.emplace(std::move(tx));
  io::ExportServices s;
  s.composite_for_export = [](const Document& d) -> Result<RasterRgbaF32> { return gradient(d.width, d.height); };
  io::start_export_prepare_job(std::move(req), s);
  std::optional<io::PrepareResult> got;
  // The job runs on its own thread, so the result is polled for: at most 500 rounds of 10 ms,
  // about five seconds, before the test fails instead of hanging.
  for (int i = 0; i < 500 && !got && !rx.closed(); ++i) {
    got = rx.try_recv();
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->ok());
}

TEST(ExportJobs, TheWriteThreadCountsItsProgressIntoTheRequestsJob) {
  TempDir d;
  auto [tx, rx] = io::OneShot<io::ExportResult>::make();
  io::ExportRequest e;
  e.result.emplace(std::move(tx));
  e.path = d / "layers.psd";
  e.display_name = "layers";
  // Sends the export to write_psd_atomic, which is replaced below, so no file is written and
  // success depends on what that function returns.
  e.psd = true;
  auto doc = std::make_shared<Document>(Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{}), "a"));
  e.document = doc;
  e.composite = std::make_shared<const RasterRgbaF32>(gradient(8, 8));
  e.job = Job::create();
  // The request is moved into the thread further down; this second owner keeps the job readable
  // afterwards.
  std::shared_ptr<Job> job = e.job;
  io::ExportServices s;
  // What the writer counts while it runs on the export thread lands in the job the busy line reads.
  s.write_psd_atomic = [](const Document&, const RasterRgbaF32*, const RasterRgbaF32*, const std::filesystem::path&,
                          bool) -> Result<void> {
    // No job is passed here: set_progress finds the one current on the calling thread, so the
    // export thread must have made the request's job current before it calls the writer.
    job::set_progress(0.5f);
    return {};
  };
  platform::NamedThread t = io::start_export_write_job(std::move(e), s);
  std::optional<io::ExportResult> got;
  for (int i = 0; i < 500 && !got && !rx.closed(); ++i) {
    got = rx.try_recv();
    if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(std::holds_alternative<std::string>(*got));
  // Progress is stored in thousandths, so 0.5 reads as 500.
  EXPECT_EQ(job->progress.load(), 500u);
}

// The image writers count the rows they have written into the job of the export thread, and the decoders the
// rows they have decoded into the opening's: a bar in the status line instead of a spinner.
TEST(ExportJobs, ImageWritersAndDecodersCountTheirRowsIntoTheJob) {
  TempDir d;
  const RasterRgbaF32 image = gradient(40, 300);
  const struct {
    const char* name;
    io::OutputFormat format;
  } written[] = {
      {"a.png", {io::OutputFormat::Png, 0}},  {"b.png", {io::OutputFormat::Png, 1}},
      {"c.jpg", {io::OutputFormat::Jpeg, 90}}, {"d.tif", {io::OutputFormat::Tiff, 0}},
      {"e.tif", {io::OutputFormat::Tiff, 1}},  {"f.webp", {io::OutputFormat::WebP, 0}},
  };
  // Each file written in the first loop is decoded again in the second, so both directions are
  // covered by the same files.
  std::vector<std::string> opened;
  for (const auto& c : written) {
    SCOPED_TRACE(c.name);
    io::ExportOptions o;
    o.width = image.width;
    o.height = image.height;
    o.format = c.format;
    auto [tx, rx] = io::OneShot<io::ExportResult>::make();
    io::ExportRequest e;
    e.result.emplace(std::move(tx));
    e.path = d / c.name;
    e.display_name = c.name;
    e.composite = std::make_shared<const RasterRgbaF32>(image);
    e.options = o;
    // A new job for each file, so a full count left by the previous writer cannot pass for this
    // one's.
    e.job = Job::create();
    std::shared_ptr<Job> writing = e.job;
    platform::NamedThread t = io::start_export_write_job(std::move(e), io::ExportServices{});
    std::optional<io::ExportResult> got;
    for (int i = 0; i < 500 && !got && !rx.closed(); ++i) {
      got = rx.try_recv();
      if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(got.has_value());
    ASSERT_TRUE(std::holds_alternative<std::string>(*got));
    // 300 of 300 rows is 1000 thousandths. A writer that counted nothing, or stopped short of its
    // last row, would show here.
    EXPECT_EQ(writing->progress.load(), 1000u) << "every row written";
    opened.push_back(c.name);
  }
  // Files laid out otherwise than ours: interlaced, tiled and planar.
  ASSERT_EQ(run("convert -size 40x300 gradient: -interlace PNG " + q(d / "g.png")), 0);
  ASSERT_EQ(run("convert -size 40x300 gradient:red-blue -define tiff:tile-geometry=16x16 " + q(d / "h.tif")), 0);
  ASSERT_EQ(run("convert -size 40x300 gradient:red-blue -interlace plane " + q(d / "i.tif")), 0);
  for (const char* name : {"g.png", "h.tif", "i.tif"}) opened.push_back(name);
  for (const std::string& name : opened) {
    SCOPED_TRACE(name);
    io::OpenRequest req;
    req.path = d / name;
    req.file_name = name;
    req.job = Job::create();
    io::OpenOutcome out = io::run_open(req);
    auto* im = std::get_if<io::ImageOpened>(&out);
    ASSERT_NE(im, nullptr);
    EXPECT_EQ(im->document.height, 300u);
    // Decoding counts up to 900 and not 1000, and the bar still stands there when run_open has
    // returned.
    EXPECT_EQ(req.job->progress.load(), 900u) << "every row decoded";
  }
  // Outside an open (a merge decoding its photos under its own job) the decoders leave the job's progress alone.
  std::shared_ptr<Job> other = Job::create();
  // Makes other the current job while the decoder runs, on a file whose rows were counted when
  // run_open opened it. The ASSERT leaves just the lambda.
  job::run(other, false, [&] { ASSERT_TRUE(io::open_image_file(d / "a.png")); });
  EXPECT_EQ(other->progress.load(), job::NO_PROGRESS);
}

TEST(SizeFields, ConversionsLimitsAndTypedNumbers) {
  io::ImageSizeCells c;
  c.unit = io::Unit::Cm;
  // 3000 pixels at 300 per inch are 10 inches, or 25.4 cm.
  EXPECT_NEAR(io::pixels_to_unit(io::Unit::Cm, 3000, 3000, 300), 25.4, 1e-9);
  // 10 cm / 2.54 x 300 = 1181.1, rounded to 1181 pixels.
  io::image_size_set_width(c, 10, 3000, 2000, 300);
  EXPECT_EQ(c.new_width, 1181u);
  c.unit = io::Unit::Percent;
  // The percentage is taken of the original 3000 and not of the 1181 just set; the height follows
  // in proportion, 2000 x 0.5 = 1000.
  io::image_size_set_width(c, 50, 3000, 2000, 300);
  EXPECT_EQ(c.new_width, 1500u);
  EXPECT_EQ(c.new_height, 1000u);
  EXPECT_EQ(io::clamp_side(40000.0), 30000u);
  EXPECT_EQ(io::clamp_side(0.0), 1u);
  // Comparisons with NaN are false, so a plain range check would let it through to the integer
  // conversion, where the result is undefined.
  EXPECT_EQ(io::clamp_side(std::nan("")), 1u);
  io::ImageSizeCells r{io::Unit::Px, 3000, 2000, 300, true};
  // With pixels as the unit a new resolution leaves the pixel count alone. With inches the printed
  // size is kept instead: 3000 / 300 = 10 inches, and at 150 that takes 1500 pixels.
  io::image_size_set_resolution(r, 150, 300);
  EXPECT_EQ(r.new_width, 3000u);
  r.unit = io::Unit::In;
  io::image_size_set_resolution(r, 150, 300);
  EXPECT_EQ(r.new_width, 1500u);
  EXPECT_EQ(r.new_height, 1000u);
  // With true the field holds the change from the present 1000 pixels: no change is 0, the least
  // is 1 - 1000 = -999, and 200 gives 1200. With false it holds the new side itself.
  EXPECT_EQ(io::canvas_field_value(io::Unit::Px, true, 1000, 1000, 72), 0.0);
  EXPECT_EQ(io::canvas_field_minimum(io::Unit::Px, true, 1000, 72), -999.0);
  EXPECT_EQ(io::canvas_field_apply(io::Unit::Px, true, 1000, 200, 72), 1200u);
  EXPECT_EQ(io::canvas_field_value(io::Unit::Px, false, 1000, 1200, 72), 1200.0);
  // The 30000 pixel limit in the field's unit: 30000 / 300 = 100 inches.
  EXPECT_NEAR(io::field_maximum(io::Unit::In, 10, 10, 300), 100.0, 1e-9);

  EXPECT_EQ(io::parse_decimal_comma("1,5"), std::optional<double>(1.5));
  EXPECT_EQ(io::parse_decimal_comma("1.5"), std::optional<double>(1.5));
  EXPECT_EQ(io::parse_decimal_comma("  300 \t"), std::optional<double>(300));
  // The bytes are a no-break space in UTF-8. The literal is split because a hex escape takes every
  // hex digit that follows, so the 7 would become part of it.
  EXPECT_EQ(io::parse_decimal_comma("\xC2\xA0" "7"), std::optional<double>(7));
  EXPECT_EQ(io::parse_decimal_comma("-2e3"), std::optional<double>(-2000));
  // Some of these, such as inf, nan and 0x10, are numbers to strtod but not to a size field. Mixed
  // separators and trailing text are refused whole rather than read up to the first odd character.
  for (const char* bad : {"1.234,5", "", "abc", "1,2,3", "inf", "nan", "0x10", "5px", "."})
    EXPECT_FALSE(io::parse_decimal_comma(bad).has_value()) << bad;
}

TEST(TransformMap, ScaleRotateMove) {
  // Default parameters neither scale nor turn, so the offset alone acts: 3 + 10 = 13 and 4 - 5 =
  // -1.
  transform::TransformParams t;
  t.offset_x = 10;
  t.offset_y = -5;
  auto [a, b] = t.map(3, 4);
  EXPECT_EQ(a, 13);
  EXPECT_EQ(b, -1);
  transform::TransformParams s{100, 100, 0, 0, 2, 2, 0};
  // Scaling works outward from the pivot (100, 100): the point lies 10 to its right, doubled to
  // 20, so x becomes 120.
  auto p = s.map(110, 100);
  EXPECT_FLOAT_EQ(p.first, 120);
  EXPECT_FLOAT_EQ(p.second, 100);
  // A quarter turn takes the scaled distance (20, 0) to (0, 20), so the point lands at (100, 120).
  // The float value of pi is not exact, hence the tolerance.
  s.angle = 3.14159265f / 2;
  p = s.map(110, 100);
  EXPECT_NEAR(p.first, 100, 1e-4);
  EXPECT_NEAR(p.second, 120, 1e-4);
  // The pivot is untouched by scale and angle, so mapping it shows the offset by itself, added
  // after both: 100 + 7 = 107.
  s.offset_x = 7;
  p = s.map(100, 100);
  EXPECT_FLOAT_EQ(p.first, 107);
  EXPECT_FLOAT_EQ(p.second, 100);
}
