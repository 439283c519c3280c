#include "services/photo_readers.h"

#include <type_traits>
#include <variant>

#include "catalog/operations.h"
#include "host/open_readers.h"
#include "io/raw_open.h"
#include "io/raw_thumbnail.h"
#include "raw_handover.h"
#include "psd/psd_reader.h"

namespace fs = std::filesystem;

library::RawThumbnail library_preview(const RawThumbnail& thumbnail) {
  library::RawThumbnail out;
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, RawThumbnailJpeg>) {
          out.jpeg = t.bytes;
        } else {
          // A stated size beyond 32 bits cannot match its bytes; zero makes the library refuse it.
          const bool fits = t.width <= UINT32_MAX && t.height <= UINT32_MAX;
          out.rgb = t.pixels;
          out.width = fits ? static_cast<uint32_t>(t.width) : 0;
          out.height = fits ? static_cast<uint32_t>(t.height) : 0;
        }
        out.quarter_turns = t.quarter_turns;
      },
      thumbnail);
  return out;
}

void install_photo_readers(library::PhotoReaders& readers) {
  readers.raw_preview_file = [](const fs::path& path) -> std::optional<library::RawThumbnail> {
    Result<RawThumbnail> t = embedded_thumbnail_file(path);
    if (!t) return std::nullopt;
    return library_preview(*t);
  };
  readers.raw_preview_bytes = [](std::span<const uint8_t> bytes) -> std::optional<library::RawThumbnail> {
    Result<RawThumbnail> t = embedded_thumbnail(bytes);
    if (!t) return std::nullopt;
    return library_preview(*t);
  };
  readers.psd_quick = [](const fs::path& path) -> std::optional<Document> {
    psd::QuickMerged merged = psd::quick_merged_document(path);
    if (!merged) return std::nullopt;
    return std::move(*merged);
  };
  readers.open_psd = [](const fs::path& path) -> Result<Document> {
    // The catalog says where the photos of raw layers lie now.
    psd::RawLocator locate = [](const std::string& fingerprint,
                                const std::optional<std::string>& remembered) -> std::optional<std::string> {
      std::optional<fs::path> before;
      if (remembered) before = fs::path(*remembered);
      auto found = catalog::locate_by_fingerprint(catalog::global_catalog(), fingerprint, before);
      if (!found) return std::nullopt;
      return found->string();
    };
    auto read = psd::read_psd(path, "Background", locate);
    if (!read) return fail(std::move(read).error());
    return std::move(read->document);
  };
  // A raw without an embedded preview, or with a saved development, is developed small from a half-size decode.
  readers.raw_thumbnail_document = [](const std::vector<uint8_t>& bytes, const fs::path& path,
                                      const std::optional<PhotoSidecar>& saved) -> std::optional<Document> {
    static const RawJobSteps steps = raw_adapter::job_steps();
    auto doc = io::develop_raw_for_thumbnail(bytes, path, saved, steps, library::THUMB_WORK_SIDE);
    if (!doc) return std::nullopt;
    return std::move(*doc);
  };
  // What a raw without saved settings opens with; a paste on it starts from this (a half-size decode suffices).
  readers.raw_default_develop = [](const std::vector<uint8_t>& bytes) -> std::optional<Develop> {
    static const RawJobSteps steps = raw_adapter::job_steps();
    auto finished = io::finish_raw_bytes(bytes, 4, steps, nullptr, true);
    if (!finished) return std::nullopt;
    return io::default_develop_for_raw(*finished->raw);
  };
  // A library photo opens developed at full size with its saved development (sidecar, then catalog) or the
  // defaults; nothing stops it, and only the document is kept.
  readers.open_raw = [](const fs::path& path) -> Result<Document> {
    auto bytes = io::read_raw_file(path);
    if (!bytes) return fail(std::move(bytes).error());
    static const RawJobSteps steps = raw_adapter::job_steps();
    auto opened = io::open_raw_document(path, std::move(*bytes), "RAW", steps, app_saved_develop_lookup(), nullptr);
    if (!opened) return fail(std::move(opened).error());
    return std::move(opened->document);
  };
}
