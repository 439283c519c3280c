#pragma once
// The canvas while a raw photo opens: its embedded preview, uploaded once it arrives and drawn dimmed and
// fitted into the empty canvas until the open ends.
#include <cstdint>
#include <optional>

#include <imgui.h>

#include "canvas/raw_preview.h"
#include "kit/view_mapping.h"

class UiRenderer;

struct OpeningPreviewTexture {
  ImTextureID texture = nullptr;
  UiRenderer* owner = nullptr;
  uint32_t width = 0, height = 0;
};

// `active`: a raw photo is being opened with its preview channel in the slot. A preview that `arrived`
// replaces the texture; it is drawn into the canvas when `draw` (no document is open). Once no such open runs,
// the texture is freed.
void opening_preview_frame(OpeningPreviewTexture& st, UiRenderer& renderer, ImDrawList* dl, RectF canvas, bool active,
                           std::optional<RawPreview> arrived, bool draw);
