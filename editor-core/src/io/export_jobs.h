#pragma once
// The export flow's jobs, each run on a named thread of its own that sends one result and asks for a repaint:
// the preparation (full-size composite and a reduced copy), the dialog's preview with the compression applied
// and its file-size estimate, and the writing of the file. Compositing and raw development belong to other
// subsystems and reach the jobs through ExportServices.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "document/document.h"
#include "io/export.h"
#include "io/oneshot.h"
#include "platform/threads.h"

struct Job;

namespace io {

struct CompositeWithK {
  RasterRgbaF32 colour;
  std::optional<RasterRgbaF32> k;
};

struct ExportServices {
  // Develops every raw layer of the copy at full size; empty when there is nothing to develop.
  std::function<Result<void>(Document&)> develop_raw_layers_full;
  // One RGB float composite of the document at its size (the export composite).
  std::function<Result<RasterRgbaF32>(const Document&)> composite_for_export;
  // All layers composited, with the K composite for CMYK documents.
  std::function<Result<CompositeWithK>(const Document&)> composite_on_gpu;
  // The PSD copy of the document with its merged image.
  std::function<Result<void>(const Document&, const RasterRgbaF32*, const RasterRgbaF32*,
                             const std::filesystem::path&, bool)>
      write_psd_atomic;
};

struct PreviewKey {
  ExportOptions options;
  uint64_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PreviewKey&) const = default;
};

struct ExportPrepared {
  std::shared_ptr<const RasterRgbaF32> composite;
  std::shared_ptr<const RasterRgbaF32> reduced;
  std::shared_ptr<const Document> document;
};
using PrepareResult = Result<ExportPrepared>;

struct PrepareRequest {
  Document document;
  std::optional<OneShot<PrepareResult>::Sender> result;
  std::function<void()> repaint;
};

struct PreviewResult {
  std::optional<uint64_t> estimate;
  std::vector<uint8_t> rgba;  // 8-bit RGBA pixels of the view
  uint64_t width = 0, height = 0;
  PreviewKey key;
};

struct PreviewRequest {
  std::optional<OneShot<PreviewResult>::Sender> result;
  PreviewKey key;
  std::shared_ptr<const RasterRgbaF32> composite;
  std::shared_ptr<const RasterRgbaF32> reduced;
  std::function<void()> repaint;
  // The estimate block.
  uint64_t estimate_width = 0, estimate_height = 0;
  float matte[3] = {1, 1, 1};
  OutputFormat format;
  bool estimate_wanted = false;
};

// Ok(display name) or Err(display name, error).
using ExportResult = std::variant<std::string, std::pair<std::string, FileError>>;

struct ExportRequest {
  std::optional<OneShot<ExportResult>::Sender> result;
  std::filesystem::path path;
  std::string display_name;
  ExportOptions options;
  std::function<void()> repaint;
  std::shared_ptr<const Document> document;
  std::shared_ptr<const RasterRgbaF32> composite;
  bool psd = false;
  bool sixteen_bit = false;
  bool cmyk = false;
  // The writer counts its progress here (a layered file's writer does; the image encoders report none).
  std::shared_ptr<Job> job;
};

PrepareResult export_prepare(Document document, const ExportServices& services);
PreviewResult export_preview(const PreviewRequest& request);
ExportResult export_write(const ExportRequest& request, const ExportServices& services);

// The reduced copy's size: longer side at most 1024, the short side at least 1.
std::pair<uint64_t, uint64_t> reduced_export_size(uint64_t w, uint64_t h);
// The source window of a preview at export size W x H over a composite of w x h (x0, y0, x1, y1 in the source).
PixelRect preview_source_window(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, uint64_t W, uint64_t H,
                                uint64_t w, uint64_t h);

// The jobs on their threads ("export-prepare", "export-preview", "export"); each sends, then repaints. The
// thread is handed back joinable so that its owner can wait for it before what it uses goes away; a thread
// that could not start is logged, its job dropped (the receiver sees the channel closed) and nothing returned.
platform::NamedThread start_export_prepare_job(PrepareRequest request, ExportServices services);
platform::NamedThread start_export_preview_job(PreviewRequest request);
platform::NamedThread start_export_write_job(ExportRequest request, ExportServices services);

// The display name of a document's file: its stem ("holiday.final" of holiday.final.psd; ".hidden" whole).
std::optional<std::string> export_display_name(const std::filesystem::path& path);

}  // namespace io
