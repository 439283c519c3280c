// The canvas's screen textures: a source presented at screen resolution, read back and uploaded to the
// interface renderer, again only when what it shows changes.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "canvas/canvas_view.h"
#include "gpu/context.h"
#include "gpu/submit.h"
#include "shell/logfile.h"
#include "shell/ui_renderer.h"
#include "shell/vk_device.h"

namespace {

// The presented RGBA8 image as tightly packed rows, handed to `use` while the screen's kept read-back buffer
// holds it: the renderer copies the rows into its upload straight from there.
gpu::Status read_presented(gpu::screen::Screen& screen, const std::function<void(const uint8_t*)>& use) {
  gpu::Result<gpu::ContextRef> got = gpu::context();
  if (!got) return fail(got.error());
  const gpu::ContextRef& ctx = *got;
  gpu::GpuContext::DeviceGuard guard = ctx->device_guard();
  const gpu::GpuTexture& t = *screen.output;
  const uint64_t w = t.width, h = t.height;
  if (!screen.readback || !screen.readback->buffer || screen.readback->size != w * h * 4 ||
      screen.readback->dev != ctx->device)
    screen.readback = ctx->device->create_buffer(w * h * 4, gpu::BufferUsage::Readback);
  const gpu::Buffer& b = screen.readback;
  gpu::Encoder enc(ctx->device);
  enc.copy_image_to_buffer(t.texture, 0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h), b, 0,
                           static_cast<uint32_t>(w));
  ctx->submit(enc.finish());
  if (!gpu::map_read_wait(*ctx, b)) {
    screen.readback.reset();
    return fail(gpu::GpuDevelopError::Failed);
  }
  use(static_cast<const uint8_t*>(b->host));
  ctx->device->unmap(b);
  return {};
}

// Whether every one of n pixels of tightly packed RGBA8 has alpha 255: the words ANDed together, which
// compilers vectorise.
bool all_opaque(const uint8_t* px, size_t n) {
  uint32_t all = 0xffffffffu;
  for (size_t i = 0; i < n; ++i) {
    uint32_t v;
    std::memcpy(&v, px + i * 4, 4);
    all &= v;
  }
  return (all >> 24) == 0xffu;
}
bool all_opaque(const std::vector<uint8_t>& px) { return all_opaque(px.data(), px.size() / 4); }

// Whether the image processing runs on the renderer's own device, where a presented image can be drawn as it is.
// On a software adapter the interface's device is made without the storage formats the processing needs, so
// the processing has a device of its own and the read-back path is the way, not a failure of the other.
bool on_renderer_device(const UiRenderer& renderer) {
  const std::shared_ptr<VulkanDevice> ui = renderer.device();
  if (!ui || ui->device == VK_NULL_HANDLE) return false;
  gpu::Result<gpu::ContextRef> got = gpu::context();
  return got && (*got)->shared && (*got)->device && (*got)->device->vk() == ui->device;
}

// The same view moved: only the offset differs.
bool is_pan(const CanvasTexture::Key& a, const CanvasTexture::Key& b) {
  CanvasTexture::Key moved = a;
  moved.ox = b.ox;
  moved.oy = b.oy;
  return moved == b && !(a == b);
}

// The same view of another source: only the source differs.
bool is_newer(const CanvasTexture::Key& a, const CanvasTexture::Key& b) {
  CanvasTexture::Key same = a;
  same.source = b.source;
  return same == b && a.source != b.source;
}

}  // namespace

// The presented image copied into a read-back buffer of its own, mapped when the GPU gets to it; nothing waits.
std::optional<CanvasTexture::Pending> CanvasTexture::start_read_back(const Key& k) {
  gpu::Result<gpu::ContextRef> got = gpu::context();
  if (!got || !screen.output) return std::nullopt;
  const gpu::ContextRef& ctx = *got;
  gpu::GpuContext::DeviceGuard guard = ctx->device_guard();
  const gpu::GpuTexture& t = *screen.output;
  const uint64_t w = t.width, h = t.height;
  gpu::Buffer b = std::move(screen.readback);
  screen.readback.reset();
  if (!b) b = std::move(spare_readback);
  spare_readback.reset();
  if (!b || !b->buffer || b->size != w * h * 4 || b->dev != ctx->device || b->map_state.load() != 0)
    b = ctx->device->create_buffer(w * h * 4, gpu::BufferUsage::Readback);
  if (!b || !b->buffer) return std::nullopt;
  gpu::Encoder enc(ctx->device);
  enc.copy_image_to_buffer(t.texture, 0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h), b, 0,
                           static_cast<uint32_t>(w));
  ctx->submit(enc.finish());
  auto state = std::make_shared<std::atomic<int>>(0);
  ctx->device->map_read_async(b, [state](bool ok) { state->store(ok ? 1 : 2); });
  if (state->load() == 2) return std::nullopt;
  return Pending{k, std::move(b), std::move(state)};
}

