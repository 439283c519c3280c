#pragma once
// The bridge's threads for row ranges: LibRaw's threaded stages and the input guard split their work with these.
#include <cstdint>
#include <functional>

// Processors as the system reports them, 1 when it reports none.
unsigned ov_processors();
// Runs f(part, start, end) over [0, total) in ranges of `chunk` on min(P, 8) threads at most; the calling
// thread runs the first range and takes over the rest when a thread cannot start.
void ov_row_ranges(int64_t total, int64_t chunk, const std::function<void(int, int64_t, int64_t)>& f);
// The range length that cuts `total` into as many ranges as the processors this process may run on, 8 at most.
int64_t ov_ranges_chunk(int64_t total);
