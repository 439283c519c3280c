// A document leaving the program carries its raw layers' current development: a save writes it, a copy with the
// program's own services puts it on the clipboard, instead of the stale pixels the layer still shows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "host/services/files/file_tasks.h"
#include "app_test_support.h"
#include "commands/app_commands.h"
#include "dngwrite.h"
#include "fake_clipboard.h"
#include "gpu/seam.h"
#include "host/app_internal.h"
#include "host/raw_output.h"
#include "io/develop_full.h"
#include "features/library/library_browser.h"
#include "raw_handover.h"
#include "services/clipboard.h"
#include "services/clipboard_feature.h"
#include "features/library/library_service.h"

namespace fs = std::filesystem;

namespace {

constexpr Rgba16 STALE{1, 2, 3, 65535};

std::shared_ptr<const std::vector<uint8_t>> grey_dng_bytes() {
  const std::vector<float> px(16 * 12 * 3, 0.18f);
  DngDesc d;
  d.make = "Kestrava";
  d.model = "Test";
  d.width = 16;
  d.height = 12;
  auto bytes = write_linear_dng(d, DngPixels{DngPixels::Kind::Rgb, px},
                                DngColour{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {1, 1, 1}});
  EXPECT_TRUE(bytes.ok());
  return std::make_shared<const std::vector<uint8_t>>(bytes.ok() ? std::move(*bytes) : std::vector<uint8_t>{});
}

// A 16 x 12 mid-grey linear DNG held in memory, on a layer that still shows placeholder pixels.
Document stale_raw_document() {
  Document doc = Document::new_with_layer(RasterRgba16::filled(16, 12, STALE), "photo.dng");
  RawLayer raw;
  raw.name = "photo.dng";
  raw.source = std::make_shared<RawSource>(RawSource{"fp", std::nullopt, grey_dng_bytes(), true});
  raw.width = 16;
  raw.height = 12;
  raw.developed_key = 1;  // not the key of its settings: stale
  doc.layers[0].raw = raw;
  return doc;
}

// A machine without any GPU adapter, software ones included, while it lives.
class NoAdapters final : public gpu::Seam {
 public:
  NoAdapters() { gpu::install_seam(this); }
  ~NoAdapters() override { gpu::install_seam(nullptr); }
  std::optional<std::vector<gpu::Adapter>> adapters() override { return std::vector<gpu::Adapter>{}; }
};

// Thread bodies run where they are started, so a save has answered when it returns.
bool run_at_once(const std::string&, std::function<void()> body) {
  body();
  return true;
}

// Whether a full development can run here at all (a GPU, the decoder); the tests skip without one.
bool develops(Document& d) {
  if (!develop_raw_layers_for_output(d).ok()) return false;
  return !(d.layers[0].pixels()->pixel_at(5, 5) == STALE);
}

}  // namespace

TEST(RawOutput, ASaveWritesTheCurrentDevelopment) {
  Document probe = stale_raw_document();
  if (!develops(probe)) GTEST_SKIP() << "no GPU development here";
  const Rgba16 developed = probe.layers[0].pixels()->pixel_at(5, 5);

  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app = env.make(w);
  app->background.spawner = run_at_once;
  std::optional<Rgba16> written;
  app->store().psd_save = [&](const Document& d, const fs::path&, bool) -> Result<void> {
    written = d.layers[0].pixels()->pixel_at(5, 5);
    return {};
  };
  Session s(stale_raw_document(), "photo");
  s.save.path = env.dir() / "photo.psd";
  app->documents.add_document(std::move(s));
  ASSERT_TRUE(app->files.in_frame(&w).save_document(false));
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, developed);
}

