// A raw file opened as a document: decoded through LibRaw, developed on the GPU with default settings, as the
// document's one raw layer, reduced to a longest side when asked; and the files it refuses without harm.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "io/open_job.h"
#include "io/raw_open.h"
#include "raw_fixtures.h"
#include "raw_handover.h"

namespace {

namespace fs = std::filesystem;

fs::path write_temp(const std::string& name, const rawtest::Bytes& bytes) {
  const fs::path p = rawtest::temp_dir() / name;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return p;
}

// Skips the test on a machine without any GPU (not even a software one).
#define OPEN_OR_SKIP(var, expr)                                                            \
  auto var = (expr);                                                                       \
  if (!var && var.error().kind == FileErrorKind::NoGpu) GTEST_SKIP() << "no GPU";          \
  ASSERT_TRUE(var.ok()) << var.error().message

TEST(RawDocumentOpen, DevelopsTheDngAsADocumentOfOneRawLayer) {
  const fs::path path = write_temp("open.dng", rawtest::bayer_photo_dng());
  const RawJobSteps steps = raw_adapter::job_steps();
  OPEN_OR_SKIP(r, io::open_raw_document(path, steps));
  const Document& d = r->document;
  EXPECT_FALSE(r->reduced);
  EXPECT_EQ(d.width, r->full_width);
  EXPECT_EQ(d.height, r->full_height);
  EXPECT_GT(d.width, 600u);
  EXPECT_EQ(d.mode, Mode::Rgb);
  EXPECT_EQ(d.space, Space::ProPhoto);
  ASSERT_EQ(d.layers.size(), 1u);
  const Layer& l = d.layers[0];
  ASSERT_TRUE(l.raw);
  EXPECT_EQ(l.raw->name, "open.dng");
  ASSERT_TRUE(l.raw->source && l.raw->source->path);
  EXPECT_EQ(*l.raw->source->path, path.string());
  EXPECT_FALSE(l.raw->source->fingerprint.empty());
  EXPECT_EQ(l.raw->developed_key, develop_key(*l.raw, Mode::Rgb, Space::ProPhoto, d.width, d.height))
      << "the layer shows its current development, so nothing is developed again at once";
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

  // Limited to a longest side of 256: a reduced preview of the same photo, its full size remembered.
  OPEN_OR_SKIP(small, io::open_raw_document(path, steps, 256));
  EXPECT_TRUE(small->reduced);
  EXPECT_EQ(std::max(small->document.width, small->document.height), 256u);
  EXPECT_EQ(small->full_width, d.width);
  EXPECT_EQ(small->document.layers[0].raw->width, d.width);
}

TEST(RawDocumentOpen, ReducedPairFitsTheLongestSide) {
  struct Case {
    uint64_t w, h, limit, rw, rh;
  };
  for (const Case& c : {Case{6000, 4000, 2048, 2048, 1365}, Case{4000, 6000, 2048, 1365, 2048},
                        Case{100, 50, 2048, 100, 50}, Case{1, 100000, 2048, 1, 2048}, Case{6000, 4000, 0, 6000, 4000},
                        Case{2048, 2048, 2048, 2048, 2048}}) {
    const auto [w, h] = io::reduced_pair(c.w, c.h, c.limit);
    EXPECT_EQ(w, c.rw) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.rh) << c.w << "x" << c.h;
  }
}

TEST(RawDocumentOpen, RefusesWhatIsNoRawPhotoWithoutHarm) {
  const RawJobSteps steps = raw_adapter::job_steps();
  const fs::path fifo = rawtest::temp_dir() / "pipe.dng";
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const rawtest::Bytes& dng = rawtest::bayer_photo_dng();
  const rawtest::Bytes half(dng.begin(), dng.begin() + std::ptrdiff_t(dng.size() / 2));
  const rawtest::Bytes text = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'h', 'o', 't', 'o'};
  struct Case {
    const char* what;
    fs::path path;
    std::optional<FileErrorKind> kind;  // none: any error
    const char* starts;
  };
  const Case cases[] = {
      {"a FIFO (must not wait for a writer)", fifo, FileErrorKind::Unsupported, "not a regular file"},
      {"a device", "/dev/zero", FileErrorKind::Unsupported, "not a regular file"},
      {"a folder", rawtest::temp_dir(), FileErrorKind::Unsupported, "not a regular file"},
      {"missing", rawtest::temp_dir() / "gone.dng", FileErrorKind::NotFound, "cannot open"},
      {"not a raw file", write_temp("text.dng", text), FileErrorKind::Unsupported, "LibRaw"},
      {"a truncated DNG", write_temp("half.dng", half), std::nullopt, ""},
  };
  for (const Case& c : cases) {
    auto r = io::open_raw_document(c.path, steps);
    ASSERT_FALSE(r) << c.what;
    if (c.kind) EXPECT_EQ(r.error().kind, *c.kind) << c.what << ": " << r.error().message;
    EXPECT_EQ(r.error().message.rfind(c.starts, 0), 0u) << c.what << ": " << r.error().message;
  }
  // A huge foreign file is refused by its length alone, before anything is read.
  auto big = io::read_raw_file(write_temp("big.dng", text), 4);
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().kind, FileErrorKind::TooLarge);
  fs::remove(fifo);
}

TEST(RawDocumentOpen, TheOpenJobOpensARawFileOnlyWithTheDecoders) {
  io::OpenRequest req;
  req.path = write_temp("job.dng", rawtest::bayer_photo_dng());
  req.file_name = "job.dng";
  io::OpenOutcome without = io::run_open(req);
  ASSERT_TRUE(std::holds_alternative<FileError>(without));
  EXPECT_EQ(std::get<FileError>(without).kind, FileErrorKind::Unsupported);
  req.raw_steps = std::make_shared<const RawJobSteps>(raw_adapter::job_steps());
  io::OpenOutcome with = io::run_open(req);
  if (auto* e = std::get_if<FileError>(&with); e && e->kind == FileErrorKind::NoGpu) GTEST_SKIP() << "no GPU";
  ASSERT_TRUE(std::holds_alternative<io::ImageOpened>(with));
  const io::ImageOpened& opened = std::get<io::ImageOpened>(with);
  ASSERT_EQ(opened.document.layers.size(), 1u);
  EXPECT_TRUE(opened.document.layers[0].raw);
  EXPECT_EQ(opened.name, "job.dng");
  EXPECT_LE(opened.reduced.width, opened.document.width);
}

}  // namespace
