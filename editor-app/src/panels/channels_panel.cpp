/*
 * Lists the channels of the active document with thumbnails and turns clicks on them into a change
 * of view or a selection. Each frame channels_list drops the caches of closed documents, builds
 * the rows with channel_entries, lets that document's ChannelThumbnails refresh what is out of
 * date and hands both to channel_rows. Rows and thumbnails are matched by position only, so both
 * must come from the same list of entries. Composite and colour thumbnails are made from the
 * pixels of the view, mask and alpha ones from their own planes. The row of buttons under the list
 * works through the commands service.
 */
#include "panels/channels_panel.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "kit/channel_commands.h"
#include "kit/i18n.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "shell/ui_renderer.h"
#include "shell/window.h"

namespace {

struct ChannelsState {
  // Keyed by document id, so switching tabs keeps the thumbnails of the others.
  std::unordered_map<uint64_t, ChannelThumbnails> documents;
  std::optional<ChannelThumbnails::Hooks> hooks;  // set by tests; else the window's
};

const char* composite_key(Mode m) {
  switch (m) {
    case Mode::Gray: return "channel.gray";
    case Mode::Lab: return "channel.lab";
    case Mode::Cmyk: return "channel.cmyk";
    default: return "channel.rgb";
  }
}

// The position in the list becomes the index of the ChannelView, and refresh picks the colour
// component by it, so the order matters: in CMYK index 3 must stay the black channel. Grey gets no
// colour rows, its composite row being the only one.
std::vector<const char*> colour_keys(Mode m) {
  switch (m) {
    case Mode::Rgb: return {"channel.red", "channel.green", "channel.blue"};
    case Mode::Lab: return {"channel.l", "channel.a", "channel.b"};
    case Mode::Cmyk: return {"channel.c", "channel.m", "channel.y", "channel.k"};
    default: return {};
  }
}

uint8_t byte_of(float v) {
  // Written as a negated test so that NaN also gives 0. Otherwise the value is rounded to the
  // nearest byte: 0.5 gives 128, and anything above 1 gives 255.
  if (!(v > 0.0f)) return 0;
  return static_cast<uint8_t>(std::min(v, 1.0f) * 255.0f + 0.5f);
}

// The plane averaged over w x h boxes, as grey RGBA bytes.
std::vector<uint8_t> plane_thumbnail(const RasterU16& plane, int w, int h) {
  // Filled with 255 so that alpha is opaque without being written again; a plane without pixels
  // comes back plain white.
  std::vector<uint8_t> out(size_t(w) * size_t(h) * 4, 255);
  if (plane.width == 0 || plane.height == 0) return out;
  std::vector<uint16_t> row(static_cast<size_t>(plane.width));
  std::vector<double> sum(size_t(w) * size_t(h), 0.0);
  std::vector<double> count(size_t(w) * size_t(h), 0.0);
  for (uint64_t y = 0; y < plane.height; ++y) {
    plane.read_row(y, row.data());
    // Each source row falls into one box row: with 200 rows and h 64, row 100 goes to 100 * 64 /
    // 200 = 32.
    const size_t ty = std::min<size_t>(size_t(y * uint64_t(h) / plane.height), size_t(h - 1));
    for (uint64_t x = 0; x < plane.width; ++x) {
      const size_t tx = std::min<size_t>(size_t(x * uint64_t(w) / plane.width), size_t(w - 1));
      sum[ty * size_t(w) + tx] += row[x];
      count[ty * size_t(w) + tx] += 1.0;
    }
  }
  for (size_t i = 0; i < sum.size(); ++i) {
    const uint8_t v = count[i] > 0 ? byte_of(float(sum[i] / count[i] / 65535.0)) : 0;
    out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = v;
  }
  return out;
}

// Hooks stored in the state win over the window's. The window's own hold a plain pointer to the
// window and are not stored; channels_list asks for them anew on every call.
ChannelThumbnails::Hooks window_hooks(feature::Context& cx) {
  ChannelsState& st = cx.state<ChannelsState>();
  if (st.hooks) return *st.hooks;
  WindowContext* w = &cx.window();
  return {[cx](uint64_t width, uint64_t height) { return cx.view().view_pixels(width, height); },
          [w](int width, int height, const uint8_t* rgba) { return w->renderer().create_texture(width, height, rgba); },
          [w](ImTextureID t) { w->renderer().destroy_texture(t); }};
}

}  // namespace

