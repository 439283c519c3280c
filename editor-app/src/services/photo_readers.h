#pragma once
// The library's readers of raws and layered files, which live above the catalog: installed once at start.
#include <optional>

#include "catalog/thumbnail.h"
#include "lib.h"

// A raw's embedded preview as the library takes it.
library::RawThumbnail library_preview(const RawThumbnail& thumbnail);

// Installs the embedded raw previews (through the raw bridge) and the layered-file readers. Raw development
// stays unset until the GPU development driver lands, so raw opens are refused as unsupported and raw
// thumbnails come only from embedded previews.
void install_photo_readers(library::PhotoReaders& readers);
