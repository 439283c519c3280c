#pragma once
// The photo named on the command line opens as the process starts, beside the window's and the GPU's start-up,
// instead of after the first frame: its open job then takes the outcome made early. Only what this layer reads
// on its own opens early (an image file, not a raw photo nor a PSD document, whose readers the application
// hands in).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "io/open_job.h"

namespace io {

// Whether `path` can open before the application is up.
bool opens_early(const std::filesystem::path& path);

// Opens `path` as a document on a thread started by `spawn` (name, body; false when it could not start). The
// slot is claimed at once, so that an open job asking for the same file waits for this one. The opened photo's
// reduced copy then goes to the GPU on that thread for its first view, once the interface has a GPU context up
// (at most a few seconds' wait, and none once an open job asks for the photo).
void begin_early_open(const std::filesystem::path& path,
                      const std::function<bool(const std::string&, std::function<void()>)>& spawn);

// Whether an early open was begun and its outcome is not taken yet (the start-up puts first what its first
// view needs).
bool early_open_pending();

// Whether the early open of `path` has opened the photo, with a reduced copy of the size asked for now: taking
// it then costs the taker no more than the end of its upload ahead. Not when it failed: the job then opens the
// file again, which is no work for the interface thread.
bool early_open_ready(const std::filesystem::path& path);

// The early outcome when `request` opens that same file as a document, after waiting for it, with the request's
// names and a reduced copy of the size asked for now; nothing otherwise, or when the early open failed (the job
// then opens the file itself and reports its own error). The first call empties the slot whatever it asks for.
std::optional<OpenOutcome> take_early_open(const OpenRequest& request);

}  // namespace io
