/*
 * Records compute kernels into command batches, submits them whole or in slices, and recycles the
 * buffers and textures they use. run_kernel checks the bindings against the pipeline's layout,
 * fills a descriptor set and records the dispatch in the batch's encoder. A batch with split 1
 * also adds up its work and flushes itself once its budget is reached; other batches keep
 * recording until submit. Parameter buffers come from a cache on the context, and a TexturePool
 * passes its idle textures to the context's shared pool at release_all. Those two stores have
 * mutexes, while a batch or a TexturePool takes no lock of its own.
 */
#include "gpu/dispatch.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "base/core_log.h"
#include "gpu/fmt.h"
#include "gpu/foreground.h"
#include "gpu/kernels.h"
#include "gpu/seam.h"

namespace gpu {

// ctx has been moved from by the time the encoder is built, so the encoder reads the member
// instead. This relies on context being declared before encoder in the class, since members are
// initialised in declaration order.
KernelBatch::KernelBatch(ContextRef ctx, int split_, uint64_t budget_)
    : split(split_), budget(budget_), context(std::move(ctx)), encoder(context->device) {}

// The encoder is replaced at once, so the batch can go on recording after a submit. previous is
// left alone: a later flush still waits for the slice it names.
uint64_t KernelBatch::submit() {
  if (background) wait_for_foreground();
  uint64_t index = context->submit(encoder.finish());
  encoder = Encoder(context->device);
  work = 0;
  return index;
}

void KernelBatch::flush() {
  if (split != 1) return;
  work = 0;
  CommandBuffer old = encoder.finish();
  encoder = Encoder(context->device);
  const bool profiling = gpu_profile_init();
  // Waits for an earlier slice; with profiling on, logs how long it held the device when that was long.
  auto wait_slice = [&](uint64_t slice) {
    const auto t = std::chrono::steady_clock::now();
    // A poll_only context has no wait for a single submission here, so the whole device is
    // drained, which covers the slice as well.
    if (context->poll_only) {
      context->wait_idle();
    } else {
      for (;;) {
        // A timeout or an ordinary poll result means asking again; every other status, failures
        // included, ends the wait.
        PollStatus s = context->device->poll_wait(slice, 2000000);
        if (s == PollStatus::Timeout || s == PollStatus::Polled) continue;
        break;
      }
    }
    if (!profiling) return;
    const auto now = std::chrono::steady_clock::now();
    // A wait this short suggests the slice had already finished, so the present moment says little
    // about when it ended; wait_ended keeps its older value.
    if (now - t < std::chrono::milliseconds(1)) return;
    // A slice queued behind another could not start before that one ended, so the time counts from
    // the later of its submission and the end of the last long wait. Submitted at 100 ms, with
    // that wait over at 130 and this one at 170, it held the device for 40 ms and is logged.
    auto r = slice_submitted.value_or(now);
    if (wait_ended && *wait_ended > r) r = *wait_ended;
    const auto held = std::chrono::duration_cast<std::chrono::milliseconds>(now - r).count();
    if (held >= 30) {
      std::vector<std::pair<std::string_view, int>> counts;
      // Names are counted in order of first appearance: a, b, a is logged as a with a count of 2,
      // then b with no count.
      for (auto n : previous_names) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == n; });
        if (it == counts.end())
          counts.emplace_back(n, 1);
        else
          ++it->second;
      }
      std::string list;
      for (size_t i = 0; i < counts.size(); ++i) {
        if (i) list += ", ";
        list += std::string(counts[i].first);
        if (counts[i].second > 1) list += " \xC3\x97" + std::to_string(counts[i].second);
      }
      core_log(detail::fmt("gpu: a slice held the device {} ms: {}", held, list));
    }
    wait_ended = now;
  };
  // A background slice goes in only once the one before it has run, so foreground work that comes meanwhile
  // waits behind one slice at most; other batches keep two in flight.
  if (background && previous) {
    wait_slice(*previous);
    // Cleared so that earlier is empty below and the same slice is not waited for twice. The
    // foreground check comes after this wait because foreground work may have begun during it.
    previous.reset();
  }
  if (background) wait_for_foreground();
  const uint64_t index = context->submit(std::move(old));
  const auto submitted = std::chrono::steady_clock::now();
  const std::optional<uint64_t> earlier = previous;
  previous = index;
  // Waiting after the submit keeps the device supplied: the new slice is already queued while the
  // earlier one finishes.
  if (earlier) wait_slice(*earlier);
  // Stored only now because wait_slice above still needed the submission time and names of the
  // earlier slice; storing them before it would log that slice under this one's names.
  if (profiling) {
    slice_submitted = submitted;
    previous_names = std::move(names);
  }
  names.clear();
}

