#pragma once
// The raw load job: while the reduced preview of a large photo is on screen, its whole image is decoded on a
// thread of its own and sent back; the frame hands it to the development jobs for the full-size development.
#include <functional>
#include <memory>

#include "base/file_error.h"
#include "base/result.h"
#include "io/oneshot.h"
#include "io/raw_open.h"

namespace io {

// One message: the whole decode, or null after a failure.
using WholeRaw = std::shared_ptr<const DecodedRaw>;

struct RawLoadState {
  std::optional<OneShot<WholeRaw>::Sender> sender;
  // The whole decode of the photo (the bytes already in hand), stopped through the open's job.
  std::function<Result<FinishedRaw, FileError>()> decode;
  // The preview's shot information, which the whole decode must repeat.
  ShotInfo expected;
  std::function<void()> repaint;
};

// Shot information equal field by field; a number that is not a number never matches.
bool same_shot(const ShotInfo& a, const ShotInfo& b);

// The job's body: decodes, logs the timing (and a shot mismatch), sends one message in every case and asks for
// a repaint.
void raw_load_job(RawLoadState state);

}  // namespace io