TEST(RawOutput, ACopyWithTheProgramsServicesTakesTheCurrentDevelopment) {
  Document probe = stale_raw_document();
  if (!develops(probe)) GTEST_SKIP() << "no GPU development here";
  Session s(stale_raw_document(), "photo");
  std::optional<CopyRequest> r = clipboard::copy_request(s, false, false);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->needs_raw_development);
  const ClipboardFeature feature;
  auto bytes = clipboard::prepare_clipboard_image(*r, feature.copy_services);
  ASSERT_TRUE(bytes) << "the copy failed";
  ASSERT_EQ(bytes->size(), 16u * 12u * 4u);
  // Not the placeholder's near-black.
  EXPECT_GT((*bytes)[(5 * 16 + 5) * 4 + 1], 20);
}

// Before a document leaves the program: only stale layers are developed, a decode the program holds serves every
// layer of its photo, a CMYK document's K planes are replaced with the developed ones, and a layer whose photo was
// moved away keeps its pixels without failing the call, its name returned.
TEST(RawOutput, StaleLayersDevelopFromTheHeldDecodeAndAMovedPhotoIsNamed) {
  Document probe = stale_raw_document();
  if (!develops(probe)) GTEST_SKIP() << "no GPU development here";
  constexpr Rgba16 OLD_K{7, 7, 7, 65535};
  const auto photo = std::make_shared<RawSource>(RawSource{"fp", std::nullopt, grey_dng_bytes(), true});
  const auto moved = std::make_shared<RawSource>(RawSource{"fp2", "/nonexistent/moved.dng", nullptr, true});
  const auto make = [&] {
    Document d = Document::new_with_layer(RasterRgba16::filled(16, 12, STALE), "a");
    d.mode = Mode::Cmyk;
    d.layers[0].k_plane = RasterRgba16::filled(16, 12, OLD_K);
    for (const char* name : {"b", "current", "moved", "loaded"}) {
      const size_t i = d.add_layer(name, RasterRgba16::filled(16, 12, STALE));
      d.layers[i].k_plane = RasterRgba16::filled(16, 12, OLD_K);
    }
    for (size_t i = 0; i < d.layers.size(); ++i) {
      RawLayer raw;
      raw.name = d.layers[i].name;
      raw.source = d.layers[i].name == std::string("moved") ? moved : photo;
      raw.width = 16;
      raw.height = 12;
      raw.developed_key = 1;
      d.layers[i].raw = raw;
    }
    RawLayer& current = *d.layers[2].raw;
    current.developed_key = develop_key(current, d.mode, d.space, 16, 12);
    d.layers[4].raw->developed_key = DEVELOPED_KEY_UNSET;  // pixels read back from a file of this engine
    return d;
  };
  RawJobSteps steps = raw_adapter::job_steps();
  int decodes = 0;
  const auto decode = steps.decode;
  steps.decode = [&](const std::vector<uint8_t>& f, DecodeKind k, bool half, const std::atomic<uint32_t>* c) {
    ++decodes;
    return decode(f, k, half, c);
  };
  DevelopJobs jobs;
  RawLayer of_photo;
  of_photo.source = photo;
  jobs.adopt_decode(of_photo, raw_decode_job_body(*photo, decode_kind_for(of_photo.develop), steps));
  ASSERT_EQ(decodes, 1);
  const std::vector<InFlightDecode> held = jobs.decoded_images();
  ASSERT_EQ(held.size(), 1u);

  struct Case {
    const char* name;
    std::span<const InFlightDecode> held;
    int decodes;
  };
  for (const Case& c : {Case{"held", held, 0}, Case{"decoded per layer", {}, 2}}) {
    SCOPED_TRACE(c.name);
    decodes = 0;
    Document d = make();
    auto out = io::develop_raw_layers_full(d, c.held, steps, nullptr);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(*out, std::vector<std::string>{"moved"});
    EXPECT_EQ(decodes, c.decodes);
    for (size_t i : {0u, 1u}) {
      EXPECT_NE(d.layers[i].pixels()->pixel_at(5, 5), STALE) << i;
      ASSERT_TRUE(d.layers[i].k_plane);
      EXPECT_NE(d.layers[i].k_plane->pixel_at(5, 5), OLD_K) << i;
      EXPECT_EQ(d.layers[i].raw->developed_key, develop_key(*d.layers[i].raw, d.mode, d.space, 16, 12));
    }
    for (size_t i : {2u, 3u, 4u}) {
      EXPECT_EQ(d.layers[i].pixels()->pixel_at(5, 5), STALE) << i;
      EXPECT_EQ(d.layers[i].k_plane->pixel_at(5, 5), OLD_K) << i;
    }
    EXPECT_EQ(d.layers[3].raw->developed_key, 1u);
  }
}