// The order is composite, colours, the active layer's mask, then the alpha channels. channel_rows
// relies on the first two groups leading the list when it looks up shortcuts by row.
std::vector<ChannelEntry> channel_entries(const Document& d, uint8_t lang) {
  std::vector<ChannelEntry> out;
  out.push_back({{}, std::string(i18n::tr(lang, composite_key(d.mode)))});
  const std::vector<const char*> keys = colour_keys(d.mode);
  for (size_t i = 0; i < keys.size(); ++i)
    out.push_back({{ChannelView::Kind::Colour, uint8_t(i)}, std::string(i18n::tr(lang, keys[i]))});
  if (const Layer* a = d.active_layer(); a && a->mask)
    out.push_back({{ChannelView::Kind::Mask, 0}, i18n::tr_args(lang, "channel.mask.of", {a->name})});
  // The index of a view is one byte, so channels after the 256th get no row; the 257th would wrap
  // round to index 0 and show the first one.
  for (size_t i = 0; i < d.channels.size() && i < 256; ++i)
    out.push_back({{ChannelView::Kind::Alpha, uint8_t(i)}, d.channels[i].name});
  return out;
}

// Shows the channel and moves painting to match: target 1 for the mask, 0 for the composite and
// colours. An alpha view leaves the target as it was, apart from the correction at the end.
void choose_channel(OpenDocument& tab, ChannelView view) {
  Session& s = tab.session;
  tab.channel_view = view;
  s.view_changed = true;
  tab.view_dirty[0] = true;
  if (view.kind == ChannelView::Kind::Composite || view.kind == ChannelView::Kind::Colour) s.paint_target = 0;
  else if (view.kind == ChannelView::Kind::Mask) s.paint_target = 1;
  // The active layer has the last word: a layer that is not pixels can only have target 1, and a
  // pixel layer without a mask only target 0, whatever was chosen above.
  if (const Layer* a = s.document.active_layer()) {
    if (!a->is_pixels()) s.paint_target = 1;
    else if (!a->mask) s.paint_target = 0;
  }
}

std::pair<int, int> channel_thumbnail_size(uint64_t width, uint64_t height) {
  // The longer side is scaled to 64, up as well as down: 1024 x 100 gives 64 x 6, and 32 x 16
  // gives 64 x 32. The 1 in the list prevents a division by zero for an empty document, and
  // neither side of the result falls below 1.
  const double s = 64.0 / double(std::max<uint64_t>({width, height, 1}));
  return {std::max(1, int(std::floor(double(width) * s))), std::max(1, int(std::floor(double(height) * s)))};
}

