#pragma once
// Raw files whose bytes cannot be what they say they are. LibRaw reads many of them as a picture of whatever it
// finds (or refuses them as no raw at all), so the raw open and decode ask here first and refuse them as damaged.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Why a file handed to the raw readers is damaged or incomplete: the file ends inside its TIFF header or first
// directory (`tiff_cut_short`), or it is a DNG whose raw image cannot hold what its tags say (`dng_raw_damage`).
// None for a file that shows neither, good or no raw at all.
std::optional<std::string> raw_file_damage(std::span<const uint8_t> file);

// A file that starts as a TIFF ("II*\0" or "MM\0*", or with the marks of an Olympus or Panasonic raw in place of
// 42) and ends before its first directory does, the offset of the next directory included. Every TIFF-based raw
// (DNG, NEF, CR2, ARW, PEF, ORF, RW2...) starts so.
std::optional<std::string> tiff_cut_short(std::span<const uint8_t> file);

// A DNG (its first directory holds DNGVersion, readable or not) whose first directory or raw image directory has
// an entry the raw image needs (its place, size, samples, levels) whose values lie past the end of the file, or
// a raw image directory that does, or whose raw image has no size, no samples or impossibly many, samples of no
// bits or of more than 32, data that is missing or reaches past the end of the file, JPEG-compressed data that is
// not JPEG, or a white level at or below its black level. None for every other file, a cut-short one included.
std::optional<std::string> dng_raw_damage(std::span<const uint8_t> file);

// True when the WhiteLevel values leave the samples no range: the smallest finite white value is at or below
// the smallest finite black value (0 without BlackLevel values). Without a finite white value, false.
bool white_not_above_black(std::span<const double> white, std::span<const double> black);
