/*
 * Checks a decoded photo's planes, runs the scan repair on a thread of its own and copies the
 * resulting patches out.
 */
#include "dust/install.h"

#include <exception>
#include <string>

#include "base/core_log.h"
#include "develop/decoded_raw.h"
#include "dust/repair.h"
#include "platform/threads.h"

namespace dust {

std::vector<DustPatch> repair_decoded(const DecodedRaw& raw) {
  if (!raw.infrared) return {};
  const uint64_t w = raw.width, h = raw.height;
  // The repair indexes both planes by y * w + x, so their sizes must agree; the division tests the
  // product without overflow.
  if (w == 0 || h > UINT32_MAX / w || raw.infrared->size() != w * h || raw.pixel_count() < w * h) return {};
  const LinearImage image = LinearImage::of(raw, false);
  const LinearImage::Rows rows = image.rows_f32(0, h);
  // A view into rows, which therefore has to outlive the thread.
  const std::span<const Rgb> pixels = rows.pixels();
  std::vector<Patch> patches;
  bool failed = false;
  try {
    platform::NamedThread thread("dust", [&] {
      // Exceptions stay inside the thread and only the flag crosses over; it is read after the
      // join.
      try {
        patches = repair_scan(pixels, *raw.infrared, w, h);
      } catch (const std::exception& e) {
        failed = true;
        platform::report_thread_panic(e.what());
      } catch (...) {
        failed = true;
        platform::report_thread_panic("unknown error");
      }
    });
    thread.join();
  } catch (...) {
    failed = true;
  }
  if (failed) {
    core_log(REPAIR_FAILED_LOG);
    return {};
  }
  std::vector<DustPatch> out;
  out.reserve(patches.size());
  for (const Patch& p : patches) out.push_back(DustPatch{p.index, p.rgb});
  return out;
}

void install_repair() { set_dust_repair(repair_decoded); }

}  // namespace dust