// Brings the thumbnails up to date in two passes: the first works out the wanted key of every row
// and whether the view's pixels are needed, the second remakes only the rows whose key differs.
// The result is the delay in seconds after which the caller should try again, or nothing when no
// retry is asked for. The record is written only at the end, so a call that gives up early is
// repeated in full.
std::optional<double> ChannelThumbnails::refresh(const Session& session, const std::vector<ChannelEntry>& entries,
                                                 std::optional<uint64_t> generation, bool pointer_held,
                                                 const Hooks& hooks) {
  const Document& d = session.document;
  const Layer* active = d.active_layer();
  const Record now{entries.size(), active ? std::optional<uint64_t>(active->id) : std::nullopt, generation};
  // While the row count, the active layer and the generation all stay the same, not even the
  // planes' fingerprints are computed.
  if (record == now) return std::nullopt;
  // With a mouse button down the generation may change on every frame, so the work is put off by
  // 0.2 seconds at a time. A different row count or active layer is not put off.
  if (pointer_held && record && record->entries == now.entries && record->active == now.active) return 0.2;

  // Keys: the composite's generation (even) for composite rows, the plane's identity (odd) for planes.
  std::vector<uint64_t> wanted(entries.size(), 0);
  const auto [w, h] = channel_thumbnail_size(d.width, d.height);
  auto plane_of = [&](const ChannelView& v) -> const RasterU16* {
    if (v.kind == ChannelView::Kind::Mask) return active && active->mask ? &*active->mask : nullptr;
    if (v.kind == ChannelView::Kind::Alpha && v.index < d.channels.size()) return &d.channels[v.index].plane;
    return nullptr;
  };
  bool composite_needed = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const ChannelView& v = entries[i].view;
    if (v.kind == ChannelView::Kind::Composite || v.kind == ChannelView::Kind::Colour) {
      wanted[i] = generation ? *generation * 2 : 0;
    } else if (const RasterU16* p = plane_of(v)) {
      // Rows are cached by position, and a position can pass from a colour to a mask or an alpha
      // channel. The odd bit keeps a plane's key from equalling the even key left there:
      // generation 7 gives 14, which no plane can have.
      wanted[i] = p->fingerprint() | 1;
    }
    const bool stale = i >= keys.size() || keys[i] != wanted[i] || i >= thumbs.size() || !thumbs[i];
    if (stale && (v.kind == ChannelView::Kind::Composite || v.kind == ChannelView::Kind::Colour))
      composite_needed = true;
  }
  std::optional<feature::ViewPixels> composite;
  if (composite_needed) {
    // Without a generation there is nothing to key the pixels by; the old thumbnails stay and no
    // retry is requested.
    if (!generation) return std::nullopt;
    composite = hooks.read ? hooks.read(uint64_t(w), uint64_t(h)) : std::nullopt;
    // The pixels could not be had yet, so about one frame later is soon enough to ask again.
    if (!composite) return 0.016;
  }

  thumbs.resize(entries.size());
  keys.resize(entries.size(), ~uint64_t{0});
  for (size_t i = 0; i < entries.size(); ++i) {
    // This is the same test of staleness as in the first pass, so a composite or colour row that
    // gets past it has made composite_needed true, and composite is filled when it is read below.
    if (keys[i] == wanted[i] && thumbs[i]) continue;
    const ChannelView& v = entries[i].view;
    std::vector<uint8_t> rgba;
    int tw = w, th = h;
    if (v.kind == ChannelView::Kind::Composite || v.kind == ChannelView::Kind::Colour) {
      // The view may return another size than the one asked for, so its own size is used for the
      // buffer and the texture.
      tw = int(composite->width), th = int(composite->height);
      rgba.assign(size_t(tw) * size_t(th) * 4, 255);
      const bool k_row = d.mode == Mode::Cmyk && v.index == 3;
      const size_t pixels = size_t(tw) * size_t(th);
      const bool has_k = composite->k.size() == pixels;
      for (size_t p = 0; p < pixels; ++p) {
        const float* px = composite->rgba.data() + p * 4;
        if (v.kind == ChannelView::Kind::Composite) {
          for (int c = 0; c < 3; ++c) rgba[p * 4 + c] = byte_of(px[c]);
        } else if (k_row) {
          // Without a K plane in the view the black row stays blank rather than show another channel.
          const uint8_t g = has_k ? byte_of(composite->k[p]) : 0;
          rgba[p * 4] = rgba[p * 4 + 1] = rgba[p * 4 + 2] = g;
        } else {
          const uint8_t g = byte_of(px[std::min<int>(v.index, 2)]);
          rgba[p * 4] = rgba[p * 4 + 1] = rgba[p * 4 + 2] = g;
        }
      }
    } else if (const RasterU16* plane = plane_of(v)) {
      rgba = plane_thumbnail(*plane, w, h);
    } else {
      continue;
    }
    // The old texture is destroyed before its handle is overwritten, as nothing here could reach
    // it afterwards.
    if (thumbs[i] && thumbs[i]->texture && hooks.destroy) hooks.destroy(thumbs[i]->texture);
    thumbs[i] = Thumb{hooks.upload ? hooks.upload(tw, th, rgba.data()) : nullptr, tw, th};
    keys[i] = wanted[i];
  }
  // Textures of rows that went.
  record = now;
  return std::nullopt;
}

// The keys and the record go together with the textures; if they stayed, a later refresh could
// take the emptied cache for current and draw no thumbnails.
void ChannelThumbnails::release(const Hooks& hooks) {
  for (auto& t : thumbs)
    if (t && t->texture && hooks.destroy) hooks.destroy(t->texture);
  thumbs.clear();
  keys.clear();
  record.reset();
}

