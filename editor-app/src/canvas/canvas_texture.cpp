// The canvas's screen textures: a source presented at screen resolution, read back and uploaded to the
// interface renderer, again only when what it shows changes.
#include <cstring>
#include <string>
#include <vector>

#include "canvas/canvas_view.h"
#include "gpu/submit.h"
#include "shell/logfile.h"
#include "shell/ui_renderer.h"

namespace {

// The presented RGBA8 image as tightly packed rows, into `px`, through the screen's kept read-back buffer.
gpu::Status read_presented(gpu::screen::Screen& screen, std::vector<uint8_t>& px) {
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
  px.resize(w * h * 4);
  std::memcpy(px.data(), b->host, px.size());
  ctx->device->unmap(b);
  return {};
}

}  // namespace

// The native path: the frame presented for the interface and registered with its renderer, no copy.
gpu::Result<ImTextureID> CanvasTexture::show(UiRenderer& renderer, const gpu::screen::ScreenSource& source,
                                             const Key& k, gpu::screen::ShowOptions options, bool& log_once) {
  if (owner && owner != &renderer) drop();
  if (key && *key == k && texture) return texture;
  gpu::screen::ViewGeometry g{k.ox, k.oy, k.step};
  if (!native_failed && renderer.device()) {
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
  gpu::Status st = gpu::screen::show_view_retry(screen, source, k.width, k.height, g, options);
  if (!st) return fail(st.error());
  ++presents;
  if (!screen.output) return fail(gpu::GpuDevelopError::Failed);
  if (gpu::Status rd = read_presented(screen, pixels); !rd) return fail(rd.error());
  const int w = static_cast<int>(k.width), h = static_cast<int>(k.height);
  if (texture && (texture_width != w || texture_height != h)) {
    renderer.destroy_texture(texture);
    texture = nullptr;
  }
  if (!texture) {
    texture = renderer.create_texture(w, h, pixels.data());
    if (!texture) return fail(gpu::GpuDevelopError::Failed);
    texture_width = w;
    texture_height = h;
    owner = &renderer;
  } else {
    renderer.update_texture(texture, 0, 0, w, h, pixels.data());
  }
  key = k;
  return texture;
}

void CanvasTexture::drop() {
  if (texture && owner) owner->destroy_texture(texture);
  texture = nullptr;
  owner = nullptr;
  native = false;
  key.reset();
  screen.reset();
  pixels = {};
}
