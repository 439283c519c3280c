#pragma once
// Why a retouching call did nothing: the caller leaves the layer as it was and shows nothing.
#include <string>

struct Refusal {
  std::string what;
};
