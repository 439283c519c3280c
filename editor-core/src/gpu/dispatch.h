#pragma once
// Recording kernels: command batches, parameter buffers cached by content, placeholder textures and the pools
// of working textures.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "gpu/context.h"
#include "gpu/kernels.h"

namespace gpu {

// An open encoder on the shared context into which kernels are recorded; split batches submit in slices.
class KernelBatch {
 public:
  KernelBatch(ContextRef ctx, int split, uint64_t budget = 0);
  // Consumes the batch's recording: finishes and submits it; does not wait. Returns the submission index.
  uint64_t submit();
  // Submits what a split batch holds and continues with a fresh encoder (split 1 only).
  void flush();

  int split = 0;
  // Background work (a full-size development) holds each submission back while foreground work runs.
  bool background = false;
  uint64_t work = 0;
  uint64_t budget = 0;
  std::optional<uint64_t> previous;
  std::vector<std::string_view> names;
  std::vector<std::string_view> previous_names;
  std::optional<std::chrono::steady_clock::time_point> slice_submitted;
  std::optional<std::chrono::steady_clock::time_point> wait_ended;
  ContextRef context;
  Encoder encoder;
};

enum class BindingKind : uint8_t { ReadTexture = 0, WrittenTexture = 1, Buffer = 2 };

struct Binding {
  BindingKind kind;
  const GpuTexture* texture = nullptr;
  gpu::Buffer buffer;
  static Binding read(const GpuTexture& t) { return {BindingKind::ReadTexture, &t, nullptr}; }
  static Binding written(const GpuTexture& t) { return {BindingKind::WrittenTexture, &t, nullptr}; }
  static Binding buf(gpu::Buffer b) { return {BindingKind::Buffer, nullptr, std::move(b)}; }
};

// Records the kernel over groups_x x groups_y workgroups; nothing at all when either count is 0.
void run_kernel(KernelBatch& batch, std::string_view name, const std::vector<Binding>& bindings,
                uint32_t groups_x, uint32_t groups_y);
// The same with the kernel's specialisation constants (see `pipeline`).
void run_kernel(KernelBatch& batch, std::string_view name, const std::vector<Binding>& bindings,
                uint32_t groups_x, uint32_t groups_y, const std::vector<uint32_t>& spec);

// Records the kernel over width x height invocations: its workgroup counts come from its row (the size its
// source declares), so a dispatch follows when that size changes.
void run_kernel_over(KernelBatch& batch, std::string_view name, const std::vector<Binding>& bindings, uint64_t width,
                     uint64_t height, const std::vector<uint32_t>& spec = {});

// Whether GPU profiling is on (EDITOR_GPU_PROFILE set), read once per process.
bool gpu_profile_init();

// A storage buffer holding the words; lists up to 64 words are shared from the context's cache.
gpu::Buffer gpu_params_buffer(const GpuContext& ctx, const std::vector<uint32_t>& words);
gpu::Buffer gpu_params_buffer(const GpuContext& ctx, const std::vector<float>& values);

// Two 1 x 1 R32Float placeholders, made once per context.
const std::array<GpuTexture, 2>& dummy_textures_init(const GpuContext& ctx);

// The context's pool of idle textures, kept within its byte budget.
namespace shared_texture_pool {
std::optional<GpuTexture> take(const GpuContext& ctx, uint64_t width, uint64_t height, TextureFormat format);
void put_back(const GpuContext& ctx, std::vector<GpuTexture> textures);
}  // namespace shared_texture_pool

// Working textures of one composite part or development run.
class TexturePool {
 public:
  TexturePool(ContextRef ctx, uint64_t width, uint64_t height);
  // Working images made alloc_w x alloc_h (at least width x height) so that parts of several sizes share them;
  // kernels still run over width x height.
  TexturePool(ContextRef ctx, uint64_t width, uint64_t height, uint64_t alloc_w, uint64_t alloc_h);
  TexturePool(TexturePool&&) = default;
  ~TexturePool() = default;  // drops whatever is still idle
  GpuTexture take(TextureFormat format);
  GpuTexture take_plane(uint64_t width, uint64_t height);
  void give_back(GpuTexture texture);
  // Hands every idle texture to the shared pool.
  void release_all();
  // Places the pool's frame inside a whole frame: its size and the frame's first pixel in it.
  void set_frame(uint64_t whole_width, uint64_t whole_height, uint64_t first_x, uint64_t first_y);

  std::vector<GpuTexture> planes;
  std::vector<GpuTexture> pairs;
  std::vector<GpuTexture> quads;
  std::vector<GpuTexture> others;
  ContextRef context;
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t alloc_width = 0;
  uint64_t alloc_height = 0;
  // The whole frame this pool's frame is part of (itself unless set_frame says otherwise), and where it starts.
  uint64_t full_width = 0;
  uint64_t full_height = 0;
  uint64_t x0 = 0;
  uint64_t y0 = 0;
  // The identity of the image being developed, when the caller gives one.
  std::optional<uint64_t> source;
};

}  // namespace gpu
