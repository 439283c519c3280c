/*
 * Turns a request into one ExportResult, with returned errors and thrown standard exceptions both
 * becoming its error half, then sends it and asks for a repaint, on the caller's thread or a new
 * one.
 */
#include "io/export_negative.h"

#include <exception>
#include <utility>

#include "base/core_log.h"
#include "raster/job.h"

namespace io {

namespace {

ExportResult negative_result(const NegativeRequest& req) {
  // Stands in for the cancel flag of a request without a job. It stays 0, and being static it
  // outlives the work that refers to it.
  static const std::atomic<uint32_t> never{0};
  const std::atomic<uint32_t>& cancel = req.job ? req.job->cancelled : never;
  try {
    // Normal priority: the user waits for this file, as for a save.
    Result<void, FileError> written = job::run(req.job, false, [&] {
      return develop_gpu::write_monochrome_dng(req.raw, req.decodes, req.path, cancel, req.steps);
    });
    if (!written) return std::pair{req.display_name, std::move(written).error()};
  } catch (const std::exception& e) {
    return std::pair{req.display_name, FileError{e.what(), FileErrorKind::WriteFailed}};
  }
  return req.display_name;
}

}  // namespace

void export_negative_job(NegativeRequest req) {
  ExportResult r = negative_result(req);
  if (req.result) req.result->send(std::move(r));
  if (req.repaint) req.repaint();
}

platform::NamedThread start_export_negative_job(NegativeRequest req) {
  auto shared = std::make_shared<NegativeRequest>(std::move(req));
  try {
    // The request is moved out of the shared holder, so this body can run only once.
    return platform::NamedThread("export-negative", [shared] { export_negative_job(std::move(*shared)); });
  } catch (const std::exception& e) {
    core_log(std::string("could not start thread export-negative: ") + e.what());
    return {};
  }
}

}  // namespace io
