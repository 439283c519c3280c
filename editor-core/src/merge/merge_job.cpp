#include "merge/merge_job.h"

#include <new>
#include <string_view>

#include "base/core_log.h"
#include "io/raw_open.h"
#include "merge/hdr_entry.h"
#include "merge/pano_entry.h"
#include "merge/publish_output.h"
#include "platform/threads.h"
#include "raster/job.h"

namespace merge {

namespace {

// Every refusal is logged with its text key, its values and, for a photo that did not decode, the decoder's
// own words, which the user is not shown.
MergeAnswer failure(std::string key, std::vector<std::string> args = {}, std::string_view detail = {}) {
  std::string line = "merge not made: " + key;
  for (const std::string& a : args) line += " \"" + a + "\"";
  if (!detail.empty()) line += ": " + valid_text(std::string(detail));
  core_log(line);
  return MergeAnswer{false, {}, std::move(key), std::move(args)};
}

MergeAnswer failure(const MergeError& e, const std::vector<std::filesystem::path>& photos) {
  if (e.kind == MergeError::Kind::Decode || e.kind == MergeError::Kind::Camera)
    return failure(error_key(e), {error_file_name(e, photos)}, e.text);
  return failure(error_key(e), {}, e.text);
}

MergeAnswer run(const MergeJob& job, const DngSteps& steps) {
  std::vector<std::vector<uint8_t>> contents;
  uint64_t total = 0;
  // The files' sizes first: a list larger than the memory is refused before anything is read.
  for (const auto& p : job.photos) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    if (!ec) total += size;
  }
  if (const auto limit = merge_memory_limit(); limit && total > *limit) return failure("merge.err.memory");
  for (const auto& p : job.photos) {
    // Regular files only, opened without blocking: a pipe or a device named like a photo never holds the worker.
    auto bytes = io::read_raw_file(p);
    if (!bytes) return failure("merge.err.read", {valid_text(p.string()), bytes.error().message});
    contents.push_back(std::move(*bytes));
  }
  // The merge's own pool, one thread per processor, carrying the progress record.
  MergeResult<std::vector<uint8_t>> out = job::run(job.progress, false, [&] {
    if (job.mode == MergeMode::Hdr) return merge_hdr(contents, job.align, job.ghost, *job.progress, steps);
    PanoOptions options;
    options.brackets = job.mode == MergeMode::PanoramaHdr ? uint8_t(job.align ? 1 : 0) : NO_BRACKETS;
    options.ghost = job.ghost;
    options.crop = job.crop;
    options.projection = job.projection;
    return merge_panorama(contents, options, *job.progress, steps);
  });
  if (!out) {
    if (out.error().kind == MergeError::Kind::Write)
      return failure("merge.err.write", {valid_text(job.output.string()), out.error().text});
    return failure(out.error(), job.photos);
  }
  contents = {};
  auto written = publish_output(job.output, job.mode, job.photos.empty() ? job.output : job.photos[0], *out);
  if (!written) return failure("merge.err.write", {valid_text(job.output.string()), written.error().message});
  return MergeAnswer{true, *written, {}, {}};
}

}  // namespace

MergeAnswer run_merge_job(const MergeJob& job, const DngSteps& steps) {
  try {
    return run(job, steps);
  } catch (const std::bad_alloc&) {
    platform::report_thread_panic("merge: out of memory");
  } catch (const std::exception& e) {
    platform::report_thread_panic(std::string("merge: ") + e.what());
  } catch (...) {
    platform::report_thread_panic("merge: unknown exception");
  }
  return failure("merge.err.stopped");
}

}  // namespace merge
