// A raw file opened as a document through the real decoders and the GPU: the default development, settings
// saved in a sidecar (their demosaic, their geometry), the reduced pair with its placeholder, the open job's raw
// road with its load job and its cancel, and the files it refuses without harm.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "document/session.h"
#include "io/open_job.h"
#include "io/raw_open.h"
#include "io/raw_load_job.h"
#include "io/raw_reduced.h"
#include "raw_fixtures.h"
#include "raw_handover.h"
#include "raw_log_capture.h"

namespace {

namespace fs = std::filesystem;

fs::path write_temp(const std::string& name, const rawtest::Bytes& bytes) {
  const fs::path p = rawtest::temp_dir() / name;
  fs::remove(sidecar_path(p));
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return p;
}

// Skips the test on a machine without any GPU (not even a software one).
#define OPEN_OR_SKIP(var, expr)                                                   \
  auto var = (expr);                                                              \
  if (!var && var.error().kind == FileErrorKind::NoGpu) GTEST_SKIP() << "no GPU"; \
  ASSERT_TRUE(var.ok()) << var.error().message

const RawJobSteps& steps() {
  static const RawJobSteps s = raw_adapter::job_steps();
  return s;
}

Result<io::OpenedRaw, FileError> open(const fs::path& path, std::shared_ptr<Job> job = nullptr) {
  auto bytes = io::read_raw_file(path);
  if (!bytes) return fail(std::move(bytes).error());
  return io::open_raw_document(path, std::move(*bytes), "RAW", steps(), {}, job);
}

std::optional<std::string> line_starting(const std::string& prefix) {
  for (const std::string& l : rawtest::logged())
    if (l.rfind(prefix, 0) == 0) return l;
  return std::nullopt;
}

void save_settings(const fs::path& photo, uint8_t process, std::vector<GeomOp> geometry) {
  auto bytes = io::read_raw_file(photo);
  ASSERT_TRUE(bytes.ok());
  PhotoSidecar s;
  s.fingerprint = photo_fingerprint(*bytes);
  s.develop.process = process;
  s.geometry = std::move(geometry);
  ASSERT_TRUE(save_sidecar(photo, s).ok());
}

}  // namespace

TEST(RawDocumentOpen, WithoutSavedSettingsTheDefaultsDevelopAtFullSize) {
  const fs::path path = write_temp("open.dng", rawtest::bayer_photo_dng());
  rawtest::capture_log();
  OPEN_OR_SKIP(r, open(path));
  const Document& d = r->document;
  EXPECT_EQ(d.mode, Mode::Rgb);
  EXPECT_EQ(d.space, Space::ProPhoto);
  ASSERT_EQ(d.layers.size(), 1u);
  const Layer& l = d.layers[0];
  EXPECT_EQ(l.name, "RAW");
  ASSERT_TRUE(l.raw);
  EXPECT_EQ(l.raw->name, "open.dng");
  EXPECT_EQ(d.width, l.raw->width);
  EXPECT_GT(d.width, 600u);
  const Develop& dev = l.raw->develop;
  EXPECT_EQ(dev.process, 4);
  EXPECT_TRUE(dev.lens_profile);
  EXPECT_TRUE(dev.ca_auto);
  EXPECT_EQ(dev.capture, 1.0f);
  EXPECT_EQ(dev.defringe, Defringe{});
  // The document refers to its file by path and fingerprint only.
  ASSERT_TRUE(l.raw->source && l.raw->source->path);
  EXPECT_EQ(*l.raw->source->path, path.string());
  EXPECT_EQ(l.raw->source->bytes, nullptr);
  EXPECT_TRUE(l.raw->source->present);
  EXPECT_EQ(l.raw->developed_key, develop_key(*l.raw, Mode::Rgb, Space::ProPhoto, d.width, d.height))
      << "the layer shows its current development, so nothing is developed again at once";
  ASSERT_TRUE(r->source);
  EXPECT_EQ(r->source->demosaic, 1u) << "process 4 demosaics with the program's own hook";
  // Developed pixels: the synthetic scene is neither black nor one flat colour.
  const RasterRgba16& px = *l.pixels();
  uint32_t lo = 65535, hi = 0;
  for (uint64_t y = 0; y < px.height; y += 37)
    for (uint64_t x = 0; x < px.width; x += 41) {
      lo = std::min<uint32_t>(lo, px.pixel_at(x, y).g);
      hi = std::max<uint32_t>(hi, px.pixel_at(x, y).g);
    }
  EXPECT_GT(hi, 4000u);
  EXPECT_GT(hi - lo, 2000u);
  const auto line = line_starting("RAW opened: decoded in ");
  ASSERT_TRUE(line);
  EXPECT_NE(line->find(" ms, developed at full size (" + std::to_string(d.width) + "\xC3\x97" +
                       std::to_string(d.height) + ") in "),
            std::string::npos)
      << *line;
}