// A save of a document whose photo was moved away still writes the file, and its toast names the layer.
TEST(RawOutput, ASaveWithAMovedPhotoSucceedsAndNamesTheLayer) {
  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app = env.make(w);
  app->background.spawner = run_at_once;
  bool written = false;
  app->store().psd_save = [&](const Document&, const fs::path&, bool) -> Result<void> {
    written = true;
    return {};
  };
  Document d = stale_raw_document();
  d.layers[0].name = "holiday";
  d.layers[0].raw->source = std::make_shared<RawSource>(RawSource{"fp", "/nonexistent/photo.dng", nullptr, true});
  Session s(std::move(d), "photo");
  s.save.path = env.dir() / "photo.psd";
  app->documents.add_document(std::move(s));
  ASSERT_TRUE(app->files.in_frame(&w).save_document(false));
  feature::Context cx(*app, w);
  app->tasks.poll(file_tasks::FILE_WRITE, cx);  // the write ran on the spot: its answer is there
  EXPECT_TRUE(written);
  EXPECT_FALSE(app->tasks.running(file_tasks::FILE_WRITE));
  bool named = false;
  for (const auto& t : app->main_window.toasts)
    named = named || t.text.find("\u201choliday\u201d") != std::string::npos;
  EXPECT_TRUE(named);
}

