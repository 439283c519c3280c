#pragma once
// std::filesystem::path declared, not defined: a header that only names paths in its declarations includes this
// instead of <filesystem>, which alone would be most of what including such a header costs. The file that
// builds or reads a path includes <filesystem> itself.
#if __has_include(<bits/fs_fwd.h>)
#include <bits/fs_fwd.h>
#else
#include <filesystem>
#endif
