// Cut, Copy, Copy Merged and Paste on a fake clipboard: the area, the picture's bytes and alpha, where a
// pasted picture goes, files before pictures, the background copy and the messages.
#include "services/clipboard.h"

#include <gtest/gtest.h>

#include <map>

#include "fake_clipboard.h"
#include "op_test_host.h"
#include "raster/raster.h"

namespace {

// One recorded place_layer call. The optional second raster is not kept.
struct Placed {
  uint64_t session;
  RasterRgba16 pixels;
  std::string name, label;
};

// A host made of plain fields: a test sets the clipboard and the active session, calls a clipboard
// function, then reads what was queued, placed or opened. Nothing is carried out, so a placed
// layer does not change its document and a requested command only appears in the base's list.
struct FakeClipHost : FakeHostOf<ClipboardHost> {
  FakeClipboard clip;
  // Holds a copy that runs in the background. Nothing advances it by itself; the test has to poll
  // it.
  BackgroundOp op;
  // Width, height, x and y of the last copied area, which a later paste uses to go back to the
  // same place.
  std::optional<ClipOrigin> origin;
  std::deque<OpenRequest> queue;
  std::vector<std::pair<Document, std::string>> tabs;
  std::vector<Placed> placed;
  // Null means that no document is open; paste then opens files or makes a tab instead of placing
  // a layer.
  Session* active = nullptr;

  Session* active_session() override { return active; }
  BackgroundOp& operation() override { return op; }
  std::optional<ClipOrigin>& clipboard_origin() override { return origin; }
  std::deque<OpenRequest>& open_queue() override { return queue; }
  void add_document_tab(Document d, std::string name) override { tabs.emplace_back(std::move(d), std::move(name)); }
  void place_layer(uint64_t id, RasterRgba16 px, std::optional<RasterRgba16>, std::string name,
                   std::string label) override {
    placed.push_back(Placed{id, std::move(px), std::move(name), std::move(label)});
  }
  ClipboardAccess& clipboard() override { return clip; }
};

// Opaque pixels whose red and green carry x and y (in 8-bit steps of the 16-bit range).
Document coded(uint64_t w, uint64_t h) {
  // Multiplying by 257 maps 0..255 exactly onto 0..65535, so the values survive the trip through
  // the 8-bit clipboard. Pixel (20, 30) has red 5140 and reads back as 20. Coordinates repeat
  // after 256, so each pixel is distinct only on canvases up to that size.
  return Document::new_with_layer(from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t y) {
                                    return Rgba16{uint16_t((x % 256) * 257), uint16_t((y % 256) * 257), 0, 65535};
                                  }),
                                  "base");
}

const std::string& en(const char* key) {
  static std::map<std::string, std::string> cache;
  // The cache owns the text, so a reference can be returned; a std::map keeps it valid while other
  // keys are added.
  auto [it, fresh] = cache.try_emplace(key);
  if (fresh) it->second = std::string(i18n::tr(i18n::ENGLISH, key));
  return it->second;
}
using Toasts = std::vector<std::pair<std::string, bool>>;

TEST(Clipboard, CopyAreaFollowsTheSelection) {
  struct Case {
    const char* what;
    std::optional<Shape> selection;
    // Left, top, right and bottom, with right and bottom exclusive, rounded outwards and clipped
    // to the canvas. The ellipse from 10.4 to 30.2 covers columns 10 up to 31, while its bottom of
    // 40.0 stays 40. An inverted shape selects what lies around it, hence the whole canvas.
    // Nullopt means there is nothing to copy.
    std::optional<PixelRect> want;
  } cases[] = {
      {"no selection", std::nullopt, PixelRect{0, 0, 100, 60}},
      {"ellipse", Shape{Shape::Ellipse{10.4f, 20.6f, 30.2f, 40.0f}}, PixelRect{10, 20, 31, 40}},
      {"inverted", Shape{Shape::Rect{10, 10, 20, 20}, true}, PixelRect{0, 0, 100, 60}},
      {"reaching past the edges", Shape{Shape::Rect{-5.5f, -3, 120, 70}}, PixelRect{0, 0, 100, 60}},
      {"outside", Shape{Shape::Rect{150, 10, 180, 20}}, std::nullopt},
      {"polygon", Shape{Shape::Polygon{{{1.5f, 2.5f}, {8, 3}, {4, 9.2f}}}}, PixelRect{1, 2, 8, 10}},
  };
  for (const Case& c : cases) {
    Session s(coded(100, 60), "t");
    s.set_selection(c.selection ? std::optional<Shape>(c.selection->clone()) : std::nullopt);
    EXPECT_EQ(clipboard::copy_area(s), c.want) << c.what;
  }
}