// Being set is enough, whatever the value, so the value that selects per-kernel timing turns on
// the slice log too.
bool gpu_profile_init() {
  static const bool on = std::getenv("EDITOR_GPU_PROFILE") != nullptr;
  return on;
}

namespace {

// EDITOR_GPU_PROFILE=kernels: each kernel is submitted and waited for on its own, the processor time it took
// summed per name and the table logged at exit. It serialises the device, so wall times are not meaningful.
bool kernel_profile() {
  static const bool on = [] {
    const char* v = std::getenv("EDITOR_GPU_PROFILE");
    return v && std::string_view(v) == "kernels";
  }();
  return on;
}

// Totals for one kernel name, in milliseconds. all is user plus system time, so system is a part
// of it and not an addition to it.
struct Sums {
  double all = 0, system = 0, wall = 0;
  uint64_t runs = 0;
};

// The table is printed by the destructor of the static in kernel_times, which is built on first
// use; a run that times no kernel prints nothing. The transparent comparator lets a string_view be
// looked up without building a string.
struct KernelTimes {
  std::mutex lock;
  std::map<std::string, Sums, std::less<>> by_name;
  ~KernelTimes() {
    std::vector<std::pair<std::string, Sums>> rows(by_name.begin(), by_name.end());
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second.all > b.second.all; });
    double total = 0;
    for (const auto& r : rows) total += r.second.all;
    std::string text = detail::fmt("gpu kernels: {} processor ms in all", uint64_t(total));
    for (const auto& r : rows)
      text += detail::fmt("\n  {} {} ms, {} of them in the system, {} ms on the clock ({} runs)", r.first,
                          uint64_t(r.second.all), uint64_t(r.second.system), uint64_t(r.second.wall),
                          r.second.runs);
    std::fprintf(stderr, "%s\n", text.c_str());
  }
};

KernelTimes& kernel_times() {
  static KernelTimes t;
  return t;
}

// Processor milliseconds of the whole process: a software device runs its kernels on this process's threads,
// and on a shared machine that holds far steadier than the wall clock.
// The system's share (page faults of fresh textures, mostly) is kept apart.
struct ProcessMs {
  double all = 0, system = 0;
};
ProcessMs process_ms() {
  // Zeroed first, so a failed call yields zeros. User time of 1 s 250000 µs and system time of
  // 500000 µs give 1750 ms in all, 500 of them system.
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const double sys = 1e3 * double(u.ru_stime.tv_sec) + 1e-3 * double(u.ru_stime.tv_usec);
  return {1e3 * double(u.ru_utime.tv_sec) + 1e-3 * double(u.ru_utime.tv_usec) + sys, sys};
}

// Drains the device before the first reading so that earlier work is not charged to this name,
// then submits what is recorded and drains again. The clock covers the whole process, so other
// threads busy meanwhile are counted in. The batch comes back with an empty recording.
void time_kernel(KernelBatch& batch, std::string_view name) {
  batch.context->wait_idle();
  const ProcessMs t = process_ms();
  const auto w0 = std::chrono::steady_clock::now();
  batch.submit();
  batch.context->wait_idle();
  const ProcessMs t1 = process_ms();
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - w0).count();
  // Taken after both readings, so waiting for the table is not part of the measurement.
  std::lock_guard lk(kernel_times().lock);
  auto it = kernel_times().by_name.find(name);
  if (it == kernel_times().by_name.end()) it = kernel_times().by_name.emplace(std::string(name), Sums{}).first;
  it->second.all += t1.all - t.all;
  it->second.system += t1.system - t.system;
  it->second.wall += wall;
  ++it->second.runs;
}

