#pragma once
// Whether the full-resolution document still holds a raw development older than the one its reduced copy shows.
// The reduced copy's development lands first; until the full-size one follows, a full-resolution composite would
// bring the older settings back onto the canvas after the newer ones were already shown.
struct Document;

bool full_resolution_behind(const Document& full, const Document& reduced);