// Draws the rows and handles their clicks. Thumbs may be null, shorter than entries or have gaps;
// such a row shows only the dark square.
void channel_rows(feature::Context& cx, const std::vector<ChannelEntry>& entries,
                  const std::vector<std::optional<ChannelThumbnails::Thumb>>* thumbs) {
  OpenDocument* tab = cx.ops().active_document();
  const uint8_t lang = cx.lang();
  constexpr float H = 44.0f;
  const ChannelView current = tab ? tab->channel_view : ChannelView{};
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImGuiIO& io = ImGui::GetIO();
  // Rows touch: 44 px each, no gap.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  for (size_t i = 0; i < entries.size(); ++i) {
    const ChannelEntry& e = entries[i];
    // The id comes from the view, not the row number, so an alpha row keeps its id when a mask row
    // appears above it. An index stays below 256, so the steps of 1000 keep the kinds apart.
    ImGui::PushID(int(e.view.kind) * 1000 + e.view.index);
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const bool clicked = ImGui::InvisibleButton("##channel-row", ImVec2(width, H));
    const bool hovered = ImGui::IsItemHovered();
    const bool selected = e.view == current;
    const float left = p0.x, top = p0.y, right = p0.x + width;
    if (selected) dl->AddRectFilled(p0, ImVec2(right, top + H), IM_COL32(60, 60, 60, 255), 6.0f);
    else if (hovered) dl->AddRectFilled(p0, ImVec2(right, top + H), IM_COL32(53, 53, 53, 255), 6.0f);
    const float side = H - 10.0f;
    const ImVec2 b0(left + 10, top + 5), b1(left + 10 + side, top + 5 + side);
    dl->AddRectFilled(b0, b1, IM_COL32(36, 36, 36, 255), 3.0f);
    if (thumbs && i < thumbs->size() && (*thumbs)[i] && (*thumbs)[i]->texture) {
      const auto& t = *(*thumbs)[i];
      // Fits the picture into the 34 point square with its proportions kept: 64 x 32 is scaled by
      // 0.53125 to 34 x 17 and centred.
      const float s = std::min(side / float(std::max(t.width, 1)), side / float(std::max(t.height, 1)));
      const float tw = t.width * s, th = t.height * s;
      const ImVec2 c((b0.x + b1.x) * 0.5f, (b0.y + b1.y) * 0.5f);
      dl->AddImage(t.texture, ImVec2(c.x - tw * 0.5f, c.y - th * 0.5f), ImVec2(c.x + tw * 0.5f, c.y + th * 0.5f));
    }
    if (selected)
      dl->AddRect(ImVec2(b0.x - 2, b0.y - 2), ImVec2(b1.x + 2, b1.y + 2), widgets::ACCENT, 4.0f, 0, 1.5f);
    const bool semibold = e.view.kind != ChannelView::Kind::Mask;
    theme::want_glyphs(e.label);
    ImFont* f = widgets::font(13.0f, semibold);
    // Leaves room on the right for the shortcut: in a row 300 wide the text starts at 56 and wraps
    // after 206, at 262, which leaves 38.
    const float wrap = std::max(width - side - 60.0f, 1.0f);
    const ImVec2 ts = f->CalcTextSizeA(13.0f, FLT_MAX, wrap, e.label.c_str());
    dl->AddText(f, 13.0f, ImVec2(b1.x + 12, top + (H - ts.y) * 0.5f), selected ? widgets::LIGHT : widgets::HINT,
                e.label.c_str(), nullptr, wrap);
    // The commands are looked up by row number, which fits only the leading composite and colour
    // rows. The test of the kind is needed because in a grey document row 1 can already be a mask
    // or an alpha channel.
    if (i < command::CHANNEL_VIEWS.size() &&
        (e.view.kind == ChannelView::Kind::Composite || e.view.kind == ChannelView::Kind::Colour)) {
      const Command c = command::CHANNEL_VIEWS[i];
      const std::optional<Shortcut> sc = command::shortcut(c);
      if (sc) {
        const std::string keys = widgets::command_shortcut_text(c);
        ImFont* sf = widgets::font(11.0f);
        const ImVec2 ks = sf->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, keys.c_str());
        dl->AddText(sf, 11.0f, ImVec2(right - 10 - ks.x, top + (H - ks.y) * 0.5f), IM_COL32(112, 112, 112, 255),
                    keys.c_str());
      }
    }
    if (hovered) {
      const std::string_view tip = i18n::tr(lang, "channel.row.tip");
      widgets::set_tooltip("%.*s", int(tip.size()), tip.data());
    }
    if (clicked && tab) {
      // With Ctrl the channel is loaded as a selection and the view stays as it is; Shift and Alt
      // are passed on to that operation and mean nothing in a plain click.
      if (io.KeyCtrl) cx.ops().load_channel_as_selection(uint8_t(e.view.kind), e.view.index, io.KeyShift, io.KeyAlt);
      else choose_channel(*tab, e.view);
    }
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
}

