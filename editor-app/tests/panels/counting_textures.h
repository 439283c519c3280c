#pragma once
// Thumbnail textures for tests: nothing is drawn, every create, update and destroy is counted.
#include <imgui.h>

#include <cstdint>
#include <set>

#include "panels/layer_thumbnails.h"

// Textures that only count what is done to them.
struct CountingTextures {
  int creates = 0, updates = 0, destroys = 0;
  std::set<uintptr_t> live;
  uintptr_t next = 1;
  layers::TextureHooks hooks() {
    return {[this](int, int, const uint8_t*) {
              ++creates;
              live.insert(next);
              return reinterpret_cast<ImTextureID>(next++);
            },
            [this](ImTextureID, int, int, const uint8_t*) { ++updates; },
            [this](ImTextureID t) {
              ++destroys;
              live.erase(reinterpret_cast<uintptr_t>(t));
            }};
  }
  int uploads() const { return creates + updates; }
};
