// "Convert scanned film" on an App with documents: its refusals, each with its toast and nothing else changed;
// a conversion measured on the worker, undone in one step; and a negative exposed through a stock's datasheet
// curves converting to a neutral gray scale for every lab.
#include <gtest/gtest.h>

#include <cmath>

#include "features/scan/scan_convert.h"
#include "develop_gpu/develop_fixtures.h"
#include "document/develop_jobs.h"
#include "features/scan/scan_state.h"
#include "panels/layer_stacks.h"
#include "scan/film_strip.h"
#include "scan/films.h"
#include "features/scan/workers/calibration.h"
#include "features/scan/workers/measure.h"
#include "features/scan/workers/measure_poll.h"
#include "support/raw_job_fakes.h"
#include "tools/tool_ui_fixture.h"

using namespace stacks;

namespace {

float srgb_encode(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

uint16_t u16(float v) { return uint16_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)); }

// The density of a channel of a stock at a log exposure: the datasheet's knots, 0.05 apart, read linearly.
float density(const scan::Datasheet& d, int c, float log_e) {
  const std::vector<float>& k = d.density[c];
  const float f = std::clamp((log_e - d.start) / 0.05f, 0.0f, float(k.size() - 1));
  const size_t i = std::min(size_t(f), k.size() - 2);
  return k[i] + (k[i + 1] - k[i]) * (f - float(i));
}

// The log exposure range of the datasheet's middle, where a gray scale is printed from.
std::pair<float, float> middle_range(const scan::Datasheet& d) {
  const float span = 0.05f * float(d.density[0].size() - 1);
  return {d.start + 0.3f * span, d.start + 0.75f * span};
}

// A scanned colour negative of the stock: an unexposed film border 12 px wide around a gray wedge that runs
// across the frame's columns (every column one neutral exposure).
Layer negative(ScanFilm film, uint64_t side) {
  const scan::Datasheet* d = scan::datasheet(film);
  Layer l = pixels(1, std::nullopt, side);
  RasterRgba16& r = *l.pixels();
  const auto [lo, hi] = middle_range(*d);
  RasterRgba16 out = RasterRgba16::filled_rgba16(side, side, Rgba16{0, 0, 0, 65535});
  const auto px = [&](float log_e) {
    Rgba16 p{0, 0, 0, 65535};
    uint16_t* ch[3] = {&p.r, &p.g, &p.b};
    for (int c = 0; c < 3; ++c) *ch[c] = u16(srgb_encode(std::pow(10.0f, -density(*d, c, log_e))));
    return p;
  };
  const Rgba16 border = px(d->start);
  for (uint64_t y = 0; y < side; ++y)
    for (uint64_t x = 0; x < side; ++x) {
      const bool edge = x < 12 || y < 12 || x >= side - 12 || y >= side - 12;
      const float t = float(x - std::min<uint64_t>(x, 12)) / float(side - 24);
      out.pixel_mut(x, y) = edge ? border : px(lo + (hi - lo) * t);
    }
  r = std::move(out);
  return l;
}

}  // namespace

class ScanConvertTest : public ToolUiTest {
 public:
  void SetUp() override {
    ToolUiTest::SetUp();
    // The measurement's worker runs in the calling thread.
    app->background.spawner = [](const std::string&, std::function<void()> body) {
      body();
      return true;
    };
  }
  void open(Document d) {
    app->documents.add_document(Session(std::move(d), "scan"));
    feature::Context(*app).library().show(false);
  }
  Document& doc() { return app->documents.active_tab->session.document; }
  void leave_library() { feature::Context(*app).library().show(false); }
  void convert() { app->commands.execute(w, Command::ScanConvert); }
  // The frame's polls, the measurement's among them.
  void poll() {
    feature::Context cx(*app, w);
    scanui::poll_scan_measure(cx);
  }
  std::vector<std::string> toasts() const {
    std::vector<std::string> out;
    for (const auto& t : app->main_window.toasts) out.push_back(t.text);
    for (const auto& [t, e] : app->main_window.pending_toasts) out.push_back(t);
    return out;
  }
  size_t steps() const {
    return app->documents.active_tab ? app->documents.active_tab->session.history.undo.size() : 0;
  }
};

