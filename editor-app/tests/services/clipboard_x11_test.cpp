// The X11 clipboard against another program (xclip) on the test run's X server: pictures both ways in PNG
// and BMP, large ones in INCR steps, and file lists. Also the picture codecs and the uri-list reader alone.
#include "services/clipboard_x11.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <random>
#include <thread>

#include <xcb/xcb.h>

#include "services/clipboard_image.h"
#include "test_support.h"

namespace {

std::vector<uint8_t> noise(uint32_t w, uint32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(size_t(w) * h * 4);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

std::vector<uint8_t> bytes_of(const std::filesystem::path& p) {
  const std::string s = read_text(p);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Starts xclip offering the file under the target, once our own picture owns the selection, and waits until
// xclip took it over (it sets itself as the owner after going to the background).
bool offer_with_xclip(X11Clipboard& clip, const std::string& target, const std::filesystem::path& file) {
  if (!clip.write_picture(1, 1, std::vector<uint8_t>{0, 0, 0, 0})) return false;
  const std::string cmd =
      "xclip -selection clipboard -t " + target + " -i '" + file.string() + "' </dev/null >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return false;
  for (int i = 0; i < 300; ++i) {
    if (!clip.owns_selection()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}


TEST(ClipImage, PngAndBmpRoundTripEveryByte) {
  const auto rgba = noise(37, 23, 1);
  auto png = clip_image::encode_png(37, 23, rgba);
  ASSERT_TRUE(png);
  auto back = clip_image::decode_png(*png);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->width, 37u);
  EXPECT_EQ(back->rgba, rgba);
  const auto bmp = clip_image::encode_bmp_v5(37, 23, rgba);
  EXPECT_EQ(bmp.size(), 14u + 124u + rgba.size());
  auto b = clip_image::decode_bmp(bmp);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->height, 23u);
  EXPECT_EQ(b->rgba, rgba) << "straight alpha survives the bitmap";
}

TEST(ClipImage, OversizedOrDamagedPicturesAreRefusedBeforeDecoding) {
  // A 30,001-pixel-wide PNG header: refused as too large without allocating its rows.
  auto png = clip_image::encode_png(2, 2, noise(2, 2, 2));
  ASSERT_TRUE(png);
  std::vector<uint8_t> wide = *png;
  const uint32_t w = 30001;
  wide[16] = uint8_t(w >> 24), wide[17] = uint8_t(w >> 16), wide[18] = uint8_t(w >> 8), wide[19] = uint8_t(w);
  auto r = clip_image::decode_png(wide);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ClipReadError::TooLarge);
  std::vector<uint8_t> cut(png->begin(), png->begin() + long(png->size() / 2));
  r = clip_image::decode_png(cut);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ClipReadError::Unreadable);

  auto bmp = clip_image::encode_bmp_v5(2, 2, noise(2, 2, 3));
  bmp[18] = 0x31, bmp[19] = 0x75, bmp[20] = 0, bmp[21] = 0;  // width 30001
  auto b = clip_image::decode_bmp(bmp);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), ClipReadError::TooLarge);
  EXPECT_FALSE(clip_image::decode_bmp(std::vector<uint8_t>{'B', 'M', 1, 2}));
}

TEST(ClipImage, UriListKeepsLocalFilesOnly) {
  const std::string text =
      "# a comment\r\nfile:///home/a%20b/photo.JPG\r\nfile://localhost/tmp/x.png\nfile://other/host.png\r\n"
      "http://example.org/y.png\r\nfile:///bad%zz\r\nFILE:///upper.tif\r\n\r\nfile:///nul%00byte\r\n";
  const std::vector<std::filesystem::path> want = {"/home/a b/photo.JPG", "/tmp/x.png", "/upper.tif"};
  EXPECT_EQ(clip_image::parse_uri_list(text), want);
  EXPECT_EQ(clip_image::parse_uri_list(clip_image::uri_list(want)), want);
}

bool have_display_and_xclip() {
  return std::getenv("DISPLAY") && std::system("command -v xclip >/dev/null 2>&1") == 0;
}

