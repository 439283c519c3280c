/*
 * Turns compute kernels into Vulkan pipelines and can build the whole table ahead of use. A
 * request goes through pipeline(), which looks in the context's map and, on a miss, picks the
 * precompiled module or the source. Both ways meet in make_pipeline, which reads the bindings back
 * out of the SPIR-V, so no layout is written by hand. Failures are reported to the device,
 * collected by the error scope in build_logged and logged, and decide whether the result is
 * cached. The warm-up walks the same path kernel by kernel, steered by a stop flag and a hold that
 * other threads set.
 */
#include "gpu/kernels.h"

#include <algorithm>
#include <array>
#include <atomic>

#include <shaderc/shaderc.h>
#include <spirv_cross/spirv_cross_c.h>

#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "base/core_log.h"
#include "gpu/fmt.h"
#include "gpu/kernel_spirv.h"
#include "gpu/pipeline_cache.h"
#include "gpu/seam.h"
#include "gpu/submit.h"

namespace gpu {

namespace {

// One compiler serves the whole process: it is made on first use, under the language's thread-safe
// static initialisation, and is not released.
shaderc_compiler_t compiler() {
  static shaderc_compiler_t c = shaderc_compiler_initialize();
  return c;
}

// An image format outside this list gives none, which leaves the binding's storage_format empty
// and is not an error in itself.
std::optional<TextureFormat> format_of(SpvImageFormat f) {
  switch (f) {
    case SpvImageFormatRgba32f: return TextureFormat::Rgba32Float;
    case SpvImageFormatRg32f: return TextureFormat::Rg32Float;
    case SpvImageFormatR32f: return TextureFormat::R32Float;
    case SpvImageFormatRgba8: return TextureFormat::Rgba8Unorm;
    case SpvImageFormatRgba16: return TextureFormat::Rgba16Unorm;
    case SpvImageFormatR16: return TextureFormat::R16Unorm;
    default: return std::nullopt;
  }
}

// The module's fixed workgroup size (the execution mode LocalSize of its entry point), through the compiler
// that reflects its bindings.
std::optional<std::array<uint32_t, 2>> local_size(spvc_compiler comp) {
  // Arguments 0 and 1 are the width and height. The depth is not read, so it plays no part in the
  // comparison with a table row.
  const unsigned x = spvc_compiler_get_execution_mode_argument_by_index(comp, SpvExecutionModeLocalSize, 0);
  const unsigned y = spvc_compiler_get_execution_mode_argument_by_index(comp, SpvExecutionModeLocalSize, 1);
  if (x == 0 || y == 0) return std::nullopt;
  return std::array<uint32_t, 2>{x, y};
}

// Set-0 bindings of a compute module and its workgroup size, from its SPIR-V.
bool reflect(const uint32_t* words, size_t count, std::vector<BindingInfo>* out,
             std::optional<std::array<uint32_t, 2>>* group, std::string* why) {
  // The context owns the parsed module, the compiler and the resource lists made from it, so the
  // single destroy at the end frees them all, on success and on failure.
  spvc_context sc = nullptr;
  if (spvc_context_create(&sc) != SPVC_SUCCESS) {
    *why = "reflection unavailable";
    return false;
  }
  bool ok = false;
  spvc_parsed_ir ir = nullptr;
  spvc_compiler comp = nullptr;
  spvc_resources res = nullptr;
  if (spvc_context_parse_spirv(sc, words, count, &ir) == SPVC_SUCCESS &&
      spvc_context_create_compiler(sc, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) ==
          SPVC_SUCCESS &&
      spvc_compiler_create_shader_resources(comp, &res) == SPVC_SUCCESS) {
    ok = true;
    *group = local_size(comp);
    // Pairs each kind of reflected resource with the descriptor type it is bound as. A kernel that
    // uses another kind, such as a separate sampler, needs a row here before its layout can
    // include it.
    const std::pair<spvc_resource_type, VkDescriptorType> kinds[] = {
        {SPVC_RESOURCE_TYPE_SEPARATE_IMAGE, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE},
        {SPVC_RESOURCE_TYPE_STORAGE_IMAGE, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE},
        {SPVC_RESOURCE_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
        {SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER},
        {SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER},
    };
    for (auto [rt, dt] : kinds) {
      const spvc_reflected_resource* list = nullptr;
      size_t n = 0;
      if (spvc_resources_get_resource_list_for_type(res, rt, &list, &n) != SPVC_SUCCESS) continue;
      for (size_t i = 0; i < n; ++i) {
        unsigned set = spvc_compiler_get_decoration(comp, list[i].id, SpvDecorationDescriptorSet);
        if (set != 0) {
          *why = "a resource outside bind group 0";
          // The result is already a failure, but the loop goes on. The list in `out` then lacks
          // this resource, so it must not be used when reflect returns false.
          ok = false;
          continue;
        }
        BindingInfo b;
        b.binding = spvc_compiler_get_decoration(comp, list[i].id, SpvDecorationBinding);
        b.type = dt;
        // Only storage images declare a texel format in the shader, so for the other kinds the
        // field stays as BindingInfo sets it.
        if (rt == SPVC_RESOURCE_TYPE_STORAGE_IMAGE)
          b.storage_format = format_of(spvc_type_get_image_storage_format(
              spvc_compiler_get_type_handle(comp, list[i].type_id)));
        if (rt == SPVC_RESOURCE_TYPE_STORAGE_BUFFER || rt == SPVC_RESOURCE_TYPE_UNIFORM_BUFFER) {
          // The base type is the block's struct itself; type_id may stand for an array of it.
          const spvc_type block = spvc_compiler_get_type_handle(comp, list[i].base_type_id);
          size_t bytes = 0;
          // A runtime array at the end of a block counts as zero bytes, so for a block of two
          // uints followed by `float v[]` this is 8: the fixed part, not the size of the buffer.
          if (spvc_compiler_get_declared_struct_size(comp, block, &bytes) == SPVC_SUCCESS) b.block_bytes = bytes;
        }
        out->push_back(b);
      }
    }
  } else {
    *why = spvc_context_get_last_error_string(sc);
  }
  spvc_context_destroy(sc);
  // The resources were gathered kind by kind, so bindings may come as 0, 3, 1, 2; sorting puts
  // them in binding order whatever their type.
  std::sort(out->begin(), out->end(), [](const BindingInfo& a, const BindingInfo& b) { return a.binding < b.binding; });
  return ok;
}

// The SPIR-V of a source, compiled the way every kernel is (Vulkan 1.2, optimised for speed); none on a
// failure, with the compiler's message in `error`.
std::optional<std::vector<uint32_t>> compile_glsl(const std::string& label, const std::string& source,
                                                  std::string* error) {
  shaderc_compile_options_t opts = shaderc_compile_options_initialize();
  shaderc_compile_options_set_target_env(opts, shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_2);
  shaderc_compile_options_set_optimization_level(opts, shaderc_optimization_level_performance);
  // The label only names the source in the compiler's messages. The entry point "main" has to
  // agree with the stage name set in make_pipeline.
  shaderc_compilation_result_t r = shaderc_compile_into_spv(compiler(), source.data(), source.size(),
                                                            shaderc_compute_shader, label.c_str(), "main", opts);
  shaderc_compile_options_release(opts);
  if (!r || shaderc_result_get_compilation_status(r) != shaderc_compilation_status_success) {
    // The message is copied into a string because the library's text goes away with the result
    // released below. A null result has no text to ask for, hence the fixed wording.
    std::string msg = r ? shaderc_result_get_error_message(r) : "the compiler could not run";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    *error = msg;
    if (r) shaderc_result_release(r);
    return std::nullopt;
  }
  // The length is in bytes, so 1024 bytes make 256 words. They are copied out before the release,
  // which frees the memory `words` points to.
  const auto* words = reinterpret_cast<const uint32_t*>(shaderc_result_get_bytes(r));
  std::vector<uint32_t> out(words, words + shaderc_result_get_length(r) / 4);
  shaderc_result_release(r);
  return out;
}

// Builds the pipeline of a compiled module; every failure goes to the device's error scopes as a validation
// error.
KernelPipeline make_pipeline(const GpuContext& ctx, const std::string& label, const uint32_t* words,
                             size_t nwords, const std::vector<uint32_t>& spec = {}) {
  Device& dev = *ctx.device;
  KernelPipeline kp;
  // Both objects are made and linked before anything can fail, so each early return gives a
  // KernelPipeline whose pointers can be followed, with null Vulkan handles from the failed step
  // on.
  kp.layout = std::make_shared<BindLayoutRes>();
  kp.layout->dev = ctx.device;
  kp.pipeline = std::make_shared<PipelineRes>();
  kp.pipeline->dev = ctx.device;
  kp.pipeline->bind_layout = kp.layout;
  std::string why;
  std::vector<BindingInfo> bindings;
  std::optional<std::array<uint32_t, 2>> group;
  if (!reflect(words, nwords, &bindings, &group, &why)) {
    dev.report(ErrorFilter::Validation, label + ": " + why);
    return kp;
  }
  // A kernel of the table runs the workgroup its row gives, since its dispatches count their groups from the row.
  if (const KernelDef* k = find_kernel(label); k && group != std::array<uint32_t, 2>{k->group_x, k->group_y}) {
    // An empty `group` differs from every size, so a table kernel without a fixed workgroup size
    // is refused here too. A label outside the table, which build_kernel can pass, has no row and
    // skips the check.
    dev.report(ErrorFilter::Validation,
               detail::fmt("{}: the module's workgroup is not the {} x {} of its row", label, k->group_x, k->group_y));
    return kp;
  }
  kp.layout->bindings = bindings;
  std::vector<VkDescriptorSetLayoutBinding> vb;
  // One descriptor for each reflected binding, visible to the compute stage alone.
  for (const auto& b : bindings)
    vb.push_back({b.binding, b.type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr});
  VkDescriptorSetLayoutCreateInfo lci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  lci.bindingCount = static_cast<uint32_t>(vb.size());
  lci.pBindings = vb.data();
  if (!dev.check(vkCreateDescriptorSetLayout(dev.vk(), &lci, nullptr, &kp.layout->layout), "bind group layout")) {
    // The handle counts for nothing after a failed call, so it is put back to null, the value that
    // marks a failed build.
    kp.layout->layout = VK_NULL_HANDLE;
    return kp;
  }
  VkPipelineLayoutCreateInfo plci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  plci.setLayoutCount = 1;
  plci.pSetLayouts = &kp.layout->layout;
  if (!dev.check(vkCreatePipelineLayout(dev.vk(), &plci, nullptr, &kp.pipeline->layout), "pipeline layout")) {
    kp.pipeline->layout = VK_NULL_HANDLE;
    return kp;
  }
  VkShaderModuleCreateInfo mci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  // Vulkan takes the code size in bytes, while `nwords` counts 32-bit words.
  mci.codeSize = nwords * 4;
  mci.pCode = words;
  VkShaderModule module = VK_NULL_HANDLE;
  if (!dev.check(vkCreateShaderModule(dev.vk(), &mci, nullptr, &module), "shader module")) return kp;
  VkComputePipelineCreateInfo pci{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
  pci.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
  pci.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  pci.stage.module = module;
  pci.stage.pName = "main";
  // Constant i of the kernel's specialisation constants takes spec[i].
  std::vector<VkSpecializationMapEntry> entries;
  // Each constant is four bytes, packed in order: with three values, entry 2 has ID 2, offset 8
  // and size 4.
  for (uint32_t i = 0; i < spec.size(); ++i) entries.push_back({i, 4 * i, 4});
  // Holds pointers into `entries` and `spec`, so both have to stay alive and unchanged until the
  // pipeline has been created.
  VkSpecializationInfo si{static_cast<uint32_t>(entries.size()), entries.data(), spec.size() * 4, spec.data()};
  // With no values given the pointer stays null, and the constants keep the defaults written in
  // the shader.
  if (!spec.empty()) pci.stage.pSpecializationInfo = &si;
  pci.layout = kp.pipeline->layout;
  VkPipeline p = VK_NULL_HANDLE;
  if (dev.check(vkCreateComputePipelines(dev.vk(), pipeline_cache(dev), 1, &pci, nullptr, &p), "compute pipeline"))
    kp.pipeline->pipeline = p;
  // A pipeline does not need its shader module once created, so the module goes here whether or
  // not the creation succeeded.
  vkDestroyShaderModule(dev.vk(), module, nullptr);
  return kp;
}

// Compiles and builds a pipeline: from the module compiled with the program when there is one for `name`, else
// from the source.
KernelPipeline compile(const GpuContext& ctx, const std::string& label, const std::string* source,
                       const std::vector<uint32_t>& spec) {
  // Told before the build starts, so builds that fail and builds from a precompiled module are
  // counted as well.
  if (Seam* s = seam()) s->kernel_built();
  if (!source) {
    // A null source promises that precompiled_kernel has this label: the result is used without a
    // test. pipeline() makes sure of it before passing null.
    const std::optional<SpirvWords> kept = precompiled_kernel(label);
    return make_pipeline(ctx, label, kept->words, kept->count, spec);
  }
  std::string error;
  std::optional<std::vector<uint32_t>> words = compile_glsl(label, *source, &error);
  if (!words) {
    ctx.device->report(ErrorFilter::Validation, error);
    // The same shape make_pipeline returns on a failure: linked objects with null handles, not
    // null pointers.
    KernelPipeline kp;
    kp.layout = std::make_shared<BindLayoutRes>();
    kp.layout->dev = ctx.device;
    kp.pipeline = std::make_shared<PipelineRes>();
    kp.pipeline->dev = ctx.device;
    kp.pipeline->bind_layout = kp.layout;
    return kp;
  }
  return make_pipeline(ctx, label, words->data(), words->size(), spec);
}

// `source`: none for a kernel of the table compiled with the program.
KernelPipeline build_logged(const GpuContext& ctx, const std::string& label, const std::string* source,
                            bool* ok, const std::vector<uint32_t>& spec = {}) {
  // Opened before the build and popped after it, so that it catches what compile and make_pipeline
  // report. `ok` comes from the scope, not from the handles.
  ErrorScope scope(ctx, ErrorFilter::Validation);
  KernelPipeline kp = compile(ctx, label, source, spec);
  std::optional<std::string> err = scope.pop();
  *ok = !err.has_value();
  if (err) core_log(detail::fmt("GPU: kernel {} doesn't compile: {}", label, *err));
  return kp;
}

}  // namespace

// The first call assembles and hashes the source of each embedded module; later calls are a
// lookup. The words are pointed to, not copied, so the caller has nothing to free.
std::optional<SpirvWords> precompiled_kernel(std::string_view name) {
  // Checked once against the sources of this program: a module of another source is never used.
  static const std::unordered_map<std::string_view, SpirvWords> usable = [] {
    std::unordered_map<std::string_view, SpirvWords> m;
    for (size_t i = 0; i < kernel_spirv::COUNT; ++i) {
      const kernel_spirv::Module& k = kernel_spirv::MODULES[i];
      const std::optional<std::string> source = kernel_source(k.name);
      // A module whose hash differs is left out of the map without a message, and pipeline() then
      // compiles that kernel from its source.
      if (source && source_hash(*source) == k.source_hash) m.emplace(k.name, SpirvWords{k.words, k.count});
    }
    return m;
  }();
  auto it = usable.find(name);
  if (it == usable.end()) return std::nullopt;
  return it->second;
}

// Does without the resource listing of reflect, so it also answers for a module whose bindings
// reflect would refuse.
std::optional<std::array<uint32_t, 2>> spirv_workgroup(const uint32_t* words, size_t count) {
  spvc_context sc = nullptr;
  if (spvc_context_create(&sc) != SPVC_SUCCESS) return std::nullopt;
  std::optional<std::array<uint32_t, 2>> group;
  spvc_parsed_ir ir = nullptr;
  spvc_compiler comp = nullptr;
  if (spvc_context_parse_spirv(sc, words, count, &ir) == SPVC_SUCCESS &&
      spvc_context_create_compiler(sc, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &comp) ==
          SPVC_SUCCESS)
    group = local_size(comp);
  spvc_context_destroy(sc);
  return group;
}

std::optional<std::vector<uint32_t>> compile_to_spirv(const std::string& label, const std::string& source,
                                                      std::string* error) {
  return compile_glsl(label, source, error);
}

KernelPipeline pipeline(const GpuContext& ctx, std::string_view name, const std::vector<uint32_t>& spec) {
  // Each set of constants is a pipeline of its own: "lens" with {1, 0} is kept as "lens#1#0".
  // Empty constants give the bare name, a separate entry even when the values given elsewhere
  // equal the defaults.
  std::string key(name);
  for (uint32_t v : spec) key += "#" + std::to_string(v);
  {
    // Held for the lookup alone, not during the build, so a slow compile does not block other
    // kernels. Two threads that miss the same key may both build it; the later one replaces the
    // entry, and each keeps a working pipeline.
    std::lock_guard lk(ctx.kernels_mutex);
    auto it = ctx.kernels.find(key);
    if (it != ctx.kernels.end()) return it->second;
  }
  // Every kernel of the table has its source (the build stops on one without): only a name outside it has none.
  const bool kept = find_kernel(name) && precompiled_kernel(name);
  // Assembling the source is skipped when a precompiled module will be used.
  const std::optional<std::string> source = kept ? std::nullopt : kernel_source(name);
  if (!kept && !source) {
    // A caller's fault; the null pipeline turns every use into a validation error instead of a crash.
    core_log(detail::fmt("GPU: unknown kernel {}", name));
    return {};
  }
  bool ok = false;
  KernelPipeline kp = build_logged(ctx, std::string(name), source ? &*source : nullptr, &ok, spec);
  // After a failure nothing is stored, so the next request for this key builds, and logs, again.
  if (ok) {
    std::lock_guard lk(ctx.kernels_mutex);
    ctx.kernels.insert_or_assign(key, kp);
  }
  return kp;
}

namespace {
// Never set back to false: once stopped, warm-ups stay off for the rest of the process.
std::atomic<bool> g_warm_up_stop{false};

// `held` is read and written under `lock`; `changed` is notified when it is released or a stop is
// asked for.
struct WarmUpHold {
  std::mutex lock;
  std::condition_variable changed;
  bool held = false;
};
WarmUpHold& warm_up_hold() {
  static WarmUpHold h;
  return h;
}

// Until the hold is released, the warm-up stopped or the limit passed.
void wait_while_held() {
  WarmUpHold& h = warm_up_hold();
  std::unique_lock<std::mutex> g(h.lock);
  h.changed.wait_for(g, WARM_UP_HOLD_LIMIT,
                     [&] { return !h.held || g_warm_up_stop.load(std::memory_order_relaxed); });
  // Cleared on the time limit too, so one hold delays one warm-up at most, and a release that
  // comes late finds nothing to do.
  h.held = false;
}
}  // namespace

void stop_warm_up() {
  WarmUpHold& h = warm_up_hold();
  // The flag is atomic but is still set under the lock. Otherwise it could change between the
  // waiter's test and its sleep, and the notification would be lost until the time limit.
  std::lock_guard<std::mutex> g(h.lock);
  g_warm_up_stop.store(true, std::memory_order_relaxed);
  h.changed.notify_all();
}

// Only raises the flag. A warm-up looks at it once, at the end of the kernels that show a
// document, so a hold that comes after that point does not pause it.
void hold_warm_up() {
  WarmUpHold& h = warm_up_hold();
  std::lock_guard<std::mutex> g(h.lock);
  h.held = true;
}

void release_warm_up() {
  WarmUpHold& h = warm_up_hold();
  std::lock_guard<std::mutex> g(h.lock);
  if (!h.held) return;
  h.held = false;
  h.changed.notify_all();
}

void warm_up_pipelines(const std::function<void()>& views, bool views_first,
                       const std::function<void()>& development) {
  if (g_warm_up_stop.load(std::memory_order_relaxed)) return;
  auto ctx = context();
  if (!ctx) return;
  ContextRef c = *ctx;
  if (views && views_first) views();
  // What showing an opened document needs comes first, so that its first view does not wait for the
  // development's kernels; the rest follow in table order, once a hold is over.
  auto shows_a_document = [](const KernelDef& k) {
    return k.family == KernelFamily::Screen || k.family == KernelFamily::Compositing ||
           k.family == KernelFamily::Display || k.family == KernelFamily::Reduce;
  };
  std::vector<const KernelDef*> order;
  for (const auto& k : kernel_table())
    if (shows_a_document(k)) order.push_back(&k);
  // The index of the first kernel of the second group. With 12 kernels that show a document, the
  // wait comes just before index 12.
  const size_t showing = order.size();
  for (const auto& k : kernel_table())
    if (!shows_a_document(k)) order.push_back(&k);
  for (size_t i = 0; i < order.size(); ++i) {
    const KernelDef* k = order[i];
    if (i == showing) {
      wait_while_held();
      // The first development comes next after the first view.
      if (development && !g_warm_up_stop.load(std::memory_order_relaxed)) development();
    }
    // Tested again after the wait and the development, since a stop may have come during either.
    // Returning here also skips saving the pipeline cache and the views that run last.
    if (g_warm_up_stop.load(std::memory_order_relaxed)) return;
    // Lives for one turn of the loop, so it is let go between kernels and is not held during the
    // wait or the development.
    auto guard = c->device_guard();
    (void)pipeline(*c, k->name);
  }
  // Every kernel is built: the next start reads them back instead of compiling them again.
  save_pipeline_cache(*c->device);
  if (views && !views_first) views();
}

KernelPipeline build_kernel(const GpuContext& ctx, const std::string& label, const std::string& source) {
  // The flag is not passed on: the caller recognises a failure by the null handles.
  bool ok = false;
  return build_logged(ctx, label, &source, &ok);
}

}  // namespace gpu
