#pragma once
// The tool options bar: the active tool's name and its options, edited in place in the settings so that the
// next stroke, click or drag uses them.
#include "host/feature.h"

void tool_options_bar(feature::Context& cx);
