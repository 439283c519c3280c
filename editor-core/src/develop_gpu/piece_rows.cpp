/*
 * Reads a piece's rows out of a linear image, and empties a pool's four lists of idle textures
 * into one vector.
 */
#include "develop_gpu/piece_rows.h"

namespace develop_gpu {

gpu::RgbRows piece_rows(const LinearImage& image, uint64_t y_off, uint64_t x0, uint64_t x1) {
  return [&image, y_off, x0, x1](uint64_t y, std::span<float> out) {
    const LinearImage::Rows r = image.rows(y_off + y, y_off + y + 1);
    const std::span<const Rgb> px = r.pixels();
    // With x0 = 10, column 12 lands at out[6] to out[8]; columns past the row's end become zero.
    for (uint64_t x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) out[(x - x0) * 3 + c] = x < px.size() ? px[x][c] : 0.0f;
  };
}

std::vector<gpu::GpuTexture> drain_pool(gpu::TexturePool& pool) {
  std::vector<gpu::GpuTexture> all;
  for (auto* list : {&pool.planes, &pool.pairs, &pool.quads, &pool.others}) {
    for (auto& t : *list) all.push_back(std::move(t));
    list->clear();
  }
  return all;
}

}  // namespace develop_gpu
