#pragma once
// What the interface reads of the open job without the job itself: the size of first views and the PSD test.
#include <atomic>
#include <cstdint>
#include <filesystem>

namespace io {

// The longer side, in physical pixels, of first views and reduced copies: 2560 at start, 2560..4096 later.
extern std::atomic<uint64_t> preview_target;

// PSD by name (".psd" in any case) or by its first bytes "8BPS".
bool looks_like_psd(const std::filesystem::path& path);

}  // namespace io
