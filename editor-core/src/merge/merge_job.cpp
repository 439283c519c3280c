#include "merge/merge_job.h"

#include <new>

#include "io/raw_open.h"
#include "merge/hdr_entry.h"
#include "merge/pano_entry.h"
#include "platform/atomic_write.h"
#include "platform/threads.h"
#include "raster/job.h"

namespace merge {

namespace {

MergeAnswer failure(std::string key, std::vector<std::string> args = {}) {
  return MergeAnswer{false, {}, std::move(key), std::move(args)};
}

MergeAnswer failure(const MergeError& e, const std::vector<std::filesystem::path>& photos) {
  if (e.kind == MergeError::Kind::Decode || e.kind == MergeError::Kind::Camera)
    return failure(error_key(e), {error_file_name(e, photos)});
  return failure(error_key(e));
}

// Publishes under the chosen name, or the next free number when an entry took it meanwhile.
Result<std::filesystem::path> publish(const std::filesystem::path& chosen, MergeMode mode,
                                      const std::filesystem::path& first, std::span<const uint8_t> bytes) {
  std::filesystem::path path = chosen;
  for (int attempt = 0;; ++attempt) {
    auto r = publish_new_file(path, bytes);
    if (r) return path;
    if (!is_exists_error(r.error()) || attempt >= 1000) return fail(std::move(r).error());
    path = output_path(first, mode);
  }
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
  auto written = publish(job.output, job.mode, job.photos.empty() ? job.output : job.photos[0], *out);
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