TEST(Clipboard, CopyWritesTheAreaWithSelectionAsAlphaAndRemembersIt) {
  FakeClipHost host;
  Session& s = host.add(coded(100, 60));
  host.active = &s;
  s.set_selection(Shape{Shape::Ellipse{10.4f, 20.6f, 30.2f, 40.0f}});
  clipboard::copy_to_clipboard(host, CopyServices{}, false, false);
  ASSERT_TRUE(host.clip.picture);
  // The first star opens the optional (is there a picture), the second the result (could it be
  // read).
  const ClipPicture& p = **host.clip.picture;
  EXPECT_EQ(p.width, 21u);
  EXPECT_EQ(p.height, 20u);
  // Size first, then the corner: 31 - 10 = 21 wide and 40 - 20 = 20 high, at (10, 20).
  EXPECT_EQ(host.origin, (ClipOrigin{21, 20, 10, 20}));
  // Inside the ellipse: the pixel's own values; its corner lies outside the ellipse and is transparent.
  const uint8_t* centre = &p.rgba[(10 * 21 + 10) * 4];
  // Picture pixel (10, 10) is canvas pixel (20, 30), and the coded colours say so.
  EXPECT_EQ(centre[0], 20);
  EXPECT_EQ(centre[1], 30);
  EXPECT_EQ(centre[3], 255);
  EXPECT_EQ(p.rgba[3], 0);
  EXPECT_TRUE(host.shown.empty());
  EXPECT_TRUE(host.commands.empty()) << "Copy deletes nothing";
  EXPECT_TRUE(s.history.undo.empty());

  // An inverted selection copies the whole canvas, the inverted coverage as alpha.
  s.set_selection(Shape{Shape::Rect{10, 10, 20, 20}, true});
  // The last argument makes this a cut.
  clipboard::copy_to_clipboard(host, CopyServices{}, false, true);
  const ClipPicture& q = **host.clip.picture;
  EXPECT_EQ(q.width, 100u);
  // The picture now starts at the canvas corner, so these are canvas coordinates: (15, 15) lies in
  // the rectangle that inversion leaves out, (50, 40) outside it.
  EXPECT_EQ(q.rgba[(15 * 100 + 15) * 4 + 3], 0);
  EXPECT_EQ(q.rgba[(40 * 100 + 50) * 4 + 3], 255);
  EXPECT_EQ(host.commands, std::vector<Command>{Command::SelectDelete}) << "Cut deletes afterwards";
}

TEST(Clipboard, PasteGoesBackOverTheCopiedAreaOrCentresWhenItDoesNotFit) {
  struct Case {
    const char* what;
    uint64_t doc_w, doc_h;
    // Where the 21 x 20 picture copied from (10, 20) should land. In the 25 x 30 document it would
    // reach column 31, so it is centred: (25 - 21) / 2 = 2 and (30 - 20) / 2 = 5. In the 15 x 10
    // document centring gives -3 and -5, and the overhang is cut off on every side.
    std::pair<int64_t, int64_t> at;
  } cases[] = {
      {"same document", 100, 60, {10, 20}},
      {"smaller document where it does not fit", 25, 30, {2, 5}},
      {"document smaller than the picture", 15, 10, {-3, -5}},
  };
  for (const Case& c : cases) {
    FakeClipHost host;
    Session& src = host.add(coded(100, 60));
    host.active = &src;
    src.set_selection(Shape{Shape::Rect{10, 20, 31, 40}});
    clipboard::copy_to_clipboard(host, CopyServices{}, false, false);
    // The first case pastes into the document it copied from; the others get a second document,
    // made active only after the copy.
    Session& dst = c.doc_w == 100 ? src : host.add(coded(c.doc_w, c.doc_h));
    host.active = &dst;
    clipboard::paste_from_clipboard(host);
    ASSERT_EQ(host.placed.size(), 1u) << c.what;
    const Placed& p = host.placed[0];
    EXPECT_EQ(p.session, dst.id);
    EXPECT_EQ(p.name, en("clip.layer"));
    EXPECT_EQ(p.label, en("h.place"));
    // The placed raster has the size of the document, not of the copied picture.
    ASSERT_EQ(p.pixels.width, c.doc_w) << c.what;
    EXPECT_EQ(clipboard::paste_position(host.origin, 21, 20, c.doc_w, c.doc_h), c.at) << c.what;
    // The copied pixel (10, 20) lands at the paste position, when that is inside the document.
    for (uint64_t y = 0; y < c.doc_h; ++y)
      for (uint64_t x = 0; x < c.doc_w; ++x) {
        // Position within the copied picture. The casts come before the subtraction because x and
        // y are unsigned and would wrap left of or above the paste position. With a position of
        // -3, column 0 shows picture column 3.
        const int64_t sx = int64_t(x) - c.at.first, sy = int64_t(y) - c.at.second;
        const Rgba16 px = p.pixels.pixel_at(x, y);
        if (sx < 0 || sy < 0 || sx >= 21 || sy >= 20) {
          ASSERT_EQ(px.a, 0) << c.what << " outside at " << x << "," << y;
        } else {
          ASSERT_EQ(px.r, uint16_t((10 + sx) * 257)) << c.what << " at " << x << "," << y;
          ASSERT_EQ(px.g, uint16_t((20 + sy) * 257)) << c.what;
          ASSERT_EQ(px.a, 65535) << c.what;
        }
      }
  }
}

