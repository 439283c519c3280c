#pragma once
// The open photos' library thumbnails, over the documents the frame's context lists.
#include <cstdint>

namespace feature {
class Context;
}

// Redraws the library thumbnail of an open photo (a document with a source or layered file of its own) from
// the document itself, when it is clean, no tool session is open, every raw layer shows its current settings,
// and its content differs from the last thumbnail made here; unless forced, not within 5 seconds of that one.
// `now` is the interface time.
void refresh_library_thumbnail(const feature::Context& cx, uint64_t document_id, bool forced, double now);
// While the user is idle (no button held, 1.2 s without input), offers every open document to the refresh.
void refresh_open_thumbnails_when_idle(const feature::Context& cx);