TEST_F(ScanConvertTest, RefusalsShowTheirToastAndChangeNothing) {
  struct Case {
    const char* name;
    std::function<void(ScanConvertTest&)> setup;
    const char* toast;  // none: no toast
    bool panel_opens;
  };
  const auto with_scan = [](ScanConvertTest& t) {
    Layer l = pixels(1, std::nullopt, 64);
    l.scan = Scan{};
    t.open(document({l}, 64));
  };
  const Case cases[] = {
      {"already converted", with_scan, "This layer already has its film conversion: adjust it in the panel.", true},
      {"cmyk", [](ScanConvertTest& t) {
         Document d = document({adjustment(1)}, 64);
         d.mode = Mode::Cmyk;
         t.open(std::move(d));
       }, "Film conversion works in RGB: switch the image to RGB to convert it.", false},
      {"no document", [](ScanConvertTest& t) { t.leave_library(); }, "Choose the scan's layer (a pixel layer) to convert it.", false},
      {"adjustment layer", [](ScanConvertTest& t) { t.open(document({pixels(1), adjustment(2)}, 64)); },
       "Choose the scan's layer (a pixel layer) to convert it.", false},
      {"group", [](ScanConvertTest& t) { t.open(document({pixels(1, 2), group(2)}, 64)); },
       "Choose the scan's layer (a pixel layer) to convert it.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    c.setup(*this);
    std::optional<Document> before;
    if (app->documents.active_tab) before = doc();
    convert();
    poll();
    EXPECT_EQ(toasts(), std::vector<std::string>{c.toast});
    EXPECT_EQ(app->tools.scan_panel_open(), c.panel_opens);
    EXPECT_EQ(steps(), 0u);
    if (before) {
      ASSERT_EQ(doc().layers.size(), before->layers.size());
      for (size_t i = 0; i < before->layers.size(); ++i) {
        EXPECT_EQ(doc().layers[i].scan.has_value(), before->layers[i].scan.has_value());
        EXPECT_EQ(doc().layers[i].scan_shown, before->layers[i].scan_shown);
      }
    }
    EXPECT_FALSE(feature::Context(*app).state<feature::ScanAskState>().open);
  }
}

TEST_F(ScanConvertTest, RawLayerNotYetDecodedIsNeverTheWrongLayer) {
  Layer l = pixels(1, std::nullopt, 64);
  l.raw = RawLayer{};
  open(document({l}, 64));
  convert();
  poll();
  for (const std::string& t : toasts()) EXPECT_NE(t, "Choose the scan's layer (a pixel layer) to convert it.");
  EXPECT_FALSE(doc().layers[0].scan);
  EXPECT_EQ(steps(), 0u);
}

TEST_F(ScanConvertTest, ConvertsWhenTheSamplesArriveAndUndoesInOneStep) {
  open(document({negative(ScanFilm::Portra400, 160)}, 160));
  const uint64_t tiles = doc().layers[0].pixels()->fingerprint();
  convert();
  // The samples come from the worker: nothing is converted before they are polled.
  EXPECT_FALSE(doc().layers[0].scan);
  poll();
  ASSERT_TRUE(doc().layers[0].scan);
  const Scan& s = *doc().layers[0].scan;
  EXPECT_EQ(s.film, ScanFilm::GenericColor);
  EXPECT_EQ(s.lab, ScanLab::Frontier);
  EXPECT_TRUE(doc().layers[0].scan_shown);
  EXPECT_TRUE(app->tools.scan_panel_open());
  EXPECT_EQ(toasts(), std::vector<std::string>{"Converted as Color negative. Choose the film to refine it."});
  ASSERT_EQ(steps(), 1u);
  EXPECT_EQ(app->documents.active_tab->session.history.undo.back().label, "Convert film");
  EXPECT_EQ(doc().layers[0].pixels()->fingerprint(), tiles);
  // The reduced copy carries the conversion too.
  ASSERT_FALSE(app->documents.active_tab->session.reduced.document.layers.empty());
  EXPECT_TRUE(app->documents.active_tab->session.reduced.document.layers[0].scan);

  // Running it again opens the panel and measures nothing.
  app->tools.scan_panel_open() = false;
  convert();
  EXPECT_TRUE(app->tools.scan_panel_open());
  EXPECT_EQ(steps(), 1u);

  app->commands.execute(w, Command::Undo);
  EXPECT_FALSE(doc().layers[0].scan);
}

TEST_F(ScanConvertTest, RawLayerLeavesScanModeOnUndo) {
  Layer l = negative(ScanFilm::Portra400, 96);
  l.raw = RawLayer{};
  open(document({l}, 96));
  feature::Context cx(*app, w);
  auto samples = std::make_shared<const std::vector<ScanSample>>(
      std::vector<ScanSample>(64, ScanSample{0.8f, 0.5f, 0.3f, true}));
  scan_convert::apply_scan_conversion(cx, samples, ScanMedium::Bw);
  ASSERT_TRUE(doc().layers[0].scan);
  EXPECT_EQ(doc().layers[0].scan->film, ScanFilm::GenericBw);
  EXPECT_TRUE(doc().layers[0].raw->in_scan_mode());
  EXPECT_EQ(toasts().back(), "Converted as B&W negative. Choose the film to refine it.");
  app->commands.execute(w, Command::Undo);
  EXPECT_FALSE(doc().layers[0].scan);
  EXPECT_FALSE(doc().layers[0].raw->in_scan_mode());
}

// A raw photo converted shows its linear negative in the same frame: the reduced copy's layer is developed in
// scan mode at once and carries the current key, so no frame of the old look waits for the develop job. Without
// a decoded photo the layer keeps its pixels and develops later.
TEST_F(ScanConvertTest, RawPhotoDevelopsItsConversionAtOnce) {
  for (const bool decoded : {true, false}) {
    SCOPED_TRACE(decoded ? "decoded" : "not decoded");
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(60, 40, Rgba16{0, 0, 0, 65535}), "RAW");
    d.layers[0].raw = RawLayer{};
    d.layers[0].raw->source = held_source();
    d.layers[0].raw->width = 60;
    d.layers[0].raw->height = 40;
    open(std::move(d));
    if (decoded) {
      devtest::Photo photo = devtest::photo(60, 40, [](uint64_t, uint64_t) { return Rgb{0.5f, 0.3f, 0.1f}; });
      app->development.jobs->adopt_decode(*doc().layers[0].raw, std::shared_ptr<const DecodedRaw>(std::move(photo.raw)));
    }
    feature::Context cx(*app, w);
    auto samples = std::make_shared<const std::vector<ScanSample>>(
        std::vector<ScanSample>(64, ScanSample{0.8f, 0.5f, 0.3f, true}));
    scan_convert::apply_scan_conversion(cx, samples, ScanMedium::Color);
    const Document& r = app->documents.active_tab->session.reduced.document;
    const Layer& l = r.layers[0];
    ASSERT_TRUE(l.raw && l.raw->in_scan_mode());
    const RasterRgba16& px = *l.pixels();
    const bool current = l.raw->developed_key == develop_key(*l.raw, r.mode, r.space, px.width, px.height);
    const Rgba16 mid = px.pixel_at(px.width / 2, px.height / 2);
    if (decoded) {
      EXPECT_TRUE(current);
      // The orange linear light, unconverted (the conversion is the compositor's): red above green above blue.
      EXPECT_GT(mid.r, mid.g);
      EXPECT_GT(mid.g, mid.b);
    } else {
      EXPECT_FALSE(current);
      EXPECT_EQ(int(mid.r) + mid.g + mid.b, 0) << "the old pixels stay";
    }
  }
}