TEST(Clipboard, PasteTakesAcceptedFilesBeforeAnyPicture) {
  const std::vector<std::filesystem::path> files = {"/p/a.JPG", "/p/notes.txt", "/p/b.cr2"};
  for (bool with_document : {true, false}) {
    FakeClipHost host;
    host.clip.files = files;
    // A valid picture beside the files, there to be ignored.
    host.clip.picture = ClipPicture{1, 1, {1, 2, 3, 4}};
    if (with_document) host.active = &host.add(coded(10, 10));
    clipboard::paste_from_clipboard(host);
    // With a document the requests carry its id; without one they are plain opens with id 0.
    const uint64_t id = with_document ? host.active->id : 0;
    const OpenKind kind = with_document ? OpenKind::PlaceInto : OpenKind::Open;
    // The text file is dropped, the upper-case extension is accepted and the order of the list is
    // kept.
    EXPECT_EQ(host.queue, (std::deque<OpenRequest>{{"/p/a.JPG", kind, id}, {"/p/b.cr2", kind, id}}));
    EXPECT_TRUE(host.placed.empty());
    EXPECT_TRUE(host.tabs.empty());
  }
}

TEST(Clipboard, PasteWithoutDocumentMakesAnUnsavedTab) {
  FakeClipHost host;
  // An opaque red pixel and a half-transparent blue one, four bytes each.
  host.clip.picture = ClipPicture{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
  clipboard::paste_from_clipboard(host);
  ASSERT_EQ(host.tabs.size(), 1u);
  EXPECT_EQ(host.tabs[0].second, "Pasted");
  const Document& d = host.tabs[0].first;
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.layers[0].name, "Background");
  EXPECT_EQ(d.width, 2u);
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(1, 0).a, 32896) << "128 / 255 in 16 bits";
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(0, 0).r, 65535);
}

TEST(Clipboard, PasteRefusalsChangeNothing) {
  struct Case {
    const char* what;
    bool can_open;
    // Empty for nothing on the clipboard, an error for a picture that could not be read, otherwise
    // the picture as delivered.
    std::optional<Result<ClipPicture, ClipReadError>> picture;
    // An empty list means a silent refusal, as for a 2 x 2 picture with 4 bytes where 16 are
    // needed. The side limit is judged before the byte count: 30001 x 1 with no bytes still gets
    // the too-large message.
    Toasts toasts;
  } cases[] = {
      {"clipboard cannot be opened", false, ClipPicture{1, 1, {1, 2, 3, 4}}, {{en("clip.empty"), true}}},
      {"nothing on it", true, std::nullopt, {{en("clip.empty"), true}}},
      {"unreadable picture", true, Result<ClipPicture, ClipReadError>(fail(ClipReadError::Unreadable)),
       {{en("clip.empty"), true}}},
      {"side over 30,000", true, Result<ClipPicture, ClipReadError>(fail(ClipReadError::TooLarge)),
       {{en("err.too_large"), true}}},
      {"side over 30,000 given whole", true, ClipPicture{30001, 1, {}}, {{en("err.too_large"), true}}},
      {"zero width", true, ClipPicture{0, 5, {}}, {}},
      {"too few bytes", true, ClipPicture{2, 2, {1, 2, 3, 4}}, {}},
  };
  for (const Case& c : cases) {
    FakeClipHost host;
    host.clip.can_open = c.can_open;
    host.clip.picture = c.picture;
    // A document is open, so a paste that got through would show up as a placed layer.
    Session& s = host.add(coded(10, 10));
    host.active = &s;
    clipboard::paste_from_clipboard(host);
    EXPECT_EQ(host.shown, c.toasts) << c.what;
    EXPECT_TRUE(host.placed.empty()) << c.what;
    EXPECT_TRUE(host.queue.empty()) << c.what;
  }
}

