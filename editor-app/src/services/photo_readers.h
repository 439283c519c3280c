#pragma once
// The library's readers of raws and layered files, which live above the catalog: installed once at start.
#include <optional>

#include "catalog/thumbnail.h"
#include "lib.h"

// A raw's embedded preview as the library takes it.
library::RawThumbnail library_preview(const RawThumbnail& thumbnail);

// Installs the embedded raw previews (through the raw bridge), the layered-file readers, the full open of raws
// with their saved development, and the small development of raws for thumbnails.
void install_photo_readers(library::PhotoReaders& readers);
