#pragma once
// Working buffers of the matting code. A refine pass makes many planes the size of its outer block, one block
// after another; on huge pages, with freed blocks of the same size kept for the next block, they cost few page
// faults. Elements start uninitialised: every buffer is written whole by the loop that makes it.
#include <vector>

#include "base/huge_pages.h"

template <class T>
using MattingVec = std::vector<T, huge_pages::Allocator<T>>;