// Compares the bindings with the layout by position and reports the first mismatch. run_kernel
// calls it before allocating a set and relies on it later, when it reads layout entries and
// texture views by the same index without checking again. The layout must not be null.
bool bindings_match(const GpuContext& ctx, std::string_view name, const KernelPipeline& kp,
                    const std::vector<Binding>& bindings) {
  Device& dev = *ctx.device;
  const auto& want = kp.layout->bindings;
  if (want.size() != bindings.size()) {
    dev.report(ErrorFilter::Validation,
               detail::fmt("kernel {} takes {} bindings, {} given", name, want.size(), bindings.size()));
    return false;
  }
  for (size_t i = 0; i < want.size(); ++i) {
    const BindingInfo& w = want[i];
    const Binding& b = bindings[i];
    // Entry i must be binding i, because run_kernel uses the list position as the binding number.
    // A kernel with bindings 0 and 2 given two bindings passes the count check but stops here at i
    // = 1.
    if (w.binding != i) {
      dev.report(ErrorFilter::Validation, detail::fmt("kernel {} leaves binding {} unused", name, i));
      return false;
    }
    if (b.kind == BindingKind::Buffer) {
      if (w.type != VK_DESCRIPTOR_TYPE_STORAGE_BUFFER || !b.buffer || !b.buffer->buffer) {
        dev.report(ErrorFilter::Validation, detail::fmt("kernel {} binding {}: not a storage buffer", name, i));
        return false;
      }
      // A block mirrored by hand on the C++ side that fell behind the kernel's would be read past its end.
      // Larger is allowed: passes share one block among kernels that read a leading part of it.
      const uint64_t size = b.buffer->size;
      if (size < w.block_bytes) {
        dev.report(ErrorFilter::Validation,
                   detail::fmt("kernel {} binding {}: a buffer of {} bytes for a block of {}", name, i, size,
                               w.block_bytes));
        return false;
      }
      continue;
    }
    if (!b.texture || !b.texture->valid()) {
      dev.report(ErrorFilter::Validation, detail::fmt("kernel {} binding {}: invalid texture", name, i));
      return false;
    }
    // The layout's descriptor type decides which check applies, not whether the binding was made
    // with read or written. A storage image needs a format that supports storage and, where the
    // layout names one, exactly that format; a sampled image may have any format here.
    if (w.type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE) {
      if (!format_has_storage(b.texture->format) ||
          (w.storage_format && *w.storage_format != b.texture->format)) {
        dev.report(ErrorFilter::Validation,
                   detail::fmt("kernel {} binding {}: a {} texture cannot be this storage texture", name, i,
                               format_name(b.texture->format)));
        return false;
      }
    } else if (w.type != VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE) {
      dev.report(ErrorFilter::Validation, detail::fmt("kernel {} binding {}: not a texture", name, i));
      return false;
    }
  }
  return true;
}

}  // namespace

void run_kernel(KernelBatch& batch, std::string_view name, const std::vector<Binding>& bindings, uint32_t groups_x,
                uint32_t groups_y) {
  run_kernel(batch, name, bindings, groups_x, groups_y, {});
}