TEST(RawDocumentOpen, SavedSettingsChooseTheDemosaicAndTheirEditsFitThePhoto) {
  const fs::path path = write_temp("saved.dng", rawtest::bayer_photo_dng());
  // Process 1: LibRaw's own interpolation; 2: the program's hooks with the X-Trans pair.
  save_settings(path, 1, {});
  OPEN_OR_SKIP(p1, open(path));
  EXPECT_EQ(p1->source->demosaic, 2u);
  EXPECT_EQ(p1->document.layers[0].raw->develop.process, 1);
  save_settings(path, 2, {});
  OPEN_OR_SKIP(p2, open(path));
  EXPECT_EQ(p2->source->demosaic, 0u);

  // A crop far past the photo is clamped: the photo develops at its own size. Rotated once, the sides swap,
  // and the log line says so.
  save_settings(path, 4, {GeomOp::crop_rect(0, 0, 9000, 9000)});
  OPEN_OR_SKIP(cropped, open(path));
  const uint64_t w = cropped->document.width, h = cropped->document.height;
  EXPECT_EQ(w, cropped->document.layers[0].raw->width);
  EXPECT_EQ(h, cropped->document.layers[0].raw->height);
  rawtest::capture_log();
  save_settings(path, 4, {GeomOp::rotate(true)});
  OPEN_OR_SKIP(turned, open(path));
  EXPECT_EQ(turned->document.width, h);
  EXPECT_EQ(turned->document.height, w);
  const auto line = line_starting("RAW opened: ");
  ASSERT_TRUE(line);
  EXPECT_NE(line->find("(" + std::to_string(h) + "\xC3\x97" + std::to_string(w) + ")"), std::string::npos) << *line;
}