bool CanvasTexture::begin_pending(const Key& k) {
  pending = start_read_back(k);
  return pending.has_value();
}

bool CanvasTexture::begin_queued(const Key& k) {
  queued = start_read_back(k);
  return queued.has_value();
}

void CanvasTexture::poll_pending(UiRenderer& renderer, const Key& wanted) {
  if (!pending) return;
  gpu::Result<gpu::ContextRef> got = gpu::context();
  if (!got || (*got)->lost->load() || pending->buffer->dev != (*got)->device) {
    drop_pending();
    return;
  }
  const gpu::ContextRef& ctx = *got;
  {
    gpu::GpuContext::DeviceGuard guard = ctx->device_guard();
    if (pending->state->load() == 0 || (queued && queued->state->load() == 0)) ctx->device->poll_nonblocking();
    // The queue keeps its order: once the newer one has landed the older one has too, and only the newer is
    // worth its upload.
    if (queued && queued->state->load() != 0) {
      if (pending->state->load() == 1) ctx->device->unmap(pending->buffer);
      if (!spare_readback) spare_readback = std::move(pending->buffer);
      pending = std::move(queued);
      queued.reset();
    }
    const int s = pending->state->load();
    if (s == 0) return;
    if (s == 1) {
      const gpu::Buffer& b = pending->buffer;
      // Only worth an upload when the wanted view is this one, a pan of it or (where newer images go ahead) an
      // older image of it; else a synchronous show follows.
      const bool take = texture && !native && !(key && *key == wanted) &&
                        (pending->key == wanted || is_pan(pending->key, wanted) ||
                         (newer_ahead && is_newer(pending->key, wanted))) &&
                        texture_width == static_cast<int>(pending->key.width) &&
                        texture_height == static_cast<int>(pending->key.height);
      if (take) {
        pixels.resize(b->size);
        std::memcpy(pixels.data(), b->host, pixels.size());
      }
      ctx->device->unmap(b);
      if (!screen.readback) screen.readback = b;
      else if (!spare_readback) spare_readback = b;
      if (!take) {
        pending = std::move(queued);
        queued.reset();
        return;
      }
    } else {
      pending = std::move(queued);
      queued.reset();
      return;
    }
  }
  renderer.update_texture(texture, 0, 0, texture_width, texture_height, pixels.data());
  opaque = all_opaque(pixels);
  key = pending->key;
  ++uploads;
  pending = std::move(queued);
  queued.reset();
}