// Baking or a mode change to Gray, Lab or CMYK reads the raw scan's developed pixels: while those are from older
// settings the command waits with its toast and changes nothing; once they are current it runs.
TEST_F(ScanConvertTest, BakeAndModeChangesWaitForTheRawScansDevelopment) {
  Layer l = negative(ScanFilm::Portra400, 32);
  l.raw = RawLayer{};
  l.raw->scan_mode = 1;
  l.scan = scan_convert::start_record(ScanMedium::Color);
  open(document({l}, 32));
  RawLayer& raw = *doc().layers[0].raw;
  const auto current = [&] { return develop_key(raw, doc().mode, doc().space, 32, 32); };
  raw.developed_key = current() + 1;
  for (const Command c : {Command::ScanBake, Command::ModeGray, Command::ModeLab, Command::ModeCmyk}) {
    const size_t before = steps();
    app->main_window.toasts.clear();
    app->main_window.pending_toasts.clear();
    app->commands.execute(w, c);
    EXPECT_EQ(steps(), before) << int(c);
    EXPECT_EQ(doc().mode, Mode::Rgb);
    ASSERT_TRUE(doc().layers[0].scan);
    ASSERT_FALSE(toasts().empty());
    EXPECT_EQ(toasts().back(), "Developing the negative… wait a moment.");
  }
  // A hidden conversion does not wait: nothing of it is read.
  doc().layers[0].scan_shown = false;
  app->commands.execute(w, Command::ModeLab);
  EXPECT_EQ(doc().mode, Mode::Lab);
  app->commands.execute(w, Command::Undo);
  doc().layers[0].scan_shown = true;
  doc().layers[0].raw->developed_key = develop_key(*doc().layers[0].raw, doc().mode, doc().space, 32, 32);
  app->commands.execute(w, Command::ScanBake);
  EXPECT_FALSE(doc().layers[0].scan) << "baked once the development is current";
}