void run_kernel(KernelBatch& batch, std::string_view name, const std::vector<Binding>& bindings, uint32_t groups_x,
                uint32_t groups_y, const std::vector<uint32_t>& spec) {
  if (groups_x == 0 || groups_y == 0) return;
  // What was recorded before this kernel (copies, uploads) is timed on its own.
  if (kernel_profile()) time_kernel(batch, "(before)");
  const GpuContext& ctx = *batch.context;
  KernelPipeline kp = pipeline(ctx, name, spec);
  // A kernel without a pipeline or with wrong bindings is reported and left out of the recording;
  // the batch carries on with the kernels after it.
  if (!kp.pipeline || !kp.pipeline->pipeline || !kp.layout || !kp.layout->layout) {
    ctx.device->report(ErrorFilter::Validation, detail::fmt("kernel {} has no pipeline", name));
  } else if (bindings_match(ctx, name, kp, bindings)) {
    VkDescriptorSet set = batch.encoder.allocate_set(kp.layout->layout);
    if (set) {
      // Sized up front because each write keeps a pointer into these vectors until
      // vkUpdateDescriptorSets; growing them in the loop could move the elements and leave those
      // pointers dangling.
      std::vector<VkDescriptorImageInfo> images(bindings.size());
      std::vector<VkDescriptorBufferInfo> buffers(bindings.size());
      std::vector<VkWriteDescriptorSet> writes;
      for (size_t i = 0; i < bindings.size(); ++i) {
        VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        w.dstSet = set;
        w.dstBinding = static_cast<uint32_t>(i);
        w.descriptorCount = 1;
        w.descriptorType = kp.layout->bindings[i].type;
        if (bindings[i].kind == BindingKind::Buffer) {
          buffers[i] = {bindings[i].buffer->buffer, 0, VK_WHOLE_SIZE};
          w.pBufferInfo = &buffers[i];
          batch.encoder.keep(bindings[i].buffer);
        } else {
          // No sampler is given because bindings_match lets through only storage and sampled
          // images, and neither descriptor type uses one. The encoder is handed the image and its
          // view, so the GpuTexture behind the raw pointer need not outlive this call on their
          // account.
          images[i] = {VK_NULL_HANDLE, bindings[i].texture->view->view, VK_IMAGE_LAYOUT_GENERAL};
          w.pImageInfo = &images[i];
          batch.encoder.keep(bindings[i].texture->texture);
          batch.encoder.keep(bindings[i].texture->view);
        }
        writes.push_back(w);
      }
      // The set is written before dispatch records it: Vulkan by default invalidates a command
      // buffer whose bound set is updated afterwards.
      vkUpdateDescriptorSets(ctx.device->vk(), static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
      batch.encoder.dispatch(kp.pipeline, set, groups_x, groups_y);
      if (kernel_profile()) time_kernel(batch, name);
      // Told only of kernels that were really recorded, with the size and format of their
      // textures; buffers are left out.
      if (Seam* s = seam()) {
        std::vector<BoundImage> images;
        for (const Binding& b : bindings)
          if (b.texture) images.push_back({b.texture->format, b.texture->width, b.texture->height});
        s->kernel_recorded(name, images, Groups{groups_x, groups_y});
      }
    }
  }
  if (batch.split == 1) {
    // A slice's work is counted by the larger of its invocations and the texels its largest texture holds:
    // kernels that walk a strip of pixels per invocation do far more than their invocations say, and slices
    // counted by invocations alone held the device for seconds, a view's part waiting behind them.
    uint64_t texels = 0;
    for (const Binding& b : bindings)
      if (b.texture) texels = std::max(texels, b.texture->width * b.texture->height);
    // Widened before multiplying so that large group counts do not overflow 32 bits. With 10 x 10
    // groups and a 4000 x 3000 texture, the groups count for 25600 and the texels for 12000000, so
    // work grows by 12000000.
    batch.work += std::max(uint64_t(groups_x) * groups_y * 256, texels);
    // Kept as a view through this slice and into the next flush, so the characters of name must
    // outlive both.
    if (gpu_profile_init()) batch.names.push_back(name);
    // Checked after recording, so a slice may exceed the budget by its last kernel. The default
    // budget of 0 makes a slice of every kernel.
    if (batch.work >= batch.budget) batch.flush();
  }
}

void run_kernel_over(KernelBatch& batch, std::string_view name, const std::vector<Binding>& bindings, uint64_t width,
                     uint64_t height, const std::vector<uint32_t>& spec) {
  // Zero groups can mean an empty area or an unknown name; the width and height tell the two apart
  // below.
  const Groups g = groups_over(name, width, height);
  if (g.x == 0 || g.y == 0) {
    // A name outside the table: recorded as it is so that the missing pipeline is reported.
    if (width && height) run_kernel(batch, name, bindings, 1, 1, spec);
    return;
  }
  run_kernel(batch, name, bindings, g.x, g.y, spec);
}

// The words themselves are the cache key, so equal lists can get the same buffer and a caller must
// not write to what it receives. Longer lists get a buffer of their own and never enter the cache.
gpu::Buffer gpu_params_buffer(const GpuContext& ctx, const std::vector<uint32_t>& words) {
  auto make = [&] {
    gpu::Buffer b = ctx.device->create_buffer(words.size() * 4, BufferUsage::Storage);
    if (b->host && !words.empty()) std::memcpy(b->host, words.data(), words.size() * 4);
    return b;
  };
  if (words.size() > 64) return make();
  {
    std::lock_guard lk(ctx.params_mutex);
    // Drawn under the lock, so each use has its own stamp and a larger stamp means a more recent
    // use.
    const uint64_t stamp = ++ctx.params_counter;
    if (!ctx.params_cache.empty()) {
      auto it = ctx.params_cache.find(words);
      if (it != ctx.params_cache.end()) {
        it->second.last_use = stamp;
        return it->second.buffer;
      }
    }
  }
  // Made with the lock released, so creation does not hold up other threads. Two threads may
  // therefore build the same words at once; the later insert replaces the earlier entry, and each
  // returns the buffer it made.
  gpu::Buffer b = make();
  std::lock_guard lk(ctx.params_mutex);
  auto& cache = ctx.params_cache;
  if (cache.size() >= 1024) {
    std::vector<uint64_t> stamps;
    stamps.reserve(cache.size());
    for (const auto& [k, e] : cache) stamps.push_back(e.last_use);
    // Puts the stamp with index 256 in its sorted place. As stamps differ, the 257 least recently
    // used entries go: a cache of 1024 drops to 767, then holds 768 with the new one. Clearing a
    // batch at a time spares most inserts this scan.
    std::nth_element(stamps.begin(), stamps.begin() + 256, stamps.end());
    const uint64_t cut = stamps[256];
    for (auto it = cache.begin(); it != cache.end();) {
      if (it->second.last_use <= cut)
        it = cache.erase(it);
      else
        ++it;
    }
  }
  const uint64_t stamp = ++ctx.params_counter;
  cache.insert_or_assign(words, ParamsEntry{b, stamp});
  return b;
}

// Copies the bits, not the values, so both overloads share one cache: 1.0f finds the same entry as
// the word 0x3F800000, while 0.0f and -0.0f have separate ones.
gpu::Buffer gpu_params_buffer(const GpuContext& ctx, const std::vector<float>& values) {
  std::vector<uint32_t> words(values.size());
  if (!values.empty()) std::memcpy(words.data(), values.data(), values.size() * 4);
  return gpu_params_buffer(ctx, words);
}

const std::array<GpuTexture, 2>& dummy_textures_init(const GpuContext& ctx) {
  // Callers arriving together wait for the first one. If creating the textures throws, the flag
  // stays unset and the next call tries again.
  std::call_once(ctx.dummy_once, [&] {
    ctx.dummy_textures = std::make_unique<std::array<GpuTexture, 2>>(
        std::array<GpuTexture, 2>{GpuTexture::create(ctx.device, 1, 1, TextureFormat::R32Float),
                                  GpuTexture::create(ctx.device, 1, 1, TextureFormat::R32Float)});
  });
  return *ctx.dummy_textures;
}

namespace shared_texture_pool {

// Needs an exact match of size and format; a larger texture is not used in its place. Nothing
// clears the texture, so a kernel must write it before reading it.
std::optional<GpuTexture> take(const GpuContext& ctx, uint64_t width, uint64_t height, TextureFormat format) {
  std::lock_guard lk(ctx.texture_pool_mutex);
  auto& list = ctx.texture_pool;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].width == width && list[i].height == height && list[i].format == format) {
      GpuTexture t = std::move(list[i]);
      // The last entry fills the gap, avoiding a shift of the rest; the test prevents moving an
      // entry onto itself.
      if (i + 1 != list.size()) list[i] = std::move(list.back());
      list.pop_back();
      return t;
    }
  }
  return std::nullopt;
}