TEST(Clipboard, CopyFailuresKeepClipboardAndOrigin) {
  struct Case {
    const char* what;
    bool write_fails;
    bool raw_without_developer;
    std::string toast;
  } cases[] = {
      {"writing fails", true, false, en("clip.copy.failed")},
      {"raw development unavailable", false, true, en("op.gpu.failed")},
  };
  for (const Case& c : cases) {
    FakeClipHost host;
    Session& s = host.add(coded(40, 30));
    host.active = &s;
    if (c.write_fails) host.clip.write_error = "selection refused";
    if (c.raw_without_developer) {
      Layer& l = s.document.layers[0];
      // A key that does not match the settings means the layer has to be developed before it can
      // be copied, and the empty CopyServices below offers nothing to do that with.
      l.raw = RawLayer{};
      l.raw->developed_key = 12345;  // not the key of its settings
    }
    // Values that a copy of this 40 x 30 canvas could not produce, so an overwritten origin would
    // show.
    host.origin = ClipOrigin{1, 2, 3, 4};
    // Run as a cut, so that a deletion after a failed copy would appear among the commands.
    clipboard::copy_to_clipboard(host, CopyServices{}, false, true);
    if (c.raw_without_developer) {
      double now = 0;
      ASSERT_TRUE(host.op.filled()) << c.what << ": a copy that needs a development runs in the background";
      ASSERT_TRUE(poll_until_done(host.op, host, now));
    }
    EXPECT_EQ(host.shown, (Toasts{{c.toast, true}})) << c.what;
    EXPECT_EQ(host.origin, (ClipOrigin{1, 2, 3, 4})) << c.what;
    EXPECT_TRUE(host.commands.empty()) << c.what << ": Cut deletes nothing";
  }
}

TEST(Clipboard, LargeCutRunsInTheBackgroundAndStopDeletesNothing) {
  for (bool stop : {true, false}) {
    FakeClipHost host;
    // The background work starts through this gate, which lets the checks below see the copy while
    // it is unfinished.
    GatedSpawner gate;
    // 4,002,000 pixels, enough to send the copy to the background; the small canvases above are
    // copied within the call.
    Session& s = host.add(Document::new_with_layer(RasterRgba16::filled_rgba16(2000, 2001, Rgba16{9, 9, 9, 65535}), "b"));
    host.active = &s;
    clipboard::copy_to_clipboard(host, CopyServices{}, false, true, gate.spawner());
    ASSERT_TRUE(host.op.filled());
    EXPECT_EQ(host.op.label, en("op.copy"));
    EXPECT_EQ(host.clip.writes, 0);
    double now = 0;
    host.op.poll(host, now);
    if (stop) {
      ASSERT_TRUE(host.op.panel_step(host, 1.0, true, false));
      // Waits for the worker to end and only then polls, to show that whatever it leaves behind
      // after Stop is neither written nor followed by the deletion.
      gate.wait_finished();
      host.op.poll(host, 2.0);
      EXPECT_EQ(host.clip.writes, 0);
      EXPECT_TRUE(host.commands.empty());
      EXPECT_TRUE(host.shown.empty());
    } else {
      gate.release();
      ASSERT_TRUE(poll_until_done(host.op, host, now));
      EXPECT_EQ(host.clip.writes, 1);
      // Without a selection the area is the whole canvas, at (0, 0).
      EXPECT_EQ(host.origin, (ClipOrigin{2000, 2001, 0, 0}));
      EXPECT_EQ(host.commands, std::vector<Command>{Command::SelectDelete});
    }
    // Holds for the finished cut too, since the fake host only records the delete command.
    EXPECT_TRUE(s.history.undo.empty()) << "no undo step for a copy";
  }
}

}  // namespace
