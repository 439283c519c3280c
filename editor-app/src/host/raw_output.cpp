#include "host/raw_output.h"

#include <string>

#include "io/develop_full.h"
#include "raw_handover.h"
#include "shell/logfile.h"

Result<void> develop_raw_layers_for_output(Document& document) {
  auto developed = io::develop_raw_layers_full(document, raw_adapter::job_steps());
  if (developed) return {};
  const FileErrorKind kind = developed.error().kind;
  if (kind == FileErrorKind::Cancelled) return developed;
  const char* key = kind == FileErrorKind::NoGpu         ? "raw.gpu.unavailable"
                    : kind == FileErrorKind::GpuTooLarge ? "raw.gpu.too_large"
                                                         : "raw.gpu.failed";
  logfile::log(std::string(key) + ": " + developed.error().message + "; raw layers keep their current pixels");
  return {};
}
