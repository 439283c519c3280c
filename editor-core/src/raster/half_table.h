#pragma once
// Half floats both ways: raw decoding, its DNG writer and the panorama stitch read and make binary16 samples
// through these.
#include <cstdint>

// Builds the 65536-entry table once per process; safe when several threads ask at once.
void half_table_init();
// The table, built on first call: entry i is the value of the half-float bit pattern i.
const float* half_table();

// IEEE binary16 from a 32-bit float, round to nearest even; NaN becomes a quiet NaN with its sign.
uint16_t float_to_half(float f);
