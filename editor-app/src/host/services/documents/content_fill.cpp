// The content-aware fill's apply: the fill runs as the background operation on the selection with the sampling
// strokes the fill's session painted, and its result goes into the document.
#include "host/services/documents/documents.h"

#include "host/app_internal.h"
#include "composite/gpu_composite.h"
#include "fill/content_fill.h"
#include "fill/sampling.h"
#include "kit/i18n.h"

namespace {

// The job hands the operation's refusal codes on as the App's own.
static_assert(static_cast<int>(fill::FillError::NoSource) == static_cast<int>(FillError::NoSource) &&
              static_cast<int>(fill::FillError::Failed) == static_cast<int>(FillError::Failed));

bool has_coverage(const std::optional<RasterU16>& plane) {
  return plane && into_mask_with_bounds(*plane).has_value();
}

}  // namespace

ContentFillResult run_content_fill(const ContentFillInput& input, Job&) {
  std::optional<RasterU16> sample = fill::auto_sampling_area(input.coverage, 1.0f);
  if (!sample) return FillError::Failed;
  fill::paint_sampling_strokes(*sample, input.strokes, 1.0f);
  const DocumentCompositor composite = [](const Document& d, size_t a, size_t b,
                                          std::optional<PixelRect>) -> gpu::Result<DocumentComposite> {
    auto c = gpu::composite_or_cpu(d, a, b);
    if (!c) return fail(gpu::GpuDevelopError::Failed);
    return std::move(*c);
  };
  auto filled =
      fill::content_aware_fill(input.document, input.coverage, *sample, input.all_layers, input.new_layer, composite);
  if (!filled) return static_cast<FillError>(filled.error());
  return std::move(*filled);
}

std::optional<std::string> Documents::apply_content_fill(const std::vector<fill::SamplingStroke>& strokes) {
  if (!active_tab) return std::nullopt;
  Session& s = active_tab->session;
  if (!s.selection) return std::string("fill.no.selection");
  if (s.document.mode == Mode::Cmyk) return std::string("cmyk.tool.unavailable");
  const Layer* a = s.document.active_layer();
  if (!a) return std::nullopt;
  const ContentFillPrefs prefs = app_.settings.content_fill;
  const bool pixels_target = a->is_pixels() && s.paint_target == 0;
  if (!prefs.all_layers && !pixels_target) return std::string("fill.pixels.only");
  if (!prefs.new_layer) {
    if (!pixels_target) return std::string("fill.pixels.only");
    if (a->raw) return std::string("raw.locked");
  }
  if (!has_coverage(s.selection_mask)) return std::nullopt;
  // Without the fill itself nothing can be applied: the mode stays open and no step is pushed.
  if (!content_fill) return std::string("op.failed");
  ContentFillInput input;
  input.selection = s.selection->clone();
  input.coverage = *s.selection_mask;
  input.document = s.document.clone();
  input.strokes = strokes;
  input.all_layers = prefs.all_layers;
  input.new_layer = prefs.new_layer;
  // The channel view is always the composite here: every channel takes the fill.
  input.channels = ChannelFlags{};
  const uint64_t id = s.id;
  std::optional<std::string> name;
  if (prefs.new_layer) name = std::string(i18n::tr(app_.lang(), "fill.layer"));
  active_tab->drop(TabMode::ContentFill);
  app_.commands.push_history("h.content.fill");
  const ChannelFlags channels = input.channels;
  ContentFillFn fn = content_fill;
  OpWork work = [input = std::move(input), fn, id, name, channels]() -> ResultCallback {
    // The operation's pool carries its Job: the fill reads its stop and writes its progress there.
    std::shared_ptr<Job> job = job::current() ? job::current() : std::make_shared<Job>();
    auto result = std::make_shared<ContentFillResult>(fn(input, *job));
    return [result, id, name, channels](OpHost& host) {
      // The callback runs on the interface thread with the application behind the host.
      if (auto* app_host = dynamic_cast<AppOpHost*>(&host))
        app_host->app().documents.finish_content_fill(id, std::move(*result), name, channels);
    };
  };
  app_.background.operation_slot().start(std::string(i18n::tr(app_.lang(), "h.content.fill")), std::move(work),
                             discard_op_undo_step(id), app_.background.spawner);
  return std::nullopt;
}

void Documents::finish_content_fill(uint64_t document_id, ContentFillResult result, std::optional<std::string> name,
                                    ChannelFlags channels) {
  OpenDocument* tab = find_document(document_id);
  if (const FillError* err = std::get_if<FillError>(&result)) {
    if (tab) tab->session.history.discard_last();
    const char* key = fill::fill_error_key(static_cast<fill::FillError>(*err));
    app_.main_window.pending_toasts.emplace_back(std::string(i18n::tr(app_.lang(), key)), true);
    return;
  }
  if (!tab) return;
  Session& s = tab->session;
  Document& d = s.document;
  RasterRgba16 pixels = std::move(std::get<RasterRgba16>(result));
  if (name) {
    d.add_layer(*name, std::move(pixels));
    s.paint_target = 0;
  } else {
    Layer* a = d.active_layer();
    RasterRgba16* layer = a ? a->pixels() : nullptr;
    if (!layer) return;
    restore_channels_from(pixels, *layer, channels, PixelRect{0, 0, d.width, d.height});
    *layer = std::move(pixels);
  }
  refresh_after_layer_edit(*tab);
}