TEST(RawDocumentOpen, ALargePhotoOpensReducedOverAOneTilePlaceholder) {
  auto bytes = std::make_shared<const std::vector<uint8_t>>(rawtest::bayer_photo_dng());
  auto decoded = io::decode_raw_image(bytes, "big.dng", 4, steps(), nullptr);
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  // The layer says the photo is 6000 x 4000; the decode in hand serves as its reduced source.
  RawLayer layer = decoded->layer;
  layer.width = 6000;
  layer.height = 4000;
  auto pair = io::open_raw_document_reduced(layer, decoded->finished, 6000, 4000, "RAW", 2048);
  if (!pair && pair.error() == gpu::GpuDevelopError::Unavailable) GTEST_SKIP() << "no GPU";
  ASSERT_TRUE(pair.ok());
  EXPECT_EQ(pair->reduced.width, 2048u);
  EXPECT_EQ(pair->reduced.height, 1365u);
  EXPECT_FLOAT_EQ(pair->scale, 2048.0f / 6000.0f);
  ASSERT_EQ(pair->full.width, 6000u);
  ASSERT_EQ(pair->full.height, 4000u);
  const RasterRgba16& ph = *pair->full.layers[0].pixels();
  std::set<uint64_t> tiles;
  for (const auto& t : ph.tiles) tiles.insert(t.identity());
  EXPECT_EQ(tiles.size(), 1u) << "the whole placeholder is one shared tile";
  EXPECT_EQ(ph.pixel_at(5999, 3999), io::RAW_PLACEHOLDER);
  // The placeholder waits for its development, also once it is a session's document: the unset key would
  // be taken for pixels read from a file, and the full size never developed.
  EXPECT_EQ(pair->full.layers[0].raw->developed_key, DEVELOPED_KEY_NONE);
  {
    Session s(pair->full.clone(), "big.dng", std::make_pair(pair->reduced.clone(), pair->scale));
    const Layer& l = s.document.layers[0];
    EXPECT_NE(l.raw->developed_key, develop_key(*l.raw, Mode::Rgb, Space::ProPhoto, 6000, 4000));
    const Layer& r = s.reduced.document.layers[0];
    EXPECT_EQ(r.raw->developed_key, develop_key(*r.raw, Mode::Rgb, Space::ProPhoto, 2048, 1365));
  }
  EXPECT_EQ(pair->reduced.layers[0].raw->developed_key,
            develop_key(*pair->reduced.layers[0].raw, Mode::Rgb, Space::ProPhoto, 2048, 1365));
  ASSERT_TRUE(pair->reduced_input);
  EXPECT_EQ(pair->reduced_input->pixels->size(), pair->reduced_input->width * pair->reduced_input->height);

  // Longer side equal to the limit: developed whole, the reduced copy at scale 1, no placeholder.
  const uint64_t W = decoded->finished->width, H = decoded->finished->height;
  auto whole = io::open_raw_document_reduced(decoded->layer, decoded->finished, W, H, "RAW", std::max(W, H));
  ASSERT_TRUE(whole.ok());
  EXPECT_FALSE(whole->reduced_input);
  EXPECT_EQ(whole->scale, 1.0f);
  EXPECT_NE(whole->full.layers[0].raw->developed_key, DEVELOPED_KEY_UNSET);
  EXPECT_EQ(whole->reduced.width, W);
}

namespace {

io::OpenRequest raw_request(const fs::path& path) {
  io::OpenRequest req;
  req.path = path;
  req.file_name = path.filename().string();
  req.raw_steps = std::make_shared<const RawJobSteps>(raw_adapter::job_steps());
  req.job = Job::create();
  return req;
}

}  // namespace

TEST(RawOpenJob, OpensWholeOrReducedWithItsLoadJob) {
  const fs::path path = write_temp("job.dng", rawtest::bayer_photo_dng());
  // Without the decoders a raw file is not opened.
  io::OpenRequest bare;
  bare.path = path;
  ASSERT_EQ(std::get<FileError>(io::run_open(bare)).kind, FileErrorKind::Unsupported);

  io::OpenRequest req = raw_request(path);
  int previews = 0;
  req.raw_bytes_read = [&](std::shared_ptr<const std::vector<uint8_t>> b) { previews += b && !b->empty(); };
  io::OpenOutcome small = io::run_open(req);
  if (auto* e = std::get_if<FileError>(&small); e && e->kind == FileErrorKind::NoGpu) GTEST_SKIP() << "no GPU";
  ASSERT_TRUE(std::holds_alternative<io::RawOpened>(small)) << std::get<FileError>(small).message;
  const io::RawOpened& s = std::get<io::RawOpened>(small);
  EXPECT_EQ(previews, 1);
  ASSERT_TRUE(s.source) << "a photo that fits is decoded whole at once";
  EXPECT_FALSE(s.whole);
  EXPECT_EQ(s.document.layers[0].raw->developed_key,
            develop_key(*s.document.layers[0].raw, Mode::Rgb, Space::ProPhoto, s.document.width, s.document.height));
  EXPECT_EQ(req.job->progress.load(), 1000u);

  // Over the raw limit: half-size decode now, reduced, with the whole decode sent by the load job's thread.
  rawtest::capture_log();
  io::OpenRequest big = raw_request(path);
  big.raw_longest_side = 200;
  std::vector<std::thread> threads;
  std::vector<std::string> names;
  big.spawn = [&](const std::string& name, std::function<void()> body) {
    names.push_back(name);
    threads.emplace_back(std::move(body));
    return true;
  };
  io::OpenOutcome reduced = io::run_open(big);
  ASSERT_TRUE(std::holds_alternative<io::RawOpened>(reduced));
  io::RawOpened& r = std::get<io::RawOpened>(reduced);
  EXPECT_FALSE(r.source);
  EXPECT_EQ(std::max(r.reduced.width, r.reduced.height), 200u);
  EXPECT_EQ(r.document.width, s.document.width) << "the full document keeps the photo's size";
  EXPECT_EQ(r.document.layers[0].raw->developed_key, DEVELOPED_KEY_NONE);
  ASSERT_TRUE(r.whole);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(names, std::vector<std::string>{"raw-load"});
  std::optional<io::WholeRaw> arrived = r.whole->try_recv();
  ASSERT_TRUE(arrived && *arrived);
  EXPECT_EQ((*arrived)->width, r.document.width);
  EXPECT_TRUE(line_starting("RAW whole light made in "));
  // The half decode and the whole one read the same shot.
  EXPECT_FALSE(line_starting("RAW: the whole light's shot isn't"));
}