// Every stock with a datasheet, exposed as a gray wedge and converted with its film chosen: the print of each
// exposure comes out with its three channels within 0.04 (sRGB) of each other, and brighter with more
// exposure, for each lab.
TEST_F(ScanConvertTest, GrayWedgeConvertsNeutralForEachStockAndLab) {
  for (uint8_t v = 0; v < 36; ++v) {
    const auto film = static_cast<ScanFilm>(v);
    if (scan_medium(film) != ScanMedium::Color || !scan::datasheet(film)) continue;
    SCOPED_TRACE(scan_film_name(film));
    restart();
    const uint64_t side = 160;
    open(document({negative(film, side)}, side));
    convert();
    poll();
    ASSERT_TRUE(doc().layers[0].scan);
    for (ScanLab lab : {ScanLab::Frontier, ScanLab::Noritsu, ScanLab::Neutral}) {
      SCOPED_TRACE(scan_lab_name(lab));
      feature::Context cx(*app, w);
      Scan work = *doc().layers[0].scan;
      work.film = film;
      work.lab = lab;
      scanui::auto_scan(cx, work, false);
      const auto prepared = work.prepare();
      float last = -1.0f, worst = 0.0f;
      const RasterRgba16& r = *doc().layers[0].pixels();
      for (uint64_t x = 24; x < side - 24; x += 8) {
        const Rgba16 p = r.pixel_at(x, side / 2);
        const auto out = prepared->apply({p.r / 65535.0f, p.g / 65535.0f, p.b / 65535.0f});
        const float lo = std::min({out[0], out[1], out[2]}), hi = std::max({out[0], out[1], out[2]});
        worst = std::max(worst, hi - lo);
        const float mean = (out[0] + out[1] + out[2]) / 3.0f;
        EXPECT_GE(mean, last - 1e-4f) << "column " << x;
        last = mean;
      }
      EXPECT_LT(worst, 0.04f);
    }
  }
}

TEST_F(ScanConvertTest, AStripWithSprocketHolesConvertsAsAColourNegativeWithNeutralGrays) {
  // A 16-bit scan of a whole strip: the picture between orange rebates whose sprocket holes the scanner's light
  // clipped in, their edges blurred. The light through the holes is no film: the frame is told as a colour
  // negative without asking, and its grays print neutral.
  film_strip::Strip strip;
  strip.film.stock = ScanFilm::GenericColor;
  strip.film.base = {0.2f, 0.6f, 0.85f};
  strip.soft = true;
  strip.width = strip.height = 960;
  const RasterRgbaF32 frame = film_strip::frame(strip);
  Layer l = pixels(1, std::nullopt, strip.width);
  RasterRgba16& r = *l.pixels();
  for (uint64_t y = 0; y < strip.height; ++y)
    for (uint64_t x = 0; x < strip.width; ++x) {
      const RgbaF32 p = frame.pixel_at(x, y);
      r.pixel_mut(x, y) = Rgba16{u16(p.r), u16(p.g), u16(p.b), 65535};
    }
  open(document({std::move(l)}, strip.width));
  convert();
  poll();
  EXPECT_FALSE(feature::Context(*app).state<feature::ScanAskState>().open) << "the strip was not recognised";
  ASSERT_TRUE(doc().layers[0].scan);
  const Scan& s = *doc().layers[0].scan;
  EXPECT_EQ(toasts(), std::vector<std::string>{"Converted as Color negative. Choose the film to refine it."});
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(s.base[c], strip.film.base[c], 0.01f) << "channel " << c;
  const auto prepared = s.prepare();
  for (const film_strip::Rgb& v : film_strip::patch_values(strip, 0)) {
    const auto o = prepared->apply({u16(v[0]) / 65535.0f, u16(v[1]) / 65535.0f, u16(v[2]) / 65535.0f});
    EXPECT_LT(std::max({o[0], o[1], o[2]}) - std::min({o[0], o[1], o[2]}), 0.01f) << "a gray is not neutral";
  }
}
