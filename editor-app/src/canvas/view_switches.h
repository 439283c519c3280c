#pragma once
// How the canvas shows a tab: the gamut warning, the clipping map and the shown channel. Every change marks
// the view to be composited again. The view commands (Gamut Warning, the channel views) are rows of their own.
#include <cstdint>

#include "host/feature.h"
#include "host/open_document.h"

// Gamut Warning and the five channel views (the colour image, channels 1 to 4).
void install_view_switches(feature::Registry& registry);

// Gamut Warning needs an open document and no more of its own; the free transform and the tool modes, which
// hold every command of the document, decide the rest.
bool gamut_warning_available(const OpenDocument* tab);
// The colour image always; a colour channel when the document's mode has it (three in RGB and Lab, four in
// CMYK, none in Grayscale).
bool channel_view_available(const Document& document, ChannelView view);
// The view a channel command shows: the colour image for 34, colour channel 0 to 3 for 35 to 38.
ChannelView channel_view_of(Command c);

// The check mark of a view command's menu row: the warning on, the channel shown.
bool view_command_checked(const OpenDocument& tab, Command c);

void set_gamut_warning(OpenDocument& tab, bool on);
void set_clipping_map(OpenDocument& tab, ClippingMap map);
// Shows the channel; a colour view also sends painting on a mask back to the pixels.
void show_channel(OpenDocument& tab, ChannelView view);

// Whether the shown channel still exists in the document (a colour channel of its mode, the active layer's
// mask, an alpha channel it has).
bool channel_view_exists(const Document& document, ChannelView view);
// Falls back to the colour image when the shown channel no longer exists; true when it did.
bool settle_channel_view(OpenDocument& tab);
// The plane the canvas shows instead of the composite (the active layer's mask, an alpha channel); none
// while it shows the composite or one of its colour channels.
const RasterU16* shown_plane(const OpenDocument& tab);