TEST(RawOpenJob, ACancelledOpenEndsAsCancelled) {
  const fs::path path = write_temp("cancel.dng", rawtest::bayer_photo_dng());
  io::OpenRequest req = raw_request(path);
  req.job->cancel();
  io::OpenOutcome out = io::run_open(req);
  ASSERT_TRUE(std::holds_alternative<FileError>(out));
  EXPECT_EQ(std::get<FileError>(out).kind, FileErrorKind::Cancelled) << std::get<FileError>(out).message;
  // Stopped during the decode itself.
  std::shared_ptr<Job> job = Job::create();
  job->cancel();
  auto decoded = io::decode_raw_image(std::make_shared<const std::vector<uint8_t>>(rawtest::bayer_photo_dng()),
                                      "cancel.dng", 4, steps(), &job->cancelled);
  ASSERT_FALSE(decoded);
  EXPECT_EQ(decoded.error().kind, FileErrorKind::Cancelled) << decoded.error().message;
}

TEST(RawDocumentOpen, RefusesWhatIsNoRawPhotoWithoutHarm) {
  const fs::path fifo = rawtest::temp_dir() / "pipe.dng";
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const rawtest::Bytes& dng = rawtest::bayer_photo_dng();
  const rawtest::Bytes half(dng.begin(), dng.begin() + std::ptrdiff_t(dng.size() / 2));
  const rawtest::Bytes head(dng.begin(), dng.begin() + 600);
  const rawtest::Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'};
  struct Case {
    const char* what;
    fs::path path;
    std::optional<FileErrorKind> kind;  // none: any error, or a damaged photo opened
    const char* starts;
  };
  const Case cases[] = {
      {"a FIFO (must not wait for a writer)", fifo, FileErrorKind::Unsupported, "not a regular file"},
      {"a device", "/dev/zero", FileErrorKind::Unsupported, "not a regular file"},
      {"a folder", rawtest::temp_dir(), FileErrorKind::Unsupported, "not a regular file"},
      {"missing", rawtest::temp_dir() / "gone.dng", FileErrorKind::NotFound, ""},
      {"not a raw file", write_temp("text.dng", text), FileErrorKind::Unsupported, "LibRaw "},
      {"only the header of a DNG", write_temp("head.dng", head), std::nullopt, ""},
      {"a truncated DNG", write_temp("half.dng", half), std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto r = open(c.path);
    if (!c.kind) {
      // A damaged photo may open with what could be read; otherwise it fails cleanly.
      if (r) {
        EXPECT_EQ(r->document.layers.size(), 1u) << c.what;
      }
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, *c.kind) << c.what << ": " << r.error().message;
    EXPECT_EQ(r.error().message.rfind(c.starts, 0), 0u) << c.what << ": " << r.error().message;
  }
  // A huge foreign file is refused by its length alone, before anything is read.
  auto big = io::read_raw_file(write_temp("big.dng", text), 4);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, FileErrorKind::TooLarge);
  fs::remove(fifo);
}
