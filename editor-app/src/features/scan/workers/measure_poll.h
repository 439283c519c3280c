#pragma once
// The frame's part of the film-scan measurement.
#include "host/feature.h"

namespace scanui {

// Drops a pixel layer's samples once its key changed, then takes the worker's answer and runs the queued
// requests. Every frame, after the hint.
void poll_scan_measure(feature::Context& cx);

}  // namespace scanui
