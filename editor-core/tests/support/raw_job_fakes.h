#pragma once
// Fakes for the raw jobs' tests: a source, and the decoders.
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "document/develop_jobs.h"

// A raw source whose (meaningless) bytes are at hand, so a job may start on it at once.
inline std::shared_ptr<const RawSource> held_source() {
  auto s = std::make_shared<RawSource>();
  s->bytes = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  return s;
}

// The raw job's decoders faked: an 8 x 8 photo of one grey, or a failure when `fail` is set. `seen` is told the
// kind of every decode asked for (on the decoding thread).
inline std::shared_ptr<const RawJobSteps> fake_raw_steps(bool fail,
                                                         std::function<void(const DecodeKind&)> seen = {}) {
  auto s = std::make_shared<RawJobSteps>();
  s->open = [](const std::vector<uint8_t>&) -> Result<std::pair<uint64_t, uint64_t>, FileError> {
    return std::pair<uint64_t, uint64_t>{8, 8};
  };
  s->fits = [](uint64_t, uint64_t) { return true; };
  s->decode = [fail, seen](const std::vector<uint8_t>&, DecodeKind kind, bool,
                           const std::atomic<uint32_t>*) -> Result<RawFollowUpInput, FileError> {
    if (seen) seen(kind);
    if (fail) return ::fail(FileError{"LibRaw -1: failed", FileErrorKind::Corrupt});
    RawFollowUpInput in;
    in.width = in.height = 8;
    in.pixels.assign(64, Rgb{0.25f, 0.25f, 0.25f});
    in.applied_multipliers = {1, 1, 1};
    in.shot.colour.is_color = false;
    return in;
  };
  return s;
}
