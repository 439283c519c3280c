#pragma once
// The histogram at the top of the side column: red, green, blue and luminosity of the active document's view
// on a square-root scale, with corner triangles lit when shadows or highlights clip; and the sampling that
// keeps its counts, per document, after the view step of each frame.
#include <cstdint>

#include "host/feature.h"
#include "panels/histogram_counts.h"

inline constexpr float HISTOGRAM_HEIGHT = 92.0f;

// The counts of a document's view, kept while the document is open.
const HistogramCounts* view_histogram(feature::Context& cx, uint64_t document_id);

// Samples the active document's view when it changed since the last sampling (coarser while a pointer button is
// held, once more at rest after the release).
void sample_view_histogram(feature::Context& cx);

// Draws the section at the cursor: the full available width by 92 px, from the counts (none: only the
// background).
void draw_histogram(const HistogramCounts* counts, uint8_t lang);
void histogram_section(feature::Context& cx);

// The sampler after the view step and the section in the side column's histogram slot.
void install_histogram_section(feature::Registry& registry);