// A merged copy of a raw layer develops it from the decode the program holds (its file may be gone meanwhile); without
// one, a layer whose photo cannot be read keeps its last development, the copy still succeeds and its toast
// names the layer.
TEST(RawOutput, ACopyDevelopsFromTheHeldDecodeOrNamesTheLayerItCouldNot) {
  Document probe = stale_raw_document();
  if (!develops(probe)) GTEST_SKIP() << "no GPU development here";
  for (bool held : {true, false}) {
    SCOPED_TRACE(held ? "decode held" : "nothing held");
    TestHost host;
    FakeWindow& w = host.w;
    std::unique_ptr<App>& app = host.app;
    app->background.spawner = run_at_once;
    auto clip = std::make_shared<FakeClipboard>();
    feature::Context(*app).state<ClipboardFeature>().access = clip;
    Document d = stale_raw_document();
    d.layers[0].name = "holiday";
    const RawSource readable = *d.layers[0].raw->source;
    d.layers[0].raw->source = std::make_shared<RawSource>(RawSource{"fp", "/nonexistent/photo.dng", nullptr, true});
    if (held) {
      RawLayer of_photo = *d.layers[0].raw;
      app->development.jobs->adopt_decode(
          of_photo, raw_decode_job_body(readable, decode_kind_for(of_photo.develop), raw_adapter::job_steps()));
      ASSERT_EQ(app->development.jobs->decoded_images().size(), 1u);
    }
    app->documents.add_document_tab(std::move(d), "photo", std::nullopt);
    // A raw layer's own pixels are not copied (they are not editable); Copy Merged takes its development.
    ASSERT_TRUE(app->commands.available(Command::CopyMerged));
    app->commands.execute(w, Command::CopyMerged);
    ASSERT_TRUE(app->background.operation) << "a copy that needs a development runs in the background";
    for (int i = 0; i < 2000 && app->background.operation; ++i) {
      w.now += 0.05;
      app->logic(w);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(app->background.operation);
    ASSERT_EQ(clip->writes, 1);
    const uint8_t green = clip->picture->value().rgba[(5 * 16 + 5) * 4 + 1];
    bool named = false;
    for (const Toast& t : app->main_window.toasts)
      named = named || t.text.find("\u201choliday\u201d") != std::string::npos;
    if (held) {
      EXPECT_GT(green, 20) << "developed, not the placeholder's near-black";
      EXPECT_FALSE(named);
    } else {
      EXPECT_LT(green, 5) << "the layer keeps what it showed";
      EXPECT_TRUE(named);
    }
  }
}

// Without a GPU a stale raw layer cannot be developed: a save stops before writing (the file on disk keeps its
// bytes, a new file is not made) and its toast says the computer has no GPU; an export stops at its preparation
// with the same reason; a copy puts nothing on the clipboard and says why.
TEST(RawOutput, WithoutAGpuNothingIsWrittenAndTheToastSaysWhy) {
  TestHost host;
  const AppEnv& env = host.env;
  FakeWindow& w = host.w;
  std::unique_ptr<App>& app = host.app;
  app->background.spawner = run_at_once;
  auto clip = std::make_shared<FakeClipboard>();
  feature::Context(*app).state<ClipboardFeature>().access = clip;
  const uint8_t lang = app->lang();
  const std::string no_gpu(i18n::tr(lang, "err.no_gpu"));
  ASSERT_NE(no_gpu, "?");
  const auto toasted = [&](const std::string& text) {
    for (const Toast& t : app->main_window.toasts)
      if (t.text == text) return t.error;
    for (const auto& [t, error] : app->main_window.pending_toasts)
      if (t == text) return error;
    return false;
  };
  const fs::path existing = env.dir() / "photo.psd";
  {
    std::ofstream(existing, std::ios::binary) << "the older save";
  }
  app->documents.add_document_tab(stale_raw_document(), "photo", std::nullopt);
  NoAdapters no_gpu_here;

  // Save over the existing file, then Save As to a new one.
  for (const fs::path& target : {existing, env.dir() / "new.psd"}) {
    SCOPED_TRACE(target.filename().string());
    app->documents.active_tab->session.save.path = target;
    ASSERT_TRUE(app->files.in_frame(&w).save_document(false));
    feature::Context cx(*app, w);
    app->tasks.poll(file_tasks::FILE_WRITE, cx);
    EXPECT_FALSE(app->tasks.running(file_tasks::FILE_WRITE));
    EXPECT_TRUE(toasted(i18n::tr_args(lang, "err.file", {target.filename().string(), no_gpu})));
    EXPECT_FALSE(app->documents.active_tab->session.save.last_saved_path) << "the document is not marked saved";
  }
  EXPECT_TRUE(read_text(existing) == "the older save") << "the file on disk was replaced";
  EXPECT_FALSE(fs::exists(env.dir() / "new.psd"));
  for (const auto& entry : fs::directory_iterator(env.dir().path()))
    EXPECT_TRUE(entry.is_directory() || entry.path() == existing) << entry.path() << ": a temporary file stayed";

  // The export's preparation develops first: the dialog closes with the reason, and no save step follows.
  start_export(*app, w);
  ASSERT_TRUE(app->dialogs.find<ExportDialog>());
  std::optional<io::PrepareResult> prepared;
  for (int i = 0; i < 3000 && !prepared; ++i) {
    prepared = app->dialogs.find<ExportDialog>()->prepare_rx->try_recv();
    if (!prepared) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(prepared);
  EXPECT_FALSE(prepared->ok());
  // The answer goes back to the dialog for its next frame.
  auto [tx, rx] = io::OneShot<io::PrepareResult>::make();
  tx.send(std::move(*prepared));
  app->dialogs.find<ExportDialog>()->prepare_rx = std::move(rx);
  {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1360, 860);
    unsigned char* px;
    int fw, fh;
    io.Fonts->GetTexDataAsRGBA32(&px, &fw, &fh);
    ImGui::NewFrame();
    feature::Context cx(*app, w);
    export_flow::show(cx);
    ImGui::Render();
  }
  EXPECT_FALSE(app->dialogs.find<ExportDialog>());
  EXPECT_TRUE(toasted(i18n::tr_args(lang, "err.file", {std::string(), no_gpu})));

  // Copy Merged develops the layer in the background first.
  ASSERT_TRUE(app->commands.available(Command::CopyMerged));
  app->commands.execute(w, Command::CopyMerged);
  for (int i = 0; i < 2000 && app->background.operation; ++i) {
    w.now += 0.05;
    app->logic(w);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(app->background.operation);
  EXPECT_EQ(clip->writes, 0);
  EXPECT_TRUE(toasted(std::string(i18n::tr(lang, "raw.gpu.unavailable"))));
}

// What a copy says when the development before it fails: the reasons the user can act on have their own text,
// in both languages; any other failure is the copy's own.
TEST(RawOutput, ACopyWhoseDevelopmentFailsSaysWhy) {
  struct Case {
    FileErrorKind kind;
    const char* key;
  };
  for (const Case& c : {Case{FileErrorKind::NoGpu, "raw.gpu.unavailable"},
                        Case{FileErrorKind::GpuTooLarge, "raw.gpu.too_large"},
                        Case{FileErrorKind::RawDevelop, "op.gpu.failed"},
                        Case{FileErrorKind::Cancelled, "op.gpu.failed"}}) {
    SCOPED_TRACE(c.key);
    Session s(stale_raw_document(), "photo");
    std::optional<CopyRequest> r = clipboard::copy_request(s, true, false);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->needs_raw_development);
    CopyServices services;
    int developments = 0;
    services.develop_raw_layers_full = [&](Document&) -> Result<void> {
      ++developments;
      return fail(FileError{"GPU: made up", c.kind});
    };
    const clipboard::CopyPicture picture = clipboard::prepare_clipboard_image(*r, services);
    EXPECT_EQ(developments, 1);
    ASSERT_FALSE(picture.ok());
    EXPECT_STREQ(picture.error(), c.key);
    for (uint8_t lang : {i18n::SPANISH, i18n::ENGLISH}) EXPECT_NE(i18n::tr(lang, picture.error()), "?");
  }
}

// The library's batch export of a photo open in a tab takes the tab's document: without a GPU its stale raw layer
// cannot be developed, so that photo fails and nothing is written for it.
TEST(RawOutput, ABatchExportOfAnOpenPhotoWithoutAGpuFailsThatPhoto) {
  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app = env.make(w);
  app->settings.lang = Lang::En;
  const fs::path photo = env.dir() / "photo.dng";
  {
    const auto bytes = grey_dng_bytes();
    std::ofstream(photo, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  }
  const fs::path out = env.dir() / "out";
  fs::create_directories(out);
  Session s(stale_raw_document(), "photo");
  s.set_source_path(photo);
  app->documents.add_document(std::move(s));
  library::PhotoRecord record;
  record.id = 1;
  record.path = photo;
  record.fingerprint = "1 1";
  LibraryService& library = library_service(feature::Context(*app));
  library.browser().view.set_records({record});
  library.browser().view.click(1, library::SelectMode::Replace);
  NoAdapters no_gpu_here;
  open_library_export_dialog(feature::Context(*app, w));
  ASSERT_TRUE(feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>());
  feature::Context(*app).state<std::shared_ptr<LibraryExportDialog>>()->folder = out;
  ExportDialogFlags go;
  go.export_now = true;
  finish_library_export_dialog(feature::Context(*app, w), go, false);
  ASSERT_TRUE(library.export_job());
  for (int i = 0; i < 2000 && library.export_job(); ++i) {
    library_frame(feature::Context(*app, w));
    w.now += 0.01;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(library.export_job());
  ASSERT_FALSE(app->main_window.toasts.empty());
  EXPECT_EQ(app->main_window.toasts.back().text, "0 photos exported, 1 failed");
  EXPECT_TRUE(fs::is_empty(out));
}