void set_channel_thumbnail_hooks(feature::Context& cx, ChannelThumbnails::Hooks hooks) {
  cx.state<ChannelsState>().hooks = std::move(hooks);
}

void channels_list(feature::Context& cx) {
  OpenDocument* tab = cx.ops().active_document();
  ChannelsState& st = cx.state<ChannelsState>();
  const ChannelThumbnails::Hooks hooks = window_hooks(cx);
  // A closed tab gives its textures back.
  for (auto it = st.documents.begin(); it != st.documents.end();) {
    if (cx.ops().find_document(it->first)) {
      ++it;
      continue;
    }
    // The destroy calls must come before the erase, which drops the texture handles. The erase
    // returns the next entry, so the loop does not advance by itself.
    it->second.release(hooks);
    it = st.documents.erase(it);
  }
  std::vector<ChannelEntry> entries;
  const std::vector<std::optional<ChannelThumbnails::Thumb>>* thumbs = nullptr;
  if (tab) {
    entries = channel_entries(tab->session.document, cx.lang());
    // Creates an empty cache the first time a document is shown. The pointer to its thumbs taken
    // below is used within this call only.
    ChannelThumbnails& cache = st.documents[tab->id()];
    bool held = false;
    for (bool d : ImGui::GetIO().MouseDown) held = held || d;
    // Without the request, a thumbnail that was put off would wait until something else caused a
    // repaint.
    if (std::optional<double> later = cache.refresh(tab->session, entries, cx.view().view_generation(), held, hooks))
      cx.window().request_repaint_after(*later);
    thumbs = &cache.thumbs;
  }
  const float h = std::max(ImGui::GetContentRegionAvail().y - 4.0f, 0.0f);
  ImGui::BeginChild("##channels-list", ImVec2(0, h), false);
  channel_rows(cx, entries, thumbs);
  ImGui::EndChild();
}

void channel_actions_row(feature::Context& cx) {
  OpenDocument* tab = cx.ops().active_document();
  const uint8_t lang = cx.lang();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
  if (widgets::icon_button("##channel-load", widgets::utf8(0xE69C), i18n::tr(lang, "channel.load"), false,
                           tab != nullptr, 30.0f))
    cx.commands().execute(cx.window(), Command::ChannelLoad);
  ImGui::SameLine();
  if (widgets::icon_button("##channel-save", widgets::utf8(0xEAF8), i18n::tr(lang, "cmd.channel.save"), false,
                           cx.commands().available(Command::ChannelSave), 30.0f))
    cx.commands().execute(cx.window(), Command::ChannelSave);
  ImGui::SameLine();
  // Moves the delete button to the right edge, but never left of where the row has got to, so in a
  // narrow panel it does not cover the other two.
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 30.0f));
  // Only an alpha channel being viewed can be deleted from here; the composite, colour and mask
  // views leave the button disabled.
  const bool can_delete = tab && tab->channel_view.kind == ChannelView::Kind::Alpha;
  if (widgets::icon_button("##channel-delete", widgets::utf8(0xE4A6), i18n::tr(lang, "channel.delete"), false,
                           can_delete, 30.0f))
    cx.commands().execute(cx.window(), Command::ChannelDelete);
  ImGui::PopStyleVar();
}

void install_channels_panel(feature::Registry& registry) {
  registry.add_panel({"side/channels", channels_list});
  registry.add_panel({"side/channel-actions", channel_actions_row});
}
