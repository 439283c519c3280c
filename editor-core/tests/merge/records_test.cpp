// The merge's shared records: the UI text of every error, the file name an error names, the exposure value of a
// shot, the white factors applied to a photo, and the errors of decoding and normalising one photo.
#include <gtest/gtest.h>

#include <cmath>

#include "merge/records.h"

using merge::MergeError;
using K = MergeError::Kind;

// Two sources share err.cancelled: the merge's own Cancelled and a stitch that was Stopped. The
// rows built with stitched() take their key from the StitchError they carry, so one Kind can lead
// to several texts.
TEST(MergeRecords, EveryErrorHasItsText) {
  const std::pair<MergeError, const char*> cases[] = {
      {MergeError::of(K::TooFew), "merge.too_few"},
      {MergeError::decode("LibRaw -2: bad", 1), "merge.err.decode"},
      {MergeError::camera(0), "merge.err.camera"},
      {MergeError::of(K::Sizes), "merge.err.sizes"},
      {MergeError::of(K::Cameras), "merge.err.cameras"},
      {MergeError::of(K::Cancelled), "err.cancelled"},
      {MergeError::stitched(merge::StitchError::Overlap), "merge.err.overlap"},
      {MergeError::stitched(merge::StitchError::Wide), "merge.err.wide"},
      {MergeError::stitched(merge::StitchError::Large), "merge.err.large"},
      {MergeError::stitched(merge::StitchError::Stopped), "err.cancelled"},
      {MergeError::of(K::Brackets), "merge.err.brackets"},
      {MergeError::of(K::Memory), "merge.err.memory"},
  };
  // EXPECT_STREQ compares the characters; comparing the const char* values themselves would depend
  // on where the literals are stored.
  for (const auto& [e, key] : cases) EXPECT_STREQ(merge::error_key(e), key) << int(e.kind);
  EXPECT_STREQ(merge::mode_key(merge::MergeMode::PanoramaHdr), "merge.mode.panohdr");
  EXPECT_STREQ(merge::projection_key(merge::PanoProjection::Cylindrical), "merge.proj.cylindrical");
}

TEST(MergeRecords, ErrorNamesTheLastComponentOfThePhotosPath) {
  // The second name holds a lone 0xFF, which UTF-8 never allows, inside a folder whose accents are
  // valid. The third path ends in a slash, so its filename() is empty.
  const std::vector<std::filesystem::path> paths = {"/photos/trip/IMG_0001.CR2", "/photos/\xC3\xA9t\xC3\xA9/b\xFF.nef",
                                                    "/photos/folder/"};
  EXPECT_EQ(merge::error_file_name(MergeError::camera(0), paths), "IMG_0001.CR2");
  EXPECT_EQ(merge::error_file_name(MergeError::decode("x", 1), paths), "b\xEF\xBF\xBD.nef");  // invalid byte replaced
  EXPECT_EQ(merge::error_file_name(MergeError::camera(2), paths), "");                        // no file name
  // Position 3 is one past the last of the three paths, so the lookup has to check its range.
  EXPECT_EQ(merge::error_file_name(MergeError::camera(3), paths), "");                        // outside the list
}

TEST(MergeRecords, ExposureValueNeedsShutterAndAperture) {
  struct Case {
    float shutter, iso, aperture, value;
  } cases[] = {{0.01f, 100, 4, 0.0625f}, {0.5f, 0, 2, 0.125f}, {0, 100, 4, 0}, {0.01f, 100, 0, 0}, {-1, 100, 4, 0}};
  for (const Case& c : cases) {
    ShotInfo s;
    s.shutter = c.shutter;
    s.iso = c.iso;
    s.aperture = c.aperture;
    EXPECT_FLOAT_EQ(merge::exposure_value(s), c.value) << c.shutter << " " << c.iso << " " << c.aperture;
  }
}

namespace {

// The caller must pass w * h pixels in row order; nothing here checks the count.
std::shared_ptr<DecodedRaw> raw_of(std::vector<Rgb> pixels, uint64_t w, uint64_t h) {
  auto raw = std::make_shared<DecodedRaw>();
  LinearPixelsF32 f;
  f.pixels.assign(pixels.begin(), pixels.end());
  raw->pixels = std::move(f);
  raw->width = w;
  raw->height = h;
  return raw;
}

}  // namespace

// Each channel is scaled by the green multiplier over its own: red by 0.5 / 1, green by 1, blue by
// 0.5 / 0.75. So blue 0.3 becomes 0.2 and 0.75 becomes 0.5.
TEST(MergeRecords, PhotoIsBroughtToTheShotsWhiteAndGreenKeepsItsValues) {
  merge::DecodedPhoto p;
  p.raw = raw_of({{0.2f, 0.4f, 0.3f}, {1.0f, 0.5f, 0.75f}}, 2, 1);
  CameraColor c;
  c.multipliers = {1.0f, 0.5f, 0.75f};  // (2, 1, 1.5) over their largest
  p.color = c;
  p.shot.shutter = 0.01f;
  p.shot.iso = 100;
  p.shot.aperture = 4;
  // The 3 is the photo's position in the list; it shows up only in an error.
  auto n = merge::normalise_photo(p, 3);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->width, 2u);
  EXPECT_FLOAT_EQ(n->exposure, 0.0625f);
  EXPECT_FLOAT_EQ(n->pixels[0][0], 0.1f);
  EXPECT_FLOAT_EQ(n->pixels[0][1], 0.4f);
  EXPECT_FLOAT_EQ(n->pixels[0][2], 0.2f);
  EXPECT_FLOAT_EQ(n->pixels[1][2], 0.5f);

  // Without camera colour there are no factors to apply, so the photo is refused under its
  // position instead of passing through unscaled.
  p.color.reset();
  auto uncalibrated = merge::normalise_photo(p, 3);
  ASSERT_FALSE(uncalibrated);
  EXPECT_EQ(uncalibrated.error(), MergeError::camera(3));
}

TEST(MergeRecords, DecoderFailureIsDecodeWithItsTextAndPosition) {
  RawJobSteps steps;
  EXPECT_EQ(merge::decode_photo({1, 2, 3}, 4, steps).error().kind, K::Decode);
  const std::atomic<uint32_t>* seen = nullptr;
  // The fake decoder also checks that the full-size image is requested.
  steps.decode = [&](const std::vector<uint8_t>&, DecodeKind, bool half,
                     const std::atomic<uint32_t>* cancel) -> Result<RawFollowUpInput, FileError> {
    EXPECT_FALSE(half);
    seen = cancel;
    return fail(FileError{"LibRaw -2: Unsupported file format", FileErrorKind::Unsupported});
  };
  auto r = merge::decode_photo({1, 2, 3}, 4, steps);
  ASSERT_FALSE(r);
  // `seen` is only compared with null below, since the word it points to may be gone once
  // decode_photo has returned.
  EXPECT_EQ(r.error(), MergeError::decode("LibRaw -2: Unsupported file format", 4));
  // The decoder gets a stop word of its own that nothing sets.
  ASSERT_NE(seen, nullptr);
}
