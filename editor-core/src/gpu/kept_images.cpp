/*
 * Holds on to textures in two lists so that later developments can use them again. The context's
 * list runs from newest to oldest under its own mutex and is searched by content key; the
 * process's list runs from oldest to newest under g_recent_mutex and marks each texture with its
 * context's generation. A texture is only taken out of its handle for reuse when that handle is
 * the last one.
 */
#include "gpu/kept_images.h"

#include <mutex>
#include <vector>

#include "base/core_log.h"
#include "gpu/done.h"
#include "gpu/fmt.h"
#include "raster/raster_hash.h"

namespace gpu {

namespace {

// Textures out of their last handle go to the context's idle pool; others just lose this reference.
void hand_back(const GpuContext& ctx, std::vector<SharedTexture>& gone) {
  std::vector<GpuTexture> idle;
  for (SharedTexture& t : gone) {
    // Only this list held it, and nobody can copy a handle they do not have: the count cannot rise meanwhile.
    if (t && t.use_count() == 1) idle.push_back(std::move(*t));
    t.reset();
  }
  if (!idle.empty()) shared_texture_pool::put_back(ctx, std::move(idle));
}

struct RecentSource {
  uint64_t context = 0;
  SharedTexture texture;
};
std::mutex g_recent_mutex;
// Never destroyed: at the process's exit the Vulkan driver and its layers may be gone before this list would be.
std::vector<RecentSource>& g_recent = *new std::vector<RecentSource>();  // oldest first

void register_recent_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_cached_gpu_images(CachedGpuImages::RecentDevelopSources, [] {
      // Declared before the lock, so it is destroyed after the unlock and the textures are
      // released outside the mutex.
      std::vector<RecentSource> gone;
      std::lock_guard lk(g_recent_mutex);
      gone.swap(g_recent);
    });
  });
}

}  // namespace

uint64_t kept_slot_key(std::string_view label, uint64_t identity) {
  std::vector<uint8_t> b(label.begin(), label.end());
  b.push_back(0xFF);
  // Low byte first, so the key does not depend on the machine's byte order.
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(identity >> (8 * i)));
  return raster_detail::siphash13(b.data(), b.size());
}

void keep_gpu_image(const GpuContext& ctx, uint64_t content_key, uint64_t slot_key, SharedTexture texture) {
  if (!texture) return;
  const uint64_t size = texture->bytes();
  const bool profiling = gpu_profile_init();
  if (size > KEPT_ONE_BYTES) {
    if (profiling)
      core_log(detail::fmt("gpu: {}\xC3\x97{} not kept ({} MB, more than {} MB)", texture->width, texture->height,
                           size / 1048576, KEPT_ONE_BYTES / 1048576));
    return;
  }
  std::vector<SharedTexture> gone;
  size_t count = 0;
  uint64_t total = 0;
  {
    std::lock_guard lk(ctx.develop_kept_mutex);
    auto& list = ctx.develop_kept;
    std::vector<DevelopKept> kept;
    // The new image goes in front, so the refill below meets the newest first and the limits fall
    // on the oldest.
    kept.push_back({std::move(texture), content_key, slot_key});
    for (DevelopKept& e : list) {
      if (e.a == content_key || e.b == slot_key)
        gone.push_back(std::move(e.texture));
      else
        kept.push_back(std::move(e));
    }
    list.clear();
    for (DevelopKept& e : kept) {
      const uint64_t b = e.texture->bytes();
      // The first is taken whatever the total. With three images of 300 MiB the third would make
      // 900 and goes, yet a smaller one after it can still fit.
      if (list.empty() || (list.size() < KEPT_MOST && total + b <= KEPT_BYTES)) {
        total += b;
        list.push_back(std::move(e));
      } else {
        gone.push_back(std::move(e.texture));
      }
    }
    count = list.size();
  }
  if (profiling) core_log(detail::fmt("gpu: kept {} images, {} MB", count, total / 1048576));
  // Runs after the list's mutex is released, so the idle pool is not entered with it held.
  hand_back(ctx, gone);
}

SharedTexture find_kept_gpu_image(const GpuContext& ctx, uint64_t content_key) {
  std::lock_guard lk(ctx.develop_kept_mutex);
  // The returned handle raises the use count, so an image dropped from the list while in use is
  // not handed to the idle pool.
  for (const DevelopKept& e : ctx.develop_kept)
    if (e.a == content_key) return e.texture;
  return nullptr;
}

void keep_recent_gpu_source(const GpuContext& ctx, SharedTexture texture) {
  register_recent_once();
  // Outlives the lock below, so the textures pushed out are released after the unlock.
  std::vector<RecentSource> gone;
  std::lock_guard lk(g_recent_mutex);
  g_recent.push_back({ctx.generation, std::move(texture)});
  while (g_recent.size() > RECENT_SOURCES) {
    gone.push_back(std::move(g_recent.front()));
    g_recent.erase(g_recent.begin());
  }
}

size_t reclaim_recent_gpu_sources(TexturePool& pool) {
  std::vector<RecentSource> all;
  {
    std::lock_guard lk(g_recent_mutex);
    // With the whole list taken out, no other thread can copy a handle from it, so a use count of
    // 1 stays 1 during the checks below.
    all.swap(g_recent);
  }
  std::vector<RecentSource> back;
  size_t taken = 0;
  for (RecentSource& e : all) {
    const bool mine = e.context == pool.context->generation && e.texture && e.texture.use_count() == 1 &&
                      e.texture->width == pool.alloc_width && e.texture->height == pool.alloc_height;
    if (mine) {
      pool.give_back(std::move(*e.texture));
      ++taken;
    } else {
      back.push_back(std::move(e));
    }
  }
  std::lock_guard lk(g_recent_mutex);
  // Entries kept meanwhile are newer than those put back.
  back.insert(back.end(), std::make_move_iterator(g_recent.begin()), std::make_move_iterator(g_recent.end()));
  g_recent.swap(back);
  while (g_recent.size() > RECENT_SOURCES) g_recent.erase(g_recent.begin());
  return taken;
}

size_t recent_gpu_source_count() {
  std::lock_guard lk(g_recent_mutex);
  return g_recent.size();
}

}  // namespace gpu
