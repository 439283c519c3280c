#pragma once
// A raw photo opened as a document: its file read with care (a regular file of a sane length only), decoded by
// the decoders handed in, developed on the GPU with default settings, and placed as the document's one raw
// layer. Photos whose longest side passes the limit are developed reduced to it first, as a preview.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/file_error.h"
#include "base/result.h"
#include "develop/raw_job.h"
#include "document/document.h"

namespace io {

// Raw files longer than this are no photos this program can hold.
inline constexpr uint64_t RAW_FILE_LIMIT = uint64_t{2} << 30;

// The file's bytes; FIFOs, devices, folders and files over the limit are refused without reading them.
Result<std::vector<uint8_t>, FileError> read_raw_file(const std::filesystem::path& path,
                                                      uint64_t limit = RAW_FILE_LIMIT);

struct RawDocument {
  Document document;
  // The photo's full size; the document is smaller when it was reduced to the longest-side limit.
  uint64_t full_width = 0, full_height = 0;
  bool reduced = false;
};

// The reduced size that fits the longest side: w x h scaled by limit / max(w, h), each side at least 1; the size
// itself when it fits (or limit is 0).
std::pair<uint64_t, uint64_t> reduced_pair(uint64_t width, uint64_t height, uint64_t limit);

// Opens the raw file as a document; `longest_side` 0 keeps the full size.
Result<RawDocument, FileError> open_raw_document(const std::filesystem::path& path, const RawJobSteps& steps,
                                                 uint64_t longest_side = 0);

}  // namespace io