void put_back(const GpuContext& ctx, std::vector<GpuTexture> textures) {
  std::vector<GpuTexture> dropped;
  {
    std::lock_guard lk(ctx.texture_pool_mutex);
    auto& list = ctx.texture_pool;
    std::vector<GpuTexture> all;
    all.reserve(textures.size() + list.size());
    // Returned textures go ahead of those already idle, so when the budget runs short the older
    // ones are dropped first.
    for (auto& t : textures) all.push_back(std::move(t));
    for (auto& t : list) all.push_back(std::move(t));
    list.clear();
    const uint64_t budget = ctx.texture_pool_budget.load();
    uint64_t total = 0;
    for (auto& t : all) {
      const uint64_t b = t.bytes();
      // One texture that does not fit does not stop the rest. With a budget of 100 and sizes 60,
      // 50 and 30, the 50 is dropped and the other two stay, 90 in total.
      if (total + b > budget) {
        dropped.push_back(std::move(t));
      } else {
        total += b;
        list.push_back(std::move(t));
      }
    }
  }
  // Dropped outside the lock: releasing a texture retires its Vulkan objects.
}

}  // namespace shared_texture_pool

TexturePool::TexturePool(ContextRef ctx, uint64_t w, uint64_t h)
    : context(std::move(ctx)), width(w), height(h), alloc_width(w), alloc_height(h), full_width(w), full_height(h) {}

