#pragma once
// Shared pieces of the GPU tests: a captured log, the shared context (or a clean skip without any Vulkan
// device), and float textures written and read back directly.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "base/core_log.h"
#include "gpu/context.h"
#include "gpu/dispatch.h"
#include "gpu/submit.h"

namespace gputest {

// Workgroups of `size` that cover `n` places.
inline uint32_t groups_of(int n, int size) { return uint32_t((n + size - 1) / size); }

struct LogCapture {
  std::mutex m;
  std::vector<std::string> lines;
  static LogCapture& get() {
    static LogCapture* c = [] {
      auto* cap = new LogCapture();
      set_core_log_sink([cap](std::string_view s) {
        std::lock_guard lk(cap->m);
        cap->lines.emplace_back(s);
      });
      return cap;
    }();
    return *c;
  }
  void clear() {
    std::lock_guard lk(m);
    lines.clear();
  }
  std::vector<std::string> snapshot() {
    std::lock_guard lk(m);
    return lines;
  }
  int count(const std::string& needle) {
    std::lock_guard lk(m);
    int n = 0;
    for (auto& l : lines)
      if (l.find(needle) != std::string::npos) ++n;
    return n;
  }
};

inline bool any_vulkan_device() {
  VkInstance i = gpu::instance();
  if (!i) return false;
  uint32_t n = 0;
  return vkEnumeratePhysicalDevices(i, &n, nullptr) == VK_SUCCESS && n > 0;
}

// The shared context; tests skip only when the machine has no Vulkan device at all.
#define GPU_CONTEXT_OR_SKIP(var)                                                  \
  gputest::LogCapture::get();                                                     \
  if (!gputest::any_vulkan_device()) GTEST_SKIP() << "no Vulkan device on this machine"; \
  auto var##_r = gpu::context();                                                  \
  ASSERT_TRUE(var##_r.ok()) << "a Vulkan device exists but no context came up"; \
  gpu::ContextRef var = *var##_r

// Writes row-major floats (channels per texel) into a new float texture.
inline gpu::GpuTexture make_float_texture(const gpu::GpuContext& ctx, uint32_t w, uint32_t h,
                                          gpu::TextureFormat f, const std::vector<float>& data) {
  gpu::GpuTexture t = gpu::GpuTexture::create(ctx.device, w, h, f);
  const uint32_t ch = static_cast<uint32_t>(gpu::bytes_per_texel(f) / 4);
  ctx.device->write_image(t.texture, 0, 0, w, h, data.data(), w * ch * 4);
  return t;
}

// Reads a float texture back as row-major floats.
inline std::vector<float> read_float_texture(const gpu::GpuContext& ctx, const gpu::GpuTexture& t) {
  const uint32_t w = static_cast<uint32_t>(t.width), h = static_cast<uint32_t>(t.height);
  const uint64_t bpt = gpu::bytes_per_texel(t.format);
  gpu::Buffer b = ctx.device->create_buffer(uint64_t(w) * h * bpt, gpu::BufferUsage::Readback);
  gpu::Encoder enc(ctx.device);
  enc.copy_image_to_buffer(t.texture, 0, 0, w, h, b, 0, w);
  ctx.submit(enc.finish());
  std::vector<float> out(uint64_t(w) * h * bpt / 4);
  if (!gpu::map_read_wait(ctx, b)) return {};
  std::memcpy(out.data(), b->host, out.size() * 4);
  ctx.device->unmap(b);
  return out;
}

}  // namespace gputest