// The tests share the display's clipboard: a lock file makes those running at the same time take turns.
class XClipboard : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_display_and_xclip()) GTEST_SKIP() << "needs an X display and xclip";
    lock_ = ::open("/tmp/kestrava-clipboard-tests.lock", O_RDWR | O_CREAT, 0666);
    ASSERT_GE(lock_, 0);
    ASSERT_EQ(::flock(lock_, LOCK_EX), 0);
  }
  void TearDown() override {
    if (lock_ >= 0) ::close(lock_);  // releases the lock
  }
  TempDir dir;

 private:
  int lock_ = -1;
};

TEST_F(XClipboard, OurPictureReachesAnotherProgramAsPngAndBmpLargeOnesInSteps) {
  X11Clipboard clip;
  ASSERT_TRUE(clip.open());
  // 300 x 300 gives a 360 KB bitmap and a PNG of similar size: both are served in INCR steps.
  for (uint32_t side : {5u, 300u}) {
    const auto rgba = noise(side, side, side);
    ASSERT_TRUE(clip.write_picture(side, side, rgba));
    for (const char* target : {"image/png", "image/bmp"}) {
      const auto out = dir / "out.bin";
      const std::string cmd = std::string("timeout 10 xclip -selection clipboard -t ") + target + " -o > '" +
                              out.string() + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << target;
      const auto data = bytes_of(out);
      auto pic = std::string_view(target) == "image/png" ? clip_image::decode_png(data) : clip_image::decode_bmp(data);
      ASSERT_TRUE(pic) << target << " " << side;
      EXPECT_EQ(pic->width, side);
      EXPECT_EQ(pic->rgba, rgba) << target << " " << side;
    }
  }
  // Reading back our own picture does not wait for ourselves.
  auto own = clip.read_picture();
  ASSERT_TRUE(own);
  EXPECT_EQ(own->width, 300u);
}

TEST_F(XClipboard, PicturesAndFileListsFromAnotherProgram) {
  X11Clipboard clip;
  ASSERT_TRUE(clip.open());
  struct Case {
    const char* what;
    const char* target;
    uint32_t side;
  } cases[] = {{"small png", "image/png", 4}, {"large png in INCR steps", "image/png", 1000},
               {"bitmap", "image/bmp", 50}};
  for (const Case& c : cases) {
    const auto rgba = noise(c.side, c.side, c.side + 7);
    std::vector<uint8_t> file = std::string_view(c.target) == "image/png"
                                    ? std::move(*clip_image::encode_png(c.side, c.side, rgba))
                                    : clip_image::encode_bmp_v5(c.side, c.side, rgba);
    const auto in = dir / "in.bin";
    write_text(in, std::string(file.begin(), file.end()));
    ASSERT_TRUE(offer_with_xclip(clip, c.target, in)) << c.what;
    EXPECT_TRUE(clip.read_files().empty()) << c.what;
    auto pic = clip.read_picture();
    ASSERT_TRUE(pic) << c.what;
    EXPECT_EQ(pic->width, c.side) << c.what;
    EXPECT_EQ(pic->rgba, rgba) << c.what;
  }
  write_text(dir / "list.txt", "file:///tmp/one.png\r\nfile:///tmp/two%20words.psd\r\n");
  ASSERT_TRUE(offer_with_xclip(clip, "text/uri-list", dir / "list.txt"));
  EXPECT_EQ(clip.read_files(), (std::vector<std::filesystem::path>{"/tmp/one.png", "/tmp/two words.psd"}));
  EXPECT_FALSE(clip.read_picture()) << "a file list is no picture";
  // Taking the selection back ends the other program.
  ASSERT_TRUE(clip.write_picture(1, 1, std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_F(XClipboard, OwnerThatNeverAnswersCostsABoundedWait) {
  // A second connection takes the selection and never reads its events.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    screen->root_visual, 0, nullptr);
  xcb_intern_atom_reply_t* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
  ASSERT_TRUE(a);
  xcb_set_selection_owner(c, w, a->atom, XCB_CURRENT_TIME);
  std::free(a);
  xcb_flush(c);

  X11Clipboard clip(std::chrono::milliseconds(300));
  ASSERT_TRUE(clip.open());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(clip.read_files().empty());
  auto pic = clip.read_picture();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_FALSE(pic);
  EXPECT_LT(seconds, 10.0) << "three reads of at most 0.3 s each, never the long wait of a stuck task";
  // The silent owner loses the selection to us: writing still works.
  EXPECT_TRUE(clip.write_picture(1, 1, std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_TRUE(clip.owns_selection());
  xcb_disconnect(c);
}

}  // namespace
