/*
 * Builds the two callbacks that connect the open job to the photo catalog: one reads a PSD and
 * finds its raw photos by fingerprint, the other looks up saved development. Both work only when
 * called, through the global catalog.
 */
#include "host/open_readers.h"

#include "catalog/operations.h"
#include "psd/psd_reader.h"

namespace fs = std::filesystem;

io::PsdReader app_psd_reader() {
  return [](const fs::path& path, const std::string& background_name) -> Result<io::PsdRead> {
    // The remembered path is passed on beside the fingerprint; when the catalog finds nothing, the
    // reader gets no path.
    psd::RawLocator locate = [](const std::string& fingerprint,
                                const std::optional<std::string>& remembered) -> std::optional<std::string> {
      std::optional<fs::path> before;
      if (remembered) before = fs::path(*remembered);
      auto found = catalog::locate_by_fingerprint(catalog::global_catalog(), fingerprint, before);
      if (!found) return std::nullopt;
      return found->string();
    };
    auto read = psd::read_psd(path, background_name, locate);
    if (!read) return fail(std::move(read).error());
    io::PsdRead out;
    out.document = std::move(read->document);
    out.sixteen_bit = read->sixteen_bit;
    const auto counters = read->report.counters();
    // Only counters above zero become warnings, each paired with the key of its index: counts 0,
    // 3, 0 give one warning, with key(1) and 3.
    for (size_t i = 0; i < counters.size(); ++i)
      if (counters[i] > 0) out.warnings.emplace_back(psd::PsdImportReport::key(i), counters[i]);
    return out;
  };
}

io::SavedDevelopLookup app_saved_develop_lookup() {
  return [](const std::string& fingerprint) -> std::optional<PhotoSidecar> {
    return catalog::global_catalog().with([&](catalog::Connection* c) -> std::optional<PhotoSidecar> {
      // Without a catalog connection the answer is the same as for a photo with no saved settings.
      if (!c) return std::nullopt;
      auto found = catalog::develop_by_fingerprint(*c, fingerprint);
      if (!found) return std::nullopt;
      return std::move(*found);
    });
  };
}
