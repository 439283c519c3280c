/*
 * Looks the variable up on the first call and keeps that answer.
 */
#include "composite/develop_profiling.h"

#include <cstdlib>

bool develop_profiling() {
  static const bool on = std::getenv("EDITOR_PROFILE") != nullptr;
  return on;
}