// The allocated size is raised to the frame size where it is smaller, so a frame fits its
// textures.
TexturePool::TexturePool(ContextRef ctx, uint64_t w, uint64_t h, uint64_t aw, uint64_t ah)
    : context(std::move(ctx)),
      width(w),
      height(h),
      alloc_width(std::max(aw, w)),
      alloc_height(std::max(ah, h)),
      full_width(w),
      full_height(h) {}

// Records the placement only; the textures' size still follows alloc_width and alloc_height.
void TexturePool::set_frame(uint64_t whole_width, uint64_t whole_height, uint64_t first_x, uint64_t first_y) {
  full_width = whole_width;
  full_height = whole_height;
  x0 = first_x;
  y0 = first_y;
}

// Looks in the pool's own list, then in the shared pool, and creates a texture last. Textures have
// the allocated size, which may exceed width x height.
GpuTexture TexturePool::take(TextureFormat format) {
  std::vector<GpuTexture>* list = format == TextureFormat::R32Float    ? &planes
                                  : format == TextureFormat::Rg32Float ? &pairs
                                                                       : &quads;
  // quads holds every format other than the two named above, so the format is checked before
  // reuse. Only the last entry is looked at.
  if (!list->empty() && list->back().format == format) {
    GpuTexture t = std::move(list->back());
    list->pop_back();
    return t;
  }
  if (auto t = shared_texture_pool::take(*context, alloc_width, alloc_height, format)) return std::move(*t);
  return GpuTexture::create(context->device, alloc_width, alloc_height, format);
}

// For planes of a size other than the pool's own, such as reduced ones; the pool's own size is
// passed to take so that both calls share planes.
GpuTexture TexturePool::take_plane(uint64_t w, uint64_t h) {
  if (w == alloc_width && h == alloc_height) return take(TextureFormat::R32Float);
  for (size_t i = 0; i < others.size(); ++i) {
    if (others[i].width == w && others[i].height == h && others[i].format == TextureFormat::R32Float) {
      GpuTexture t = std::move(others[i]);
      if (i + 1 != others.size()) others[i] = std::move(others.back());
      others.pop_back();
      return t;
    }
  }
  if (auto t = shared_texture_pool::take(*context, w, h, TextureFormat::R32Float)) return std::move(*t);
  return GpuTexture::create(context->device, w, h, TextureFormat::R32Float);
}

// Sorts by allocated size, not frame size, to match what take hands out.
void TexturePool::give_back(GpuTexture texture) {
  if (texture.width == alloc_width && texture.height == alloc_height) {
    if (texture.format == TextureFormat::R32Float)
      planes.push_back(std::move(texture));
    else if (texture.format == TextureFormat::Rg32Float)
      pairs.push_back(std::move(texture));
    else
      quads.push_back(std::move(texture));
    return;
  }
  // take_plane reuses just the R32Float ones from this list; release_all passes on the Rgba32Float
  // ones with the rest.
  if (texture.format == TextureFormat::R32Float || texture.format == TextureFormat::Rgba32Float)
    others.push_back(std::move(texture));
  // Any other format of another size is dropped here.
}

// The order of the lists matters when the shared budget is short: put_back admits planes first and
// the odd sizes last. The pool stays usable afterwards, with empty lists.
void TexturePool::release_all() {
  std::vector<GpuTexture> all;
  for (auto* list : {&planes, &pairs, &quads, &others}) {
    for (auto& t : *list) all.push_back(std::move(t));
    list->clear();
  }
  shared_texture_pool::put_back(*context, std::move(all));
}

}  // namespace gpu