// The native path: the frame presented for the interface and registered with its renderer, no copy.
gpu::Result<ImTextureID> CanvasTexture::show(UiRenderer& renderer, const gpu::screen::ScreenSource& source,
                                             const Key& k, gpu::screen::ShowOptions options, bool& log_once) {
  if (owner && owner != &renderer) drop();
  poll_pending(renderer, k);
  if (key && *key == k && texture) return texture;
  gpu::screen::ViewGeometry g{k.ox, k.oy, k.step};
  if (!native_failed && on_renderer_device(renderer)) {
    gpu::screen::ShowOptions direct = options;
    direct.direct = true;
    gpu::Status st = gpu::screen::show_view_retry(screen, source, k.width, k.height, g, direct);
    if (st && screen.output && screen.output->valid()) {
      ++presents;
      const gpu::GpuTexture& out = *screen.output;
      UiRenderer::NativeImage img{reinterpret_cast<uint64_t>(out.view->view), static_cast<int>(out.width),
                                  static_cast<int>(out.height), out.view};
      if (texture && !native) {
        renderer.destroy_texture(texture);
        texture = nullptr;
      }
      if (texture && !renderer.update_native(texture, img)) {
        renderer.destroy_texture(texture);
        texture = nullptr;
      }
      if (!texture) texture = renderer.register_native(img);
      if (texture) {
        native = true;
        opaque = false;
        owner = &renderer;
        texture_width = img.width;
        texture_height = img.height;
        key = k;
        return texture;
      }
    }
    const gpu::GpuDevelopError kind = st ? gpu::GpuDevelopError::Failed : st.error();
    if (!log_once) {
      logfile::log("GPU: canvas read back to the CPU (" + std::string(gpu::to_string(kind)) + ")");
      log_once = true;
    }
    native_failed = true;
    if (texture) renderer.destroy_texture(texture);
    texture = nullptr;
    native = false;
    key.reset();
  }
  const bool ahead = key && ((pan_ahead && is_pan(*key, k)) || (newer_ahead && is_newer(*key, k)));
  const bool pan = ahead && texture && !native && texture_width == static_cast<int>(k.width) &&
                   texture_height == static_cast<int>(k.height);
  // A pan (or a newer image) while one is in flight: the shown image stays; the newest view goes once that one
  // has landed. A newer image of the same view goes at once behind the one in flight, one at most.
  const bool behind = pan && pending && !queued && newer_ahead && is_newer(pending->key, k);
  if (pan && pending && !behind) return texture;
  // Anything else is shown at once: a read-back in flight would only be older.
  if (!behind) drop_pending();
  gpu::Status st = gpu::screen::show_view_retry(screen, source, k.width, k.height, g, options);
  if (!st) return fail(st.error());
  ++presents;
  if (!screen.output) return fail(gpu::GpuDevelopError::Failed);
  if (behind) {
    if (begin_queued(k)) return texture;
    drop_pending();
  }
  if (pan && begin_pending(k)) return texture;
  const int w = static_cast<int>(k.width), h = static_cast<int>(k.height);
  if (texture && (texture_width != w || texture_height != h)) {
    renderer.destroy_texture(texture);
    texture = nullptr;
  }
  bool made = true;
  gpu::Status rd = read_presented(screen, [&](const uint8_t* rows) {
    if (!texture) {
      texture = renderer.create_texture(w, h, rows);
      made = texture != nullptr;
    } else {
      renderer.update_texture(texture, 0, 0, w, h, rows);
    }
    opaque = all_opaque(rows, size_t(w) * size_t(h));
  });
  if (!rd) return fail(rd.error());
  if (!made) return fail(gpu::GpuDevelopError::Failed);
  texture_width = w;
  texture_height = h;
  owner = &renderer;
  ++uploads;
  key = k;
  return texture;
}

gpu::Result<ImTextureID> CanvasTexture::take_presented(UiRenderer& renderer, const Key& k, const uint8_t* rgba) {
  if (owner && owner != &renderer) drop();
  if (key && *key == k && texture && !native) return texture;
  drop_pending();
  const int w = static_cast<int>(k.width), h = static_cast<int>(k.height);
  if (texture && (native || texture_width != w || texture_height != h)) {
    renderer.destroy_texture(texture);
    texture = nullptr;
  }
  if (texture) renderer.update_texture(texture, 0, 0, w, h, rgba);
  else texture = renderer.create_texture(w, h, rgba);
  if (!texture) {
    key.reset();
    return fail(gpu::GpuDevelopError::Failed);
  }
  native = false;
  owner = &renderer;
  texture_width = w;
  texture_height = h;
  opaque = all_opaque(rgba, size_t(w) * size_t(h));
  key = k;
  ++uploads;
  return texture;
}

bool CanvasTexture::take_written(UiRenderer& renderer, int width, int height, const TextureWriter& writer,
                                 const bool& written_opaque) {
  if (owner && owner != &renderer) drop();
  drop_pending();
  if (texture && (native || texture_width != width || texture_height != height)) {
    renderer.destroy_texture(texture);
    texture = nullptr;
  }
  if (texture) {
    renderer.update_texture_written(texture, width, height, writer);
  } else {
    texture = renderer.create_texture_written(width, height, writer);
    if (!texture) return false;
  }
  native = false;
  owner = &renderer;
  texture_width = width;
  texture_height = height;
  opaque = written_opaque;
  key.reset();
  ++uploads;
  return true;
}

void CanvasTexture::drop() {
  if (texture && owner) owner->destroy_texture(texture);
  texture = nullptr;
  owner = nullptr;
  native = false;
  opaque = false;
  key.reset();
  drop_pending();
  spare_readback.reset();
  screen.reset();
  pixels = {};
}
