#include "io/raw_load_job.h"

#include <chrono>

#include "base/core_log.h"
#include "base/fmt_float.h"

namespace io {

bool same_shot(const ShotInfo& a, const ShotInfo& b) {
  // Exact comparison on purpose: both decodes read the same metadata, so any difference is a different photo.
  return a.camera == b.camera && a.lens == b.lens && a.iso == b.iso && a.shutter == b.shutter &&
         a.aperture == b.aperture && a.focal == b.focal && a.shot_temperature == b.shot_temperature &&
         a.shot_tint == b.shot_tint && a.baseline_ev == b.baseline_ev && a.mono == b.mono;
}

void raw_load_job(RawLoadState state) {
  const auto t0 = std::chrono::steady_clock::now();
  Result<FinishedRaw, FileError> done =
      state.decode ? state.decode() : Result<FinishedRaw, FileError>(fail(FileError{"no decoder", FileErrorKind::Unsupported}));
  if (done && !same_shot(done->shot, state.expected))
    core_log("RAW: the whole light's shot isn't the one read at half the size");
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  core_log("RAW whole light made in " + fmt_float::plain_f64(ms) + " ms after the preview's" +
           (done ? "" : " (failed)"));
  // Sent in every case: an empty message tells the frame that no whole image will come. Nobody listening
  // drops the photo here.
  if (state.sender) state.sender->send(done ? std::move(done->raw) : nullptr);
  state.sender.reset();
  if (state.repaint) state.repaint();
}

}  // namespace io
