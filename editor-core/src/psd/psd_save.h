#pragma once
// Saving a document as a layered file at a path: the file is written beside the target under a temporary
// name, flushed and moved over the target, so the old file survives any failure.
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "document/document.h"
#include "psd/psd_writer.h"

namespace psd {

// The Save: the merged image is the document's composite made on the CPU (a white one when there is no memory
// for it). `previous` is the chunk list of the last save of this path; its channels are copied from the file
// at the path while that file still has the length and modification time the list was stamped with. The new
// list comes back stamped with the new file's.
Result<PsdParts> save_document_psd(const Document& document, const std::filesystem::path& path, bool sixteen_bit,
                                    std::optional<PsdParts> previous);

// Export and recovery copies: with the merged composite (and the K composite of CMYK documents), never a
// previous file.
Result<void> write_psd_atomic(const Document& document, const RasterRgbaF32* composite,
                              const RasterRgbaF32* k_composite, const std::filesystem::path& path, bool sixteen_bit);

}  // namespace psd
