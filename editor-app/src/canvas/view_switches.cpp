/*
 * Keeps how a tab is shown apart from its document, and ties the gamut warning and channel views
 * to commands. A command's row first tests the active tab, then its run step calls a setter, which
 * stores the value in the tab and raises view_dirty[0]. The shown channel is only a kind and an
 * index, so a change of mode, mask or channels can leave it pointing at nothing.
 * settle_channel_view resets such a view, and shown_plane checks it again before it dereferences
 * anything.
 */
#include "canvas/view_switches.h"

#include <algorithm>
#include <optional>

#include "kit/channel_commands.h"
#include "shell/window.h"
#include "host/services/documents/document_ops.h"

namespace {

// Modes not listed, Gray among them, give 0, so no index passes the "index < count" tests and the
// composite is the only view left.
uint8_t colour_channels(Mode mode) {
  switch (mode) {
    case Mode::Rgb: case Mode::Lab: return 3;
    case Mode::Cmyk: return 4;
    default: return 0;
  }
}

// A display change only: the document is the same, its view is presented again.
void mark(OpenDocument& tab) { tab.view_dirty[0] = true; }

}  // namespace

bool gamut_warning_available(const OpenDocument* tab) { return tab != nullptr; }

// Mask and Alpha views give false here even when channel_view_exists accepts them. Index 3 passes
// in CMYK (3 < 4) and fails in RGB (3 < 3).
bool channel_view_available(const Document& d, ChannelView view) {
  return view.kind == ChannelView::Kind::Composite ||
         (view.kind == ChannelView::Kind::Colour && view.index < colour_channels(d.mode));
}

ChannelView channel_view_of(Command c) {
  if (const std::optional<uint8_t> index = command::colour_channel_of(c)) return {ChannelView::Kind::Colour, *index};
  return {};
}

bool view_command_checked(const OpenDocument& tab, Command c) {
  if (c == Command::GamutWarning) return tab.gamut_warning;
  if (std::ranges::find(command::CHANNEL_VIEWS, c) != command::CHANNEL_VIEWS.end())
    return tab.channel_view == channel_view_of(c);
  return false;
}

void set_gamut_warning(OpenDocument& tab, bool on) {
  if (tab.gamut_warning == on) return;
  tab.gamut_warning = on;
  mark(tab);
}

void set_clipping_map(OpenDocument& tab, ClippingMap map) {
  if (tab.clipping_map == map) return;
  tab.clipping_map = map;
  mark(tab);
}

void show_channel(OpenDocument& tab, ChannelView view) {
  // A Mask or Alpha view leaves the paint target alone. Unlike the setters above, choosing the
  // view already shown is not skipped, so it still resets the target.
  if (view.kind == ChannelView::Kind::Composite || view.kind == ChannelView::Kind::Colour)
    tab.session.paint_target = 0;
  tab.channel_view = view;
  mark(tab);
}

bool channel_view_exists(const Document& d, ChannelView view) {
  switch (view.kind) {
    case ChannelView::Kind::Composite: return true;
    case ChannelView::Kind::Colour: return view.index < colour_channels(d.mode);
    case ChannelView::Kind::Mask: {
      const Layer* active = d.active_layer();
      return active && active->mask.has_value();
    }
    case ChannelView::Kind::Alpha: return view.index < d.channels.size();
  }
  return false;
}

bool settle_channel_view(OpenDocument& tab) {
  if (channel_view_exists(tab.session.document, tab.channel_view)) return false;
  tab.channel_view = {};
  tab.view_dirty[0] = true;
  return true;
}

const RasterU16* shown_plane(const OpenDocument& tab) {
  const Document& d = tab.session.document;
  const ChannelView v = tab.channel_view;
  if (!channel_view_exists(d, v)) return nullptr;
  // The existence check has proved that there is an active layer with a mask, so both dereferences
  // hold. The pointer leads into the tab's document and lasts only until that mask or the channel
  // list changes.
  if (v.kind == ChannelView::Kind::Mask) return &*d.active_layer()->mask;
  if (v.kind == ChannelView::Kind::Alpha) return &d.channels[v.index].plane;
  return nullptr;
}

void install_view_switches(feature::Registry& registry) {
  registry.add_command({.command = Command::GamutWarning,
                        .needs_document = true,
                        .available = [](const feature::Context& cx) {
                          return gamut_warning_available(cx.ops().active_document());
                        },
                        .run = [](feature::Context& cx) {
                          if (OpenDocument* tab = cx.ops().active_document())
                            set_gamut_warning(*tab, !tab->gamut_warning);
                        }});
  // Each lambda captures c by value because the registered row is used after this loop has ended.
  for (Command c : command::CHANNEL_VIEWS)
    registry.add_command({.command = c,
                          .needs_document = true,
                          .available = [c](const feature::Context& cx) {
                            const OpenDocument* tab = cx.ops().active_document();
                            return tab && channel_view_available(tab->session.document, channel_view_of(c));
                          },
                          .run = [c](feature::Context& cx) {
                            if (OpenDocument* tab = cx.ops().active_document()) show_channel(*tab, channel_view_of(c));
                          }});
}
