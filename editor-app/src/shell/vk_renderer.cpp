/*
 * Draws Dear ImGui draw data into a GLFW window through Vulkan, and can prepare the instance,
 * device and pipeline on a thread before the window exists. begin_vulkan_start launches that
 * thread; create_vulkan_renderer joins it and keeps whatever suits the window, while
 * end_vulkan_start joins it and drops the result. After that, render drives each frame: it waits
 * for a frame slot, copies the geometry, records, submits and presents. Texture uploads are
 * separate submissions to the same queue, and the order of submission together with their barriers
 * is what makes the pixels ready for later frames. Submitting and presenting happen under the
 * device's queue_lock.
 */
#include "shell/vk_renderer.h"

#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>
#include <sys/mman.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <array>
#include <cstring>
#include <vector>

#include "shell/vk_device.h"
#include "shell/repaint.h"

namespace {

// The shader code is kept as 32-bit words because Vulkan reads it through a uint32_t pointer,
// while sizeof on the array still gives the length in bytes that codeSize wants.
const uint32_t VERT_SPV[] =
#include "ui_vert.inc"
    ;
const uint32_t FRAG_SPV[] =
#include "ui_frag.inc"
    ;

// A Vulkan info structure with its type set and everything else zero.
template <class T>
T make(VkStructureType type) {
  // The empty braces zero pNext and flags as well, so callers set only the fields that differ from
  // zero. A leftover pNext would be followed by the driver as a pointer.
  T v{};
  v.sType = type;
  return v;
}

// The binding as VK_INDEX_TYPE_UINT16 happens in record and in warm_ui_pipeline. Lists with more
// than 65536 vertices are still possible with 16-bit indices, because each draw command carries a
// vertex offset.
static_assert(sizeof(ImDrawIdx) == 2, "the index buffer is bound as 16-bit");

// Builds the message that the setup functions return, where an empty string means success. For
// example, failed("sampler", r) with r equal to -1 gives "sampler failed (VkResult -1)".
std::string failed(const char* what, VkResult r) { return std::string(what) + " failed (VkResult " + std::to_string(r) + ")"; }

// How many frames may be in flight. Each has its own slot in frames_, so with 2 the recording of a
// third frame waits until the first has left the device.
constexpr uint32_t FRAMES = 2;
// The capacity of the descriptor pool. Each texture and each registered native image takes one set
// from it, and when no set can be allocated the creation returns null.
constexpr uint32_t MAX_TEXTURES = 1024;

// A buffer with its own memory, mapped for as long as it exists. `mapped` points at the buffer's
// first byte, which may lie beyond the start of `memory`. `size` is what was asked for, not what
// was allocated, and is 0 while the buffer is empty, so the test "size < needed" also covers a
// buffer that was never made.
struct Buffer {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize size = 0;
  void* mapped = nullptr;
};

// What an ImTextureID of this renderer points to. The address itself is the identity: ids are
// looked up in live_ or textures_ before anything behind them is read.
struct Texture {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  int width = 0;
  int height = 0;
  // A registration of an image someone else owns: its view is borrowed and kept alive through `keep`.
  bool native = false;
  // Dropping this may release the borrowed image, so it is replaced or destroyed only after
  // wait_frames, or at shutdown once the queue is idle.
  std::shared_ptr<const void> keep;
  bool nearest = false;  // sampled without blending neighbours
};

// What one frame in flight needs for itself. Everything in a slot may be in use by the device
// until `fence` signals, so render waits for it before rewriting the buffers or resetting the
// pool. `acquired` is signalled when the swapchain image is available and is waited on by that
// frame's submission.
struct Frame {
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  VkSemaphore acquired = VK_NULL_HANDLE;
  Buffer vertices;
  Buffer indices;
};

// Pushed to the vertex stage as 16 bytes. The values are worked out so that position * scale +
// translate runs from -1 to 1 across the displayed area.
struct PushBlock {
  float scale[2];
  float translate[2];
};

// The interface's drawing state that needs only the device and the colour format of the window's images, so that
// it can be made before the window exists.
struct UiPipeline {
  // Set before anything else is made, because the destructor does nothing without it; a pipeline
  // that failed halfway is then still released.
  VkDevice device = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkRenderPass render_pass = VK_NULL_HANDLE;
  VkSampler linear = VK_NULL_HANDLE;
  VkSampler nearest = VK_NULL_HANDLE;
  VkDescriptorSetLayout set_layout = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;

  UiPipeline() = default;
  UiPipeline(const UiPipeline&) = delete;
  UiPipeline& operator=(const UiPipeline&) = delete;
  ~UiPipeline();
};

// The format the window's images are drawn in: 8-bit UNORM, as the interface's colours are already sRGB-encoded;
// the first offered when there is none.
VkSurfaceFormatKHR choose_surface_format(const std::vector<VkSurfaceFormatKHR>& formats) {
  // Both the format and the colour space must match, so an 8-bit UNORM entry paired with a
  // wide-gamut colour space is passed over. The surface's own order decides between the two
  // accepted formats.
  for (const auto& f : formats) {
    if ((f.format == VK_FORMAT_B8G8R8A8_UNORM || f.format == VK_FORMAT_R8G8B8A8_UNORM) &&
        f.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
      return f;
  }
  // The list must not be empty; init returns an error before calling when the surface offers
  // nothing.
  return formats[0];
}

// The format the pipeline made ahead of the window is made for: what X servers offer, to software and GPU drivers.
constexpr VkFormat LIKELY_SURFACE_FORMAT = VK_FORMAT_B8G8R8A8_UNORM;

// Returns the lowest-numbered memory type that the resource allows and that has all the wanted
// flags. Bit i of `bits` stands for type i: with bits 0b1010 only types 1 and 3 are looked at.
// With flags 0 the first allowed type is taken, which callers use as a fallback.
std::optional<uint32_t> find_memory_type(VkPhysicalDevice adapter, uint32_t bits, VkMemoryPropertyFlags flags) {
  VkPhysicalDeviceMemoryProperties props;
  vkGetPhysicalDeviceMemoryProperties(adapter, &props);
  for (uint32_t i = 0; i < props.memoryTypeCount; ++i)
    if ((bits & (1u << i)) && (props.memoryTypes[i].propertyFlags & flags) == flags) return i;
  return std::nullopt;
}

// A render pass of one colour attachment of the format, cleared first; `final_layout` is where it leaves it.
VkResult make_render_pass(VkDevice device, VkFormat format, VkImageLayout final_layout, VkRenderPass* pass) {
  // Used for the window's images and for the warming draw alike. Passes that differ only in their
  // layouts are compatible, which is what lets one pipeline draw in both.
  VkAttachmentDescription color{};
  color.format = format;
  color.samples = VK_SAMPLE_COUNT_1_BIT;
  color.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
  color.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  color.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
  color.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
  // The old contents are thrown away on entry, which is fine because the attachment is cleared,
  // and it means the image may arrive in whatever layout the last present left it.
  color.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  color.finalLayout = final_layout;
  VkAttachmentReference ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  VkSubpassDescription sub{};
  sub.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
  sub.colorAttachmentCount = 1;
  sub.pColorAttachments = &ref;
  // The layout change at the start of the pass must not run before the swapchain image is really
  // available. Render's submission waits for the acquire semaphore at the colour output stage, and
  // this dependency ties the layout change to the same stage; without it the change could happen
  // too early.
  VkSubpassDependency dep{};
  dep.srcSubpass = VK_SUBPASS_EXTERNAL;
  dep.dstSubpass = 0;
  dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  auto rp = make<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
  rp.attachmentCount = 1;
  rp.pAttachments = &color;
  rp.subpassCount = 1;
  rp.pSubpasses = &sub;
  rp.dependencyCount = 1;
  rp.pDependencies = &dep;
  return vkCreateRenderPass(device, &rp, nullptr, pass);

}

// Copes with a pipeline that was only partly made, as each handle is checked. The device must
// still exist and must have finished all work that uses these objects, so owners drop their
// WarmDraw first.
UiPipeline::~UiPipeline() {
  if (!device) return;
  if (pipeline) vkDestroyPipeline(device, pipeline, nullptr);
  if (layout) vkDestroyPipelineLayout(device, layout, nullptr);
  if (set_layout) vkDestroyDescriptorSetLayout(device, set_layout, nullptr);
  if (linear) vkDestroySampler(device, linear, nullptr);
  if (nearest) vkDestroySampler(device, nearest, nullptr);
  if (render_pass) vkDestroyRenderPass(device, render_pass, nullptr);
}

// Fills `out` step by step and returns an empty string on success. On failure `out` keeps what was
// made so far and its destructor releases it, so there is no cleanup here except for the shader
// modules, which `out` does not hold.
std::string make_ui_pipeline(VkDevice device, VkFormat format, UiPipeline& out) {
  VkResult r;
  out.device = device;
  out.format = format;
  if ((r = make_render_pass(device, format, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, &out.render_pass)) != VK_SUCCESS)
    return failed("render pass", r);
  auto si = make<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
  si.magFilter = VK_FILTER_LINEAR;
  si.minFilter = VK_FILTER_LINEAR;
  si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  // High enough to put no limit on the mip level. The textures created in this renderer have a
  // single level, so for them it changes nothing.
  si.maxLod = 1000;
  si.maxAnisotropy = 1.0f;
  if ((r = vkCreateSampler(out.device, &si, nullptr, &out.linear)) != VK_SUCCESS) return failed("sampler", r);
  si.magFilter = si.minFilter = VK_FILTER_NEAREST;
  si.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
  si.maxLod = 0;
  if ((r = vkCreateSampler(out.device, &si, nullptr, &out.nearest)) != VK_SUCCESS) return failed("sampler", r);

  VkDescriptorSetLayoutBinding binding{};
  binding.binding = 0;
  binding.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  binding.descriptorCount = 1;
  binding.stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
  // Each texture's set names its own sampler (linear or nearest).
  binding.pImmutableSamplers = nullptr;
  auto dl = make<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
  dl.bindingCount = 1;
  dl.pBindings = &binding;
  if ((r = vkCreateDescriptorSetLayout(out.device, &dl, nullptr, &out.set_layout)) != VK_SUCCESS) return failed("descriptor layout", r);

  // The range must cover the whole PushBlock and name the vertex stage, since the
  // vkCmdPushConstants calls push exactly that with this layout.
  VkPushConstantRange pc{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(PushBlock)};
  auto pl = make<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
  pl.setLayoutCount = 1;
  pl.pSetLayouts = &out.set_layout;
  pl.pushConstantRangeCount = 1;
  pl.pPushConstantRanges = &pc;
  if ((r = vkCreatePipelineLayout(out.device, &pl, nullptr, &out.layout)) != VK_SUCCESS) return failed("pipeline layout", r);

  // Starts out as null handles so that the failure path can tell whether the first module exists:
  // if the second one fails, the first is destroyed before returning.
  VkShaderModule modules[2] = {};
  const std::pair<const uint32_t*, size_t> code[2] = {{VERT_SPV, sizeof VERT_SPV}, {FRAG_SPV, sizeof FRAG_SPV}};
  for (int i = 0; i < 2; ++i) {
    auto mi = make<VkShaderModuleCreateInfo>(VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO);
    mi.codeSize = code[i].second;
    mi.pCode = code[i].first;
    if ((r = vkCreateShaderModule(out.device, &mi, nullptr, &modules[i])) != VK_SUCCESS) {
      if (modules[0]) vkDestroyShaderModule(out.device, modules[0], nullptr);
      return failed("shader module", r);
    }
  }
  VkPipelineShaderStageCreateInfo stages[2] = {make<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO),
                                               make<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO)};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = modules[0];
  stages[0].pName = "main";
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = modules[1];
  stages[1].pName = "main";
  VkVertexInputBindingDescription vb{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
  // The offsets come from ImDrawVert itself, so a changed field order is followed. The colour is
  // stored as four bytes and reaches the shader as values from 0 to 1, so 255 becomes 1.0.
  VkVertexInputAttributeDescription va[3] = {
      {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<uint32_t>(offsetof(ImDrawVert, pos))},
      {1, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<uint32_t>(offsetof(ImDrawVert, uv))},
      {2, 0, VK_FORMAT_R8G8B8A8_UNORM, static_cast<uint32_t>(offsetof(ImDrawVert, col))}};
  auto vi = make<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
  vi.vertexBindingDescriptionCount = 1;
  vi.pVertexBindingDescriptions = &vb;
  vi.vertexAttributeDescriptionCount = 3;
  vi.pVertexAttributeDescriptions = va;
  auto ia = make<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
  ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  auto vp = make<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
  vp.viewportCount = 1;
  vp.scissorCount = 1;
  auto rs = make<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  // Triangles are drawn whichever way they wind, so nothing vanishes because of its vertex order;
  // frontFace then has no influence.
  rs.cullMode = VK_CULL_MODE_NONE;
  rs.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  rs.lineWidth = 1.0f;
  auto ms = make<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
  ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  // Ordinary blending for colours not multiplied by their alpha. A source of 1.0 with alpha 0.25
  // over 0.2 gives 0.25 * 1.0 + 0.75 * 0.2 = 0.4. Alpha adds up separately: 0.5 over 0.5 gives 0.5
  // + 0.5 * 0.5 = 0.75.
  VkPipelineColorBlendAttachmentState ba{};
  ba.blendEnable = VK_TRUE;
  ba.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
  ba.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  ba.colorBlendOp = VK_BLEND_OP_ADD;
  ba.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  ba.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  ba.alphaBlendOp = VK_BLEND_OP_ADD;
  ba.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  auto cb = make<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
  cb.attachmentCount = 1;
  cb.pAttachments = &ba;
  // Left at zero, which turns the depth and stencil tests off; draws are layered purely by their
  // order.
  auto ds = make<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
  // With viewport and scissor set while recording, the pipeline outlives window resizes. In return
  // every command buffer must set both before its first draw.
  VkDynamicState dyn[2] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  auto dy = make<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
  dy.dynamicStateCount = 2;
  dy.pDynamicStates = dyn;
  auto gp = make<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
  gp.stageCount = 2;
  gp.pStages = stages;
  gp.pVertexInputState = &vi;
  gp.pInputAssemblyState = &ia;
  gp.pViewportState = &vp;
  gp.pRasterizationState = &rs;
  gp.pMultisampleState = &ms;
  gp.pDepthStencilState = &ds;
  gp.pColorBlendState = &cb;
  gp.pDynamicState = &dy;
  gp.layout = out.layout;
  gp.renderPass = out.render_pass;
  r = vkCreateGraphicsPipelines(out.device, VK_NULL_HANDLE, 1, &gp, nullptr, &out.pipeline);
  // The modules are needed only while the pipeline is being created, so they go here whether or
  // not that worked; the result is checked afterwards.
  vkDestroyShaderModule(out.device, modules[0], nullptr);
  vkDestroyShaderModule(out.device, modules[1], nullptr);
  if (r != VK_SUCCESS) return failed("pipeline", r);

  return {};
}

// A draw of the interface's pipeline into an image of its own, made ahead of the frames that need its code: a
// software device compiles a pipeline's code at its first draw with each kind of texture, on its queue's thread,
// which would otherwise hold up the first frame, and the first to show a photo. What it used is released once the
// device is done with it.
struct WarmDraw {
  VkDevice device = VK_NULL_HANDLE;
  // Filled in the order texture, then target, so index 0 is the sampled image and index 1 the one
  // drawn into. The same holds for `views`.
  std::vector<VkImage> images;
  std::vector<VkDeviceMemory> memory;
  std::vector<VkImageView> views;
  VkRenderPass pass = VK_NULL_HANDLE;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDescriptorPool sets = VK_NULL_HANDLE;
  VkCommandPool commands = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  // Set only after the queue has accepted the work. The fence is created unsignalled, so waiting
  // on it without a submission would last forever.
  bool submitted = false;

  WarmDraw() = default;
  WarmDraw(const WarmDraw&) = delete;
  WarmDraw& operator=(const WarmDraw&) = delete;
  // Asks without blocking. An error such as a lost device counts as done too, so that the owner
  // does not hold on to the draw for good; a draw that was never submitted has nothing to wait
  // for.
  bool done() const { return !submitted || vkGetFenceStatus(device, fence) != VK_NOT_READY; }
  // Waits for the device first, then releases users before what they use: the framebuffer before
  // its view, views before images, images before their memory. The command buffer and the
  // descriptor set go with their pools. It reaches the end from any half-built state, which is
  // what warm_ui_pipeline relies on when it returns early.
  ~WarmDraw() {
    if (submitted) vkWaitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
    if (fence) vkDestroyFence(device, fence, nullptr);
    if (commands) vkDestroyCommandPool(device, commands, nullptr);
    if (sets) vkDestroyDescriptorPool(device, sets, nullptr);
    if (framebuffer) vkDestroyFramebuffer(device, framebuffer, nullptr);
    if (pass) vkDestroyRenderPass(device, pass, nullptr);
    if (buffer) vkDestroyBuffer(device, buffer, nullptr);
    for (VkImageView v : views) vkDestroyImageView(device, v, nullptr);
    for (VkImage i : images) vkDestroyImage(device, i, nullptr);
    for (VkDeviceMemory m : memory) vkFreeMemory(device, m, nullptr);
  }
};

// Draws with the pipeline an RGBA8 texture of the given size sampled with blending, into a target of the
// pipeline's format: the code compiled for it serves every texture whose sides are powers of two alike (the font
// atlas of the first frame) or not alike (pictures). Null when anything fails: the frame that first draws such a
// texture then compiles the code itself, as it would have anyway.
std::unique_ptr<WarmDraw> warm_ui_pipeline(const VulkanDevice& dev, const UiPipeline& ui, uint32_t texture_width,
                                           uint32_t texture_height) {
  constexpr uint32_t SIDE = 64;
  // Each object is stored in `w` as soon as it exists, so a plain `return nullptr` at any later
  // step releases everything made up to there.
  auto w = std::make_unique<WarmDraw>();
  w->device = dev.device;
  const VkDevice d = dev.device;
  // Allocates memory and hands its ownership to `w`; binding it is left to the caller. When no
  // allowed type has the wanted flags, any allowed type will do, as when an adapter has no
  // device-local type for an image. A null handle means failure.
  auto bound_memory = [&](VkMemoryRequirements req, VkMemoryPropertyFlags flags) -> VkDeviceMemory {
    auto type = find_memory_type(dev.adapter, req.memoryTypeBits, flags);
    if (!type) type = find_memory_type(dev.adapter, req.memoryTypeBits, 0);
    if (!type) return VK_NULL_HANDLE;
    auto ai = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    ai.allocationSize = req.size;
    ai.memoryTypeIndex = *type;
    VkDeviceMemory m = VK_NULL_HANDLE;
    if (vkAllocateMemory(d, &ai, nullptr, &m) != VK_SUCCESS) return VK_NULL_HANDLE;
    w->memory.push_back(m);
    return m;
  };
  // The texture, then the target.
  const VkFormat formats[2] = {VK_FORMAT_R8G8B8A8_UNORM, ui.format};
  // The texture is a transfer destination because it is filled by a clear command instead of an
  // upload, so no staging buffer is needed.
  const VkImageUsageFlags usages[2] = {VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT,
                                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT};
  for (int i = 0; i < 2; ++i) {
    auto ii = make<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = formats[i];
    ii.extent = i == 0 ? VkExtent3D{texture_width, texture_height, 1} : VkExtent3D{SIDE, SIDE, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = usages[i];
    ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    if (vkCreateImage(d, &ii, nullptr, &image) != VK_SUCCESS) return nullptr;
    w->images.push_back(image);
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(d, image, &req);
    VkDeviceMemory m = bound_memory(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    if (!m || vkBindImageMemory(d, image, m, 0) != VK_SUCCESS) return nullptr;
    auto iv = make<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    iv.image = image;
    iv.viewType = VK_IMAGE_VIEW_TYPE_2D;
    iv.format = formats[i];
    iv.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    if (vkCreateImageView(d, &iv, nullptr, &view) != VK_SUCCESS) return nullptr;
    w->views.push_back(view);
  }
  // A pass of the same format is compatible with the pipeline; this one leaves its image for nobody.
  if (make_render_pass(d, ui.format, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, &w->pass) != VK_SUCCESS) return nullptr;
  auto fb = make<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
  fb.renderPass = w->pass;
  fb.attachmentCount = 1;
  // The second view is the target; the first belongs to the sampled texture.
  fb.pAttachments = &w->views[1];
  fb.width = SIDE;
  fb.height = SIDE;
  fb.layers = 1;
  if (vkCreateFramebuffer(d, &fb, nullptr, &w->framebuffer) != VK_SUCCESS) return nullptr;

  // One quad over the target, vertices then indices.
  constexpr VkDeviceSize INDEX_AT = 256;
  // One buffer serves both uses. With ImGui's usual 20-byte vertex the quad takes 80 bytes, well
  // below the indices at 256, and their 12 bytes end at 268, inside the 512.
  auto bi = make<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  bi.size = 512;
  bi.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  if (vkCreateBuffer(d, &bi, nullptr, &w->buffer) != VK_SUCCESS) return nullptr;
  VkMemoryRequirements breq;
  vkGetBufferMemoryRequirements(d, w->buffer, &breq);
  VkDeviceMemory bm =
      bound_memory(breq, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  void* mapped = nullptr;
  if (!bm || vkBindBufferMemory(d, w->buffer, bm, 0) != VK_SUCCESS ||
      vkMapMemory(d, bm, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS)
    return nullptr;
  const float s = static_cast<float>(SIDE);
  // Positions are in target pixels from 0 to 64 and the texture coordinates span the whole
  // texture. The order goes around the square, so indices 0, 1, 2 and 0, 2, 3 give two triangles
  // that share the diagonal.
  const ImDrawVert quad[4] = {{ImVec2(0, 0), ImVec2(0, 0), 0xFFFFFFFFu},
                              {ImVec2(s, 0), ImVec2(1, 0), 0x80FFFFFFu},
                              {ImVec2(s, s), ImVec2(1, 1), 0xFFFFFFFFu},
                              {ImVec2(0, s), ImVec2(0, 1), 0x80FFFFFFu}};
  const ImDrawIdx indices[6] = {0, 1, 2, 0, 2, 3};
  std::memcpy(mapped, quad, sizeof quad);
  std::memcpy(static_cast<char*>(mapped) + INDEX_AT, indices, sizeof indices);
  // No flush is needed: the memory was asked for as host-coherent, and a queue submission makes
  // earlier host writes visible to the device.
  vkUnmapMemory(d, bm);

  VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
  auto dp = make<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  dp.maxSets = 1;
  dp.poolSizeCount = 1;
  dp.pPoolSizes = &ps;
  if (vkCreateDescriptorPool(d, &dp, nullptr, &w->sets) != VK_SUCCESS) return nullptr;
  auto da = make<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  da.descriptorPool = w->sets;
  da.descriptorSetCount = 1;
  da.pSetLayouts = &ui.set_layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  if (vkAllocateDescriptorSets(d, &da, &set) != VK_SUCCESS) return nullptr;
  // Names the layout the texture will have when the draw samples it, not the one it has now; the
  // second barrier below brings it there.
  VkDescriptorImageInfo di{ui.linear, w->views[0], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  auto ws = make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  ws.dstSet = set;
  ws.descriptorCount = 1;
  ws.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  ws.pImageInfo = &di;
  vkUpdateDescriptorSets(d, 1, &ws, 0, nullptr);

  auto cp = make<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  cp.queueFamilyIndex = dev.queue_family;
  cp.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  if (vkCreateCommandPool(d, &cp, nullptr, &w->commands) != VK_SUCCESS) return nullptr;
  auto ca = make<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  ca.commandPool = w->commands;
  ca.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ca.commandBufferCount = 1;
  VkCommandBuffer cmd = VK_NULL_HANDLE;
  if (vkAllocateCommandBuffers(d, &ca, &cmd) != VK_SUCCESS) return nullptr;
  auto fi = make<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
  if (vkCreateFence(d, &fi, nullptr, &w->fence) != VK_SUCCESS) return nullptr;

  auto begin = make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd, &begin);
  // The first of two layout changes of the texture. A new image has no contents worth keeping, so
  // it starts from the undefined layout with nothing to wait for.
  auto barrier = make<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.image = w->images[0];
  barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &barrier);
  VkClearColorValue grey{};
  grey.float32[0] = grey.float32[1] = grey.float32[2] = grey.float32[3] = 0.5f;
  vkCmdClearColorImage(cmd, w->images[0], VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &grey, 1, &barrier.subresourceRange);
  // The same barrier structure is reused for the second change: the clear's write has to be
  // finished and visible before the fragment shader reads the texel.
  barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &barrier);
  VkClearValue clear{};
  auto rb = make<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
  rb.renderPass = w->pass;
  rb.framebuffer = w->framebuffer;
  rb.renderArea.extent = {SIDE, SIDE};
  rb.clearValueCount = 1;
  rb.pClearValues = &clear;
  vkCmdBeginRenderPass(cmd, &rb, VK_SUBPASS_CONTENTS_INLINE);
  vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, ui.pipeline);
  VkDeviceSize zero = 0;
  vkCmdBindVertexBuffers(cmd, 0, 1, &w->buffer, &zero);
  vkCmdBindIndexBuffer(cmd, w->buffer, INDEX_AT, VK_INDEX_TYPE_UINT16);
  VkViewport vp{0, 0, s, s, 0, 1};
  vkCmdSetViewport(cmd, 0, 1, &vp);
  VkRect2D scissor{{0, 0}, {SIDE, SIDE}};
  vkCmdSetScissor(cmd, 0, 1, &scissor);
  // Maps target pixels to clip space: 0 * 2/64 - 1 = -1 and 64 * 2/64 - 1 = 1, so the quad covers
  // the target exactly.
  PushBlock pb{{2.0f / s, 2.0f / s}, {-1.0f, -1.0f}};
  vkCmdPushConstants(cmd, ui.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof pb, &pb);
  vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, ui.layout, 0, 1, &set, 0, nullptr);
  vkCmdDrawIndexed(cmd, 6, 1, 0, 0, 0);
  vkCmdEndRenderPass(cmd);
  if (vkEndCommandBuffer(cmd) != VK_SUCCESS) return nullptr;
  auto si = make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cmd;
  // The lock is taken only for the submission, not for the recording, so other users of the queue
  // are held up briefly. Nothing waits for the result here; the caller polls done() or lets the
  // destructor wait.
  std::lock_guard<std::mutex> g(*dev.queue_lock);
  if (vkQueueSubmit(dev.queue, 1, &si, w->fence) != VK_SUCCESS) return nullptr;
  w->submitted = true;
  return w;
}


// Owns the surface from construction on, along with every Vulkan object it makes, while the device
// is shared. A failed init leaves a half-built renderer whose destructor cleans up, so the caller
// only has to drop it. textures_ and live_ hold the same pointers and must be changed together.
class VulkanRenderer final : public UiRenderer {
 public:
  VulkanRenderer(GLFWwindow* window, std::shared_ptr<VulkanDevice> dev, VkSurfaceKHR surface)
      : window_(window), dev_(std::move(dev)), surface_(surface) {}
  ~VulkanRenderer() override;

  // Takes the pipeline made ahead, and the draw that warmed it, when made for the window's format.
  std::string init(std::unique_ptr<UiPipeline> ready = nullptr, std::unique_ptr<WarmDraw> warm = nullptr);
  const char* name() const override { return "vulkan"; }
  bool upload_fonts() override;
  void new_frame() override {}
  bool render(ImDrawData* draw_data, const float clear_rgba[4]) override;
  ImTextureID create_texture(int width, int height, const uint8_t* rgba,
                             TextureFilter filter = TextureFilter::Linear) override;
  void update_texture(ImTextureID texture, int x, int y, int width, int height, const uint8_t* rgba) override;
  ImTextureID create_texture_written(int width, int height, const TextureWriter& writer,
                                     TextureFilter filter = TextureFilter::Linear) override;
  void update_texture_written(ImTextureID texture, int width, int height, const TextureWriter& writer) override;
  void destroy_texture(ImTextureID texture) override;
  ImTextureID register_native(const NativeImage& image) override;
  bool update_native(ImTextureID texture, const NativeImage& image) override;
  std::shared_ptr<VulkanDevice> device() const override { return dev_; }

 private:
  VkDevice vk() const { return dev_->device; }
  std::optional<uint32_t> memory_type(uint32_t bits, VkMemoryPropertyFlags flags) const;
  bool make_buffer(Buffer& b, VkDeviceSize size, VkBufferUsageFlags usage);
  void free_buffer(Buffer& b);
  std::string create_swapchain();
  void destroy_swapchain();
  bool recreate_swapchain();
  void wait_frames();
  bool upload(Texture& t, int x, int y, int width, int height, const TextureWriter& writer, bool first);
  bool finish_upload();
  void reclaim_uploads();
  void record(Frame& f, uint32_t image, ImDrawData* dd, const float clear[4]);
  void write_set(Texture& t, VkImageLayout layout);
  void free_texture(Texture* t);

  GLFWwindow* window_;
  std::shared_ptr<VulkanDevice> dev_;
  VkSurfaceKHR surface_;
  VkSurfaceFormatKHR format_{};
  // Declared ahead of the two warming draws because members are destroyed in reverse order and
  // those draws use this pipeline. The destructor resets them in that order explicitly as well.
  std::unique_ptr<UiPipeline> ui_;
  // The draw that warmed the pipeline ahead of the first frame, until the device is done with it.
  std::unique_ptr<WarmDraw> warm_;
  // The one for pictures, drawn after the first frame.
  std::unique_ptr<WarmDraw> late_warm_;
  // Set once the warming for pictures has been tried, so that a failed attempt is not repeated on
  // each frame.
  bool late_warm_started_ = false;
  VkDescriptorPool descriptor_pool_ = VK_NULL_HANDLE;
  VkCommandPool upload_pool_ = VK_NULL_HANDLE;
  // A staging buffer and the copy that reads it (while `cmd` is set). The first is kept from call to call: a
  // fresh one costs its allocation and the first touch of every page. A copy is left to run; the next upload
  // into the same buffer, or a texture's destruction, waits. While the first's copy still runs, a small upload
  // takes a slot of its own instead: a copy waits on the queue behind all the work queued before it (on a
  // software device, compiles of seconds at start), and the interface must not. Such slots go once done.
  struct Upload {
    Buffer staging;
    VkFence fence = VK_NULL_HANDLE;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
  };
  // Slot 0 is made by init and stays until the renderer goes; later slots come and go. Adding or
  // erasing an element may move the others, so a reference to a slot must not be held across
  // either.
  std::vector<Upload> uploads_;

  VkSwapchainKHR swapchain_ = VK_NULL_HANDLE;
  VkExtent2D extent_{};
  // These four lists run in parallel, indexed by the image number that vkAcquireNextImageKHR
  // returns. The images belong to the swapchain; the views, framebuffers and semaphores belong to
  // the renderer.
  std::vector<VkImage> images_;
  std::vector<VkImageView> views_;
  std::vector<VkFramebuffer> framebuffers_;
  // Tied to the image and not to the frame slot, because a frame's fence says nothing about when
  // the present has finished waiting on its semaphore. Once the same image is acquired again, that
  // wait is over.
  std::vector<VkSemaphore> rendered_;  // one per swapchain image
  // Raised when an acquire or a present reports that the swapchain no longer fits the surface
  // well; the next render then makes a new one. Cleared only when create_swapchain completes one.
  bool stale_swapchain_ = false;

  std::array<Frame, FRAMES> frames_{};
  uint32_t frame_index_ = 0;
  // The owning list. live_ holds the same pointers for a quick check of ids during drawing, which
  // compares addresses only and so never reads through an id that was destroyed.
  std::vector<Texture*> textures_;
  std::unordered_set<const Texture*> live_;
  // Points to one of the entries of textures_ and owns nothing itself; upload_fonts destroys it
  // through destroy_texture before replacing it.
  Texture* font_ = nullptr;
  size_t natives_ = 0;  // live registrations of images written by other work on the queue
};

std::optional<uint32_t> VulkanRenderer::memory_type(uint32_t bits, VkMemoryPropertyFlags flags) const {
  return find_memory_type(dev_->adapter, bits, flags);
}

// Replaces whatever `b` held with a new mapped buffer; the old contents are not carried over. The
// device must be done with the old buffer, since it is freed at once. On failure `b` is left empty
// with size 0, so the next caller that compares sizes tries again.
bool VulkanRenderer::make_buffer(Buffer& b, VkDeviceSize size, VkBufferUsageFlags usage) {
  free_buffer(b);
  auto bi = make<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
  bi.size = size;
  bi.usage = usage;
  bi.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (vkCreateBuffer(vk(), &bi, nullptr, &b.buffer) != VK_SUCCESS) return false;
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(vk(), b.buffer, &req);
  auto type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  // A software device's memory is the process's own, touched page by page when first written: 4 KiB page faults,
  // costly on a virtual machine, made the font atlas's 2 MB upload take 7 to 15 ms before the first frame. A
  // buffer of a megabyte or more is placed on huge-page boundaries inside a slightly larger allocation and advised
  // as huge pages: one fault per 2 MiB.
  constexpr VkDeviceSize HUGE = VkDeviceSize{2} << 20;
  const bool on_huge_pages = dev_->adapter_info.type == VK_PHYSICAL_DEVICE_TYPE_CPU && req.size >= HUGE / 2;
  // Rounds up to whole huge pages, and one more is added to the allocation so that an aligned
  // start fits wherever the mapping begins. A request of 3 MiB gives whole = 4 MiB and an
  // allocation of 6 MiB; skipping less than 2 MiB at the front still leaves 4 MiB.
  const VkDeviceSize whole = (req.size + HUGE - 1) / HUGE * HUGE;
  auto ai = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  ai.allocationSize = on_huge_pages ? whole + HUGE : req.size;
  ai.memoryTypeIndex = type.value_or(0);
  // The type index 0 filled in above for a missing type is never used, because this test stops
  // before the allocation in that case.
  if (!type || vkAllocateMemory(vk(), &ai, nullptr, &b.memory) != VK_SUCCESS) {
    free_buffer(b);
    return false;
  }
  void* base = nullptr;
  if (vkMapMemory(vk(), b.memory, 0, VK_WHOLE_SIZE, 0, &base) != VK_SUCCESS) {
    free_buffer(b);
    return false;
  }
  VkDeviceSize offset = 0;
  if (on_huge_pages) {
    // Rounds the mapped address up to the next 2 MiB boundary, which works with a mask because
    // HUGE is a power of two. A base of 0x7f0000101000 becomes 0x7f0000200000, so the buffer
    // starts 0xFF000 bytes into the memory.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(base) + HUGE - 1) & ~uintptr_t(HUGE - 1);
    // An offset the buffer may not start at keeps the allocation's start (and its small pages).
    if ((at - reinterpret_cast<uintptr_t>(base)) % req.alignment == 0) {
      offset = at - reinterpret_cast<uintptr_t>(base);
      ::madvise(reinterpret_cast<void*>(at), whole, MADV_HUGEPAGE);
    }
  }
  // Binding comes after mapping, unlike the usual order, because the offset depends on the address
  // that the mapping returned.
  if (vkBindBufferMemory(vk(), b.buffer, b.memory, offset) != VK_SUCCESS) {
    free_buffer(b);
    return false;
  }
  b.mapped = static_cast<char*>(base) + offset;
  b.size = size;
  return true;
}

// Releases at once, so the device must have finished with the buffer. The handles are reset to
// null, which makes a second call on the same buffer do nothing.
void VulkanRenderer::free_buffer(Buffer& b) {
  if (b.mapped) vkUnmapMemory(vk(), b.memory);
  if (b.buffer) vkDestroyBuffer(vk(), b.buffer, nullptr);
  if (b.memory) vkFreeMemory(vk(), b.memory, nullptr);
  b = Buffer{};
}

// Sets up what drawing needs, in the order of its dependencies: the surface format decides the
// pipeline, and the pipeline's render pass is needed for the swapchain's framebuffers, so
// create_swapchain comes last. Returns an empty string on success; after an error the destructor
// releases what was already made.
std::string VulkanRenderer::init(std::unique_ptr<UiPipeline> ready, std::unique_ptr<WarmDraw> warm) {
  VkResult r;
  ui_ = std::move(ready);
  warm_ = std::move(warm);
  uint32_t n = 0;
  vkGetPhysicalDeviceSurfaceFormatsKHR(dev_->adapter, surface_, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(n);
  vkGetPhysicalDeviceSurfaceFormatsKHR(dev_->adapter, surface_, &n, formats.data());
  if (formats.empty()) return "the surface offers no formats";
  format_ = choose_surface_format(formats);

  // A render pass works only with framebuffers of its own format, so a pipeline made for BGRA
  // cannot serve a window that turned out to be RGBA.
  if (!ui_ || ui_->format != format_.format) {
    // Made ahead for another format: the draw that used it ends before it goes.
    warm_.reset();
    late_warm_.reset();
    ui_ = std::make_unique<UiPipeline>();
    if (std::string e = make_ui_pipeline(vk(), format_.format, *ui_); !e.empty()) return e;
  }

  VkDescriptorPoolSize ps{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, MAX_TEXTURES};
  auto dp = make<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
  // Needed because destroy_texture gives back single sets; without this flag a pool can only be
  // reset or destroyed as a whole.
  dp.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
  dp.maxSets = MAX_TEXTURES;
  dp.poolSizeCount = 1;
  dp.pPoolSizes = &ps;
  if ((r = vkCreateDescriptorPool(vk(), &dp, nullptr, &descriptor_pool_)) != VK_SUCCESS) return failed("descriptor pool", r);

  auto cp = make<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
  cp.queueFamilyIndex = dev_->queue_family;
  // These pools do not allow resetting single command buffers. Frames therefore reset their whole
  // pool before recording, and uploads free their command buffer and allocate a new one.
  cp.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  if ((r = vkCreateCommandPool(vk(), &cp, nullptr, &upload_pool_)) != VK_SUCCESS) return failed("command pool", r);
  auto fi = make<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
  // The slot that is kept. Its fence may start unsignalled because nobody looks at it until `cmd`
  // is set. upload refuses to work while this slot is missing.
  uploads_.emplace_back();
  if ((r = vkCreateFence(vk(), &fi, nullptr, &uploads_[0].fence)) != VK_SUCCESS) return failed("fence", r);
  for (Frame& f : frames_) {
    if ((r = vkCreateCommandPool(vk(), &cp, nullptr, &f.pool)) != VK_SUCCESS) return failed("command pool", r);
    auto ca = make<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    ca.commandPool = f.pool;
    ca.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ca.commandBufferCount = 1;
    if ((r = vkAllocateCommandBuffers(vk(), &ca, &f.cmd)) != VK_SUCCESS) return failed("command buffer", r);
    auto sf = make<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    // Created signalled, so that the first wait on each slot, in render or in wait_frames, returns
    // at once although nothing was submitted yet.
    sf.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if ((r = vkCreateFence(vk(), &sf, nullptr, &f.fence)) != VK_SUCCESS) return failed("fence", r);
    auto sem = make<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    if ((r = vkCreateSemaphore(vk(), &sem, nullptr, &f.acquired)) != VK_SUCCESS) return failed("semaphore", r);
  }
  if (std::string e = create_swapchain(); !e.empty()) return e;

  ImGuiIO& io = ImGui::GetIO();
  io.BackendRendererName = "kestrava-vulkan";
  // Tells ImGui that it may set a vertex offset on draw commands, which record adds to each draw.
  // That is how a list can exceed the reach of 16-bit indices.
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  return {};
}

// Expects the previous swapchain to have been destroyed, as the lists are appended to. An empty
// string does not prove there is a swapchain: with a zero extent it returns early and leaves
// swapchain_ null, which callers check. If a step fails halfway, the objects already in the lists
// are released by destroy_swapchain.
std::string VulkanRenderer::create_swapchain() {
  VkSurfaceCapabilitiesKHR caps;
  VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(dev_->adapter, surface_, &caps);
  if (r != VK_SUCCESS) return failed("surface capabilities", r);
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(window_, &fw, &fh);
  VkExtent2D extent = caps.currentExtent;
  // This special value means that the surface takes its size from the swapchain, as on Wayland.
  // The framebuffer size is then used, limited to the allowed range: a width of 0 with a minimum
  // of 1 becomes 1.
  if (extent.width == 0xFFFFFFFFu) {
    extent.width = std::clamp(static_cast<uint32_t>(std::max(fw, 0)), caps.minImageExtent.width, caps.maxImageExtent.width);
    extent.height = std::clamp(static_cast<uint32_t>(std::max(fh, 0)), caps.minImageExtent.height, caps.maxImageExtent.height);
  }
  extent_ = extent;
  if (extent.width == 0 || extent.height == 0) return {};  // minimised: made when the window comes back
  // One more than the minimum, so that acquiring need not wait for the driver to give an image
  // back. A maximum of 0 means no limit: minimum 2 and maximum 0 give 3, while minimum 2 and
  // maximum 2 give 2.
  uint32_t count = caps.minImageCount + 1;
  if (caps.maxImageCount && count > caps.maxImageCount) count = caps.maxImageCount;
  // Opaque is preferred so that the alpha left in the image does not let the desktop show through.
  // When it is not offered, the first supported one of the others is taken, as at least one mode
  // must be.
  VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  if (!(caps.supportedCompositeAlpha & alpha)) {
    for (VkCompositeAlphaFlagBitsKHR a : {VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                          VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR})
      if (caps.supportedCompositeAlpha & a) {
        alpha = a;
        break;
      }
  }
  auto sc = make<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
  sc.surface = surface_;
  sc.minImageCount = count;
  sc.imageFormat = format_.format;
  sc.imageColorSpace = format_.colorSpace;
  sc.imageExtent = extent;
  sc.imageArrayLayers = 1;
  sc.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  sc.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  sc.preTransform = (caps.supportedTransforms & VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR) ? VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR
                                                                                        : caps.currentTransform;
  sc.compositeAlpha = alpha;
  // FIFO is always offered, and the window waits for events, not for frames. The other modes gain nothing on a
  // software device drawing to an X server without DRI3: its present there is one synchronous put of the whole
  // image over the socket, whatever the mode.
  sc.presentMode = VK_PRESENT_MODE_FIFO_KHR;
  sc.clipped = VK_TRUE;
  if ((r = vkCreateSwapchainKHR(vk(), &sc, nullptr, &swapchain_)) != VK_SUCCESS) return failed("swapchain", r);
  uint32_t n = 0;
  vkGetSwapchainImagesKHR(vk(), swapchain_, &n, nullptr);
  images_.resize(n);
  vkGetSwapchainImagesKHR(vk(), swapchain_, &n, images_.data());
  // Each object is added to its list right after it is made, so that an error return leaves
  // nothing that destroy_swapchain cannot find.
  for (VkImage img : images_) {
    auto iv = make<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    iv.image = img;
    iv.viewType = VK_IMAGE_VIEW_TYPE_2D;
    iv.format = format_.format;
    iv.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    VkImageView view;
    if ((r = vkCreateImageView(vk(), &iv, nullptr, &view)) != VK_SUCCESS) return failed("image view", r);
    views_.push_back(view);
    auto fb = make<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    fb.renderPass = ui_->render_pass;
    fb.attachmentCount = 1;
    fb.pAttachments = &view;
    fb.width = extent.width;
    fb.height = extent.height;
    fb.layers = 1;
    VkFramebuffer frame;
    if ((r = vkCreateFramebuffer(vk(), &fb, nullptr, &frame)) != VK_SUCCESS) return failed("framebuffer", r);
    framebuffers_.push_back(frame);
    auto sem = make<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    VkSemaphore s;
    if ((r = vkCreateSemaphore(vk(), &sem, nullptr, &s)) != VK_SUCCESS) return failed("semaphore", r);
    rendered_.push_back(s);
  }
  stale_swapchain_ = false;
  return {};
}

// The device must be idle. Framebuffers go before the views they refer to, and both before the
// swapchain, which takes its images with it. Clearing the lists matters as much as destroying,
// because create_swapchain appends to them.
void VulkanRenderer::destroy_swapchain() {
  for (VkFramebuffer f : framebuffers_) vkDestroyFramebuffer(vk(), f, nullptr);
  for (VkImageView v : views_) vkDestroyImageView(vk(), v, nullptr);
  for (VkSemaphore s : rendered_) vkDestroySemaphore(vk(), s, nullptr);
  framebuffers_.clear();
  views_.clear();
  rendered_.clear();
  images_.clear();
  if (swapchain_) vkDestroySwapchainKHR(vk(), swapchain_, nullptr);
  swapchain_ = VK_NULL_HANDLE;
}

// Waits for the whole queue before tearing down, because the frames' fences cover the rendering
// but not the presents, which still use the images and the semaphores. Returns true for a
// minimised window too, with swapchain_ left null; the error text is dropped.
bool VulkanRenderer::recreate_swapchain() {
  {
    std::lock_guard<std::mutex> g(*dev_->queue_lock);
    vkQueueWaitIdle(dev_->queue);
  }
  wait_frames();
  destroy_swapchain();
  return create_swapchain().empty();
}

// Covers the submissions of render only, not uploads or warming draws. A slot's fence is reset
// right before its submission, so slots not in use are still signalled and cost no wait.
void VulkanRenderer::wait_frames() {
  for (Frame& f : frames_)
    if (f.fence) vkWaitForFences(vk(), 1, &f.fence, VK_TRUE, UINT64_MAX);
}

// First everything on the queue must end, then objects go before those they depend on: warming
// draws before the pipeline, uploads before their command pool, textures and swapchain before the
// surface. The sets of the textures are not freed one by one, as destroying the descriptor pool
// takes them along.
VulkanRenderer::~VulkanRenderer() {
  if (vk()) {
    {
      std::lock_guard<std::mutex> g(*dev_->queue_lock);
      vkQueueWaitIdle(dev_->queue);
    }
    wait_frames();
    finish_upload();
    warm_.reset();
    late_warm_.reset();
    for (Upload& u : uploads_) {
      free_buffer(u.staging);
      if (u.fence) vkDestroyFence(vk(), u.fence, nullptr);
    }
    for (Texture* t : textures_) free_texture(t);
    textures_.clear();
    destroy_swapchain();
    for (Frame& f : frames_) {
      free_buffer(f.vertices);
      free_buffer(f.indices);
      if (f.fence) vkDestroyFence(vk(), f.fence, nullptr);
      if (f.acquired) vkDestroySemaphore(vk(), f.acquired, nullptr);
      if (f.pool) vkDestroyCommandPool(vk(), f.pool, nullptr);
    }
    if (upload_pool_) vkDestroyCommandPool(vk(), upload_pool_, nullptr);
    if (descriptor_pool_) vkDestroyDescriptorPool(vk(), descriptor_pool_, nullptr);
    ui_.reset();
  }
  // Outside the device check, since the surface belongs to the instance. It must follow the
  // swapchain and precede the instance, which dev_ still keeps alive here.
  if (surface_) vkDestroySurfaceKHR(dev_->instance, surface_, nullptr);
  ImGuiIO& io = ImGui::GetIO();
  io.BackendRendererName = nullptr;
  io.BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
}

// Blocks until each running copy has ended and frees its command buffer. The wait stands on the
// left of && so that it is carried out for the remaining slots even after one has failed.
bool VulkanRenderer::finish_upload() {
  bool ok = true;
  for (Upload& u : uploads_) {
    if (!u.cmd) continue;
    ok = vkWaitForFences(vk(), 1, &u.fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS && ok;
    vkFreeCommandBuffers(vk(), upload_pool_, 1, &u.cmd);
    u.cmd = VK_NULL_HANDLE;
  }
  reclaim_uploads();
  return ok;
}

// Tidies up without blocking: slots whose copy has ended lose their command buffer, and those
// beyond the first are removed with their staging memory and fence. A slot whose upload failed
// before submission has no `cmd` and is removed in the same way.
void VulkanRenderer::reclaim_uploads() {
  // Runs from the last slot to the first, so that erasing one does not shift those still to be
  // visited. The test comes before the decrement: with three slots, i takes 2, 1 and 0.
  for (size_t i = uploads_.size(); i-- > 0;) {
    Upload& u = uploads_[i];
    if (u.cmd && vkGetFenceStatus(vk(), u.fence) == VK_SUCCESS) {
      vkFreeCommandBuffers(vk(), upload_pool_, 1, &u.cmd);
      u.cmd = VK_NULL_HANDLE;
    }
    if (i == 0 || u.cmd) continue;
    free_buffer(u.staging);
    vkDestroyFence(vk(), u.fence, nullptr);
    uploads_.erase(uploads_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

// Fills staging memory through the writer, then queues a copy into the given rectangle. The writer
// runs before this returns, so the caller's pixels may go right after. `first` must be true just
// for an image never written, as it discards the contents. Callers check that the rectangle lies
// inside the texture. A result of true means queued, not finished.
bool VulkanRenderer::upload(Texture& t, int x, int y, int width, int height, const TextureWriter& writer,
                            bool first) {
  // Icons, thumbnails and the font atlas take slots of their own; larger uploads wait as they always did.
  constexpr VkDeviceSize SMALL_UPLOAD = VkDeviceSize(16) << 20;
  constexpr size_t MAX_UPLOADS = 8;
  // Widened before multiplying, since int arithmetic would overflow on large sizes. Four bytes per
  // pixel: 2048 x 2048 gives exactly 16 MiB, which still counts as small.
  const VkDeviceSize bytes = static_cast<VkDeviceSize>(width) * static_cast<VkDeviceSize>(height) * 4;
  if (uploads_.empty()) return false;
  reclaim_uploads();
  size_t slot = 0;
  if (uploads_[0].cmd) {
    VkFence fence = VK_NULL_HANDLE;
    auto fi = make<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    if (bytes <= SMALL_UPLOAD && uploads_.size() < MAX_UPLOADS && vkCreateFence(vk(), &fi, nullptr, &fence) == VK_SUCCESS) {
      uploads_.push_back(Upload{Buffer{}, fence, VK_NULL_HANDLE});
      slot = uploads_.size() - 1;
    } else {
      // The last copy still reads the kept staging buffer.
      vkWaitForFences(vk(), 1, &uploads_[0].fence, VK_TRUE, UINT64_MAX);
      vkFreeCommandBuffers(vk(), upload_pool_, 1, &uploads_[0].cmd);
      uploads_[0].cmd = VK_NULL_HANDLE;
    }
  }
  // Taken only now, because adding a slot above may have moved the vector's elements. From here on
  // the slot has no copy running, so its staging buffer may be overwritten or replaced by a larger
  // one.
  Upload& u = uploads_[slot];
  if (u.staging.size < bytes && !make_buffer(u.staging, bytes, VK_BUFFER_USAGE_TRANSFER_SRC_BIT)) return false;
  writer.write(writer.context, static_cast<uint8_t*>(u.staging.mapped));
  auto ca = make<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
  ca.commandPool = upload_pool_;
  ca.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ca.commandBufferCount = 1;
  VkCommandBuffer cmd;
  if (vkAllocateCommandBuffers(vk(), &ca, &cmd) != VK_SUCCESS) return false;
  auto bi = make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd, &bi);
  // After the reads of the frames submitted before (the queue keeps their order), and before those after.
  auto to_dst = make<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
  // A later update starts from the shader-read layout, which keeps the pixels outside the
  // rectangle; the undefined layout would allow them to be lost.
  to_dst.oldLayout = first ? VK_IMAGE_LAYOUT_UNDEFINED : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  to_dst.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  to_dst.srcAccessMask = first ? 0 : VK_ACCESS_SHADER_READ_BIT;
  to_dst.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_dst.srcQueueFamilyIndex = to_dst.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_dst.image = t.image;
  to_dst.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cmd, first ? VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT : VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                       VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &to_dst);
  // The row length and image height stay 0, which means rows packed without gaps, just as the
  // writer delivers them.
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageOffset = {x, y, 0};
  region.imageExtent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  vkCmdCopyBufferToImage(cmd, u.staging.buffer, t.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  VkImageMemoryBarrier to_read = to_dst;
  to_read.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  to_read.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  to_read.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_read.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &to_read);
  vkEndCommandBuffer(cmd);
  auto si = make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cmd;
  // Reset only here, when the fence is known to belong to no running work and the submission is
  // about to follow.
  vkResetFences(vk(), 1, &u.fence);
  VkResult r;
  {
    std::lock_guard<std::mutex> g(*dev_->queue_lock);
    r = vkQueueSubmit(dev_->queue, 1, &si, u.fence);
  }
  if (r != VK_SUCCESS) {
    vkFreeCommandBuffers(vk(), upload_pool_, 1, &cmd);
    return false;
  }
  // Marks the slot as busy. It is set only after a successful submission, so that nobody waits for
  // a fence that will never signal.
  u.cmd = cmd;
  // The copy runs on while the frame is drawn: the queue keeps it before the frames that sample the texture, and
  // its barriers order it after the copies into the same texture queued before it.
  return true;
}

// Rows already made, copied into the staging memory.
struct RowsCopy {
  // Borrowed from the caller of create_texture or update_texture. This holds because upload calls
  // the writer before it returns and does not keep it.
  const uint8_t* rgba;
  size_t bytes;
  static void write(void* context, uint8_t* to) {
    const auto* c = static_cast<const RowsCopy*>(context);
    std::memcpy(to, c->rgba, c->bytes);
  }
};

ImTextureID VulkanRenderer::create_texture(int width, int height, const uint8_t* rgba, TextureFilter filter) {
  // Negative sizes are raised to 0 before the conversion, as -1 would turn into a huge size_t.
  // create_texture_written then rejects them.
  RowsCopy c{rgba, size_t(std::max(width, 0)) * size_t(std::max(height, 0)) * 4};
  return create_texture_written(width, height, TextureWriter{RowsCopy::write, &c}, filter);
}

// Builds image, memory, view and descriptor set, then queues the first upload. The texture enters
// textures_ and live_ only after all of that worked, so a failure releases everything locally and
// returns null. The texture can be drawn right away, because the copy goes ahead of later frames
// on the queue.
ImTextureID VulkanRenderer::create_texture_written(int width, int height, const TextureWriter& writer,
                                                   TextureFilter filter) {
  if (width <= 0 || height <= 0 || !writer.write) return nullptr;
  auto* t = new Texture;
  t->width = width;
  t->height = height;
  auto fail = [&]() -> ImTextureID {
    if (t->set) vkFreeDescriptorSets(vk(), descriptor_pool_, 1, &t->set);
    if (t->view) vkDestroyImageView(vk(), t->view, nullptr);
    if (t->image) vkDestroyImage(vk(), t->image, nullptr);
    if (t->memory) vkFreeMemory(vk(), t->memory, nullptr);
    delete t;
    return nullptr;
  };
  auto ii = make<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
  ii.imageType = VK_IMAGE_TYPE_2D;
  ii.format = VK_FORMAT_R8G8B8A8_UNORM;
  ii.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
  ii.mipLevels = 1;
  ii.arrayLayers = 1;
  ii.samples = VK_SAMPLE_COUNT_1_BIT;
  ii.tiling = VK_IMAGE_TILING_OPTIMAL;
  ii.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  ii.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vkCreateImage(vk(), &ii, nullptr, &t->image) != VK_SUCCESS) return fail();
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(vk(), t->image, &req);
  auto type = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  if (!type) type = memory_type(req.memoryTypeBits, 0);
  auto ai = make<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = type.value_or(0);
  if (!type || vkAllocateMemory(vk(), &ai, nullptr, &t->memory) != VK_SUCCESS) return fail();
  vkBindImageMemory(vk(), t->image, t->memory, 0);
  auto iv = make<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
  iv.image = t->image;
  iv.viewType = VK_IMAGE_VIEW_TYPE_2D;
  iv.format = ii.format;
  iv.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (vkCreateImageView(vk(), &iv, nullptr, &t->view) != VK_SUCCESS) return fail();
  auto da = make<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  da.descriptorPool = descriptor_pool_;
  da.descriptorSetCount = 1;
  da.pSetLayouts = &ui_->set_layout;
  if (vkAllocateDescriptorSets(vk(), &da, &t->set) != VK_SUCCESS) return fail();
  t->nearest = filter == TextureFilter::Nearest;
  // Must come after the filter is stored, since write_set picks the sampler by it. The set already
  // names the layout that the upload leaves the image in.
  write_set(*t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  if (!upload(*t, 0, 0, width, height, writer, true)) return fail();
  textures_.push_back(t);
  live_.insert(t);
  return static_cast<ImTextureID>(t);
}

// Replaces a rectangle of a texture made here. Ids that are not live, native registrations and
// rectangles reaching outside the texture are ignored without a message: on a 100-wide texture, x
// = 90 with width 20 gives 110 and is refused.
void VulkanRenderer::update_texture(ImTextureID id, int x, int y, int width, int height, const uint8_t* rgba) {
  auto* t = static_cast<Texture*>(id);
  if (!live_.count(t) || t->native) return;
  if (!t || width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > t->width || y + height > t->height) return;
  // No wait for the frames in flight: the copy's barrier orders it after their reads on the queue.
  RowsCopy c{rgba, size_t(width) * size_t(height) * 4};
  upload(*t, x, y, width, height, TextureWriter{RowsCopy::write, &c}, false);
}

// Accepts only the full size of the texture, since the writer fills the whole picture; a changed
// size needs a new texture.
void VulkanRenderer::update_texture_written(ImTextureID id, int width, int height, const TextureWriter& writer) {
  auto* t = static_cast<Texture*>(id);
  if (!live_.count(t) || t->native || !writer.write) return;
  if (width <= 0 || height <= 0 || width != t->width || height != t->height) return;
  upload(*t, 0, 0, width, height, writer, false);
}

// Ids that are unknown or already destroyed are ignored. This blocks: frames in flight may still
// sample the image and a queued copy may still write to it, so both are waited for before anything
// is freed.
void VulkanRenderer::destroy_texture(ImTextureID id) {
  auto* t = static_cast<Texture*>(id);
  auto it = std::find(textures_.begin(), textures_.end(), t);
  if (it == textures_.end()) return;
  textures_.erase(it);
  live_.erase(t);
  wait_frames();
  finish_upload();
  vkFreeDescriptorSets(vk(), descriptor_pool_, 1, &t->set);
  free_texture(t);
}

// Points the texture's set at its view and sampler. No submitted frame may be using the set at
// that moment, which is why update_native waits first, while new textures have a fresh set. The
// layout must be the one the image is in when sampled: shader-read for uploaded textures, general
// for native ones.
void VulkanRenderer::write_set(Texture& t, VkImageLayout layout) {
  VkDescriptorImageInfo di{t.nearest ? ui_->nearest : ui_->linear, t.view, layout};
  auto w = make<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
  w.dstSet = t.set;
  w.descriptorCount = 1;
  w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  w.pImageInfo = &di;
  vkUpdateDescriptorSets(vk(), 1, &w, 0, nullptr);
}

// Releases what the texture owns; a registration only lets go of the image it borrowed.
void VulkanRenderer::free_texture(Texture* t) {
  // The descriptor set is not released here: destroy_texture has freed it before, and at shutdown
  // it goes with its pool. Deleting the texture drops `keep` and with it the hold on a borrowed
  // image.
  if (t->native) {
    --natives_;
  } else {
    vkDestroyImageView(vk(), t->view, nullptr);
    vkDestroyImage(vk(), t->image, nullptr);
    vkFreeMemory(vk(), t->memory, nullptr);
  }
  delete t;
}

// Makes a borrowed image view usable as an ImTextureID. No memory or image is created, so a failed
// set allocation only has to delete the record. Sampling is linear, as `nearest` keeps its
// default. The count in natives_ turns on the extra barriers in record.
ImTextureID VulkanRenderer::register_native(const NativeImage& image) {
  if (image.view == 0 || image.width <= 0 || image.height <= 0) return nullptr;
  auto* t = new Texture;
  t->native = true;
  t->view = reinterpret_cast<VkImageView>(image.view);
  t->width = image.width;
  t->height = image.height;
  t->keep = image.keep;
  auto da = make<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
  da.descriptorPool = descriptor_pool_;
  da.descriptorSetCount = 1;
  da.pSetLayouts = &ui_->set_layout;
  if (vkAllocateDescriptorSets(vk(), &da, &t->set) != VK_SUCCESS) {
    delete t;
    return nullptr;
  }
  // The image processing keeps its images in the general layout, where sampling is allowed too.
  write_set(*t, VK_IMAGE_LAYOUT_GENERAL);
  ++natives_;
  textures_.push_back(t);
  live_.insert(t);
  return static_cast<ImTextureID>(t);
}

// Points an existing registration at another image while its id stays the same. When the view is
// unchanged, the set is still right, so there is no wait and only the size and the owner are
// renewed. It returns false for ids that are not live native registrations.
bool VulkanRenderer::update_native(ImTextureID id, const NativeImage& image) {
  auto* t = static_cast<Texture*>(id);
  if (!live_.count(t) || !t->native || image.view == 0) return false;
  const auto view = reinterpret_cast<VkImageView>(image.view);
  if (view != t->view) {
    wait_frames();  // frames in flight may still sample the old image through this set
    t->view = view;
    write_set(*t, VK_IMAGE_LAYOUT_GENERAL);
  }
  t->width = image.width;
  t->height = image.height;
  // Comes after the wait above on purpose: letting go of the previous owner may destroy the old
  // view, which frames in flight could still have been reading.
  t->keep = image.keep;
  return true;
}

// Can be called again after the font atlas has changed; the old texture is destroyed first, which
// waits for the frames using it. The pixels belong to the atlas. If the creation fails, the atlas
// gets a null id, which record skips.
bool VulkanRenderer::upload_fonts() {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  if (font_) {
    destroy_texture(font_);
    font_ = nullptr;
  }
  ImTextureID id = create_texture(w, h, pixels);
  io.Fonts->SetTexID(id);
  font_ = static_cast<Texture*>(id);
  return id != nullptr;
}

// Writes the commands of one frame. Render must already have waited for the slot, reset its pool
// and copied all lists into its buffers in the same order in which they are walked here, as the
// draw offsets depend on it.
void VulkanRenderer::record(Frame& f, uint32_t image, ImDrawData* dd, const float clear[4]) {
  VkCommandBuffer cmd = f.cmd;
  auto bi = make<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cmd, &bi);
  VkClearValue cv;
  std::memcpy(cv.color.float32, clear, sizeof(float) * 4);
  auto rb = make<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
  rb.renderPass = ui_->render_pass;
  rb.framebuffer = framebuffers_[image];
  rb.renderArea.extent = extent_;
  rb.clearValueCount = 1;
  rb.pClearValues = &cv;
  // Sits before the render pass begins because such a barrier is not allowed inside a pass that
  // declares no matching self-dependency. A general memory barrier is used since a registration
  // knows only a view, not the image.
  if (natives_ > 0) {
    // Registered images were written by compute or copy work submitted earlier on this queue: make those
    // writes visible to this frame's sampling.
    auto mb = make<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    mb.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
    mb.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 1, &mb, 0, nullptr, 0, nullptr);
  }
  vkCmdBeginRenderPass(cmd, &rb, VK_SUBPASS_CONTENTS_INLINE);

  // A function of its own because a draw list can ask for the state to be set again after a
  // callback has changed it.
  auto setup_state = [&] {
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, ui_->pipeline);
    if (dd->TotalVtxCount > 0) {
      VkDeviceSize zero = 0;
      vkCmdBindVertexBuffers(cmd, 0, 1, &f.vertices.buffer, &zero);
      vkCmdBindIndexBuffer(cmd, f.indices.buffer, 0, VK_INDEX_TYPE_UINT16);
    }
    VkViewport vp{0, 0, static_cast<float>(extent_.width), static_cast<float>(extent_.height), 0, 1};
    vkCmdSetViewport(cmd, 0, 1, &vp);
    PushBlock pb;
    // Maps ImGui's coordinates to clip space, including a display area that does not start at 0.
    // With DisplayPos.x = 100 and a width of 800, the scale is 0.0025 and the translation -1.25,
    // so x = 100 lands on -1 and x = 900 on 1.
    pb.scale[0] = 2.0f / dd->DisplaySize.x;
    pb.scale[1] = 2.0f / dd->DisplaySize.y;
    pb.translate[0] = -1.0f - dd->DisplayPos.x * pb.scale[0];
    pb.translate[1] = -1.0f - dd->DisplayPos.y * pb.scale[1];
    vkCmdPushConstants(cmd, ui_->layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof pb, &pb);
  };
  if (dd->DisplaySize.x > 0 && dd->DisplaySize.y > 0) {
    setup_state();
    const ImVec2 off = dd->DisplayPos;
    const ImVec2 scale = dd->FramebufferScale;
    // Remembers the set bound last to save binding it again for consecutive draws of the same
    // texture. It is cleared after a state reset so that the next draw binds its set anew.
    VkDescriptorSet bound = VK_NULL_HANDLE;
    uint32_t global_idx = 0;
    int32_t global_vtx = 0;
    for (int n = 0; n < dd->CmdListsCount; ++n) {
      const ImDrawList* list = dd->CmdLists[n];
      for (int c = 0; c < list->CmdBuffer.Size; ++c) {
        const ImDrawCmd& dc = list->CmdBuffer[c];
        if (dc.UserCallback) {
          if (dc.UserCallback == ImDrawCallback_ResetRenderState) {
            setup_state();
            bound = VK_NULL_HANDLE;
          } else {
            dc.UserCallback(list, &dc);
          }
          continue;
        }
        // Clip rectangles are in ImGui's coordinates and the scissor is in pixels: with an offset
        // of 100 and a scale of 2, x = 110 becomes 20. They are limited to the image because a
        // scissor offset must not be negative, and empty ones are skipped before the widths are
        // converted to unsigned.
        float x0 = std::max((dc.ClipRect.x - off.x) * scale.x, 0.0f);
        float y0 = std::max((dc.ClipRect.y - off.y) * scale.y, 0.0f);
        float x1 = std::min((dc.ClipRect.z - off.x) * scale.x, static_cast<float>(extent_.width));
        float y1 = std::min((dc.ClipRect.w - off.y) * scale.y, static_cast<float>(extent_.height));
        if (x1 <= x0 || y1 <= y0) continue;
        VkRect2D sc;
        sc.offset = {static_cast<int32_t>(x0), static_cast<int32_t>(y0)};
        sc.extent = {static_cast<uint32_t>(x1 - x0), static_cast<uint32_t>(y1 - y0)};
        vkCmdSetScissor(cmd, 0, 1, &sc);
        // A texture id that is not (or no longer) one of ours draws nothing rather than reading freed memory.
        auto* tex = static_cast<Texture*>(dc.GetTexID());
        if (!tex || !live_.count(tex)) continue;
        if (tex->set != bound) {
          vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, ui_->layout, 0, 1, &tex->set, 0, nullptr);
          bound = tex->set;
        }
        // Each list numbers its vertices and indices from 0, so the totals of the lists before it
        // are added. If the first list had 100 vertices and 150 indices, the second list's draw
        // with IdxOffset 30 starts at index 180, and its vertex 0 is vertex 100 of the buffer.
        vkCmdDrawIndexed(cmd, dc.ElemCount, 1, dc.IdxOffset + global_idx, static_cast<int32_t>(dc.VtxOffset) + global_vtx, 0);
      }
      global_idx += static_cast<uint32_t>(list->IdxBuffer.Size);
      global_vtx += list->VtxBuffer.Size;
    }
  }
  vkCmdEndRenderPass(cmd);
  if (natives_ > 0) {
    // And the work submitted after this frame that writes them again waits until this frame has sampled them.
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                         VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                         nullptr, 0, nullptr);
  }
  vkEndCommandBuffer(cmd);
}

// Draws and presents one frame. The result is true also when there is nothing to draw to or the
// frame was dropped because the swapchain is out of date; in the latter case another repaint is
// requested. False means a real failure.
bool VulkanRenderer::render(ImDrawData* dd, const float clear[4]) {
  int fw = 0, fh = 0;
  glfwGetFramebufferSize(window_, &fw, &fh);
  if (fw <= 0 || fh <= 0) return true;  // minimised
  // The size is compared as well as the flag, because not every window system reports a resized
  // window through the swapchain's results.
  if (stale_swapchain_ || !swapchain_ || extent_.width != static_cast<uint32_t>(fw) ||
      extent_.height != static_cast<uint32_t>(fh)) {
    if (!recreate_swapchain()) return false;
    if (!swapchain_) return true;
  }
  // Releases finished warming draws without waiting; those still running are looked at again on
  // the next frame.
  if (warm_ && warm_->done()) warm_.reset();
  if (late_warm_ && late_warm_->done()) late_warm_.reset();
  Frame& f = frames_[frame_index_];
  // Everything in this slot may still be in use by its previous frame until this returns. The
  // fence is reset only just before the submission below, so leaving early does not make the next
  // wait on it hang.
  vkWaitForFences(vk(), 1, &f.fence, VK_TRUE, UINT64_MAX);
  uint32_t image = 0;
  VkResult r = vkAcquireNextImageKHR(vk(), swapchain_, UINT64_MAX, f.acquired, VK_NULL_HANDLE, &image);
  if (r == VK_ERROR_OUT_OF_DATE_KHR) {
    stale_swapchain_ = true;
    post_repaint();
    return true;
  }
  if (r != VK_SUCCESS && r != VK_SUBOPTIMAL_KHR) return false;
  // The image can still be drawn to and its semaphore will be signalled, so this frame goes on and
  // the swapchain is replaced at the next one.
  if (r == VK_SUBOPTIMAL_KHR) stale_swapchain_ = true;

  // Vertices and indices of all lists, one after another.
  const VkDeviceSize vbytes = static_cast<VkDeviceSize>(std::max(dd->TotalVtxCount, 1)) * sizeof(ImDrawVert);
  const VkDeviceSize ibytes = static_cast<VkDeviceSize>(std::max(dd->TotalIdxCount, 1)) * sizeof(ImDrawIdx);
  // Doubles from 64 KiB until the need is met: 100000 bytes give 131072. Growing in such steps
  // avoids a new allocation each time the interface gets slightly larger.
  auto grown = [](VkDeviceSize need) {
    VkDeviceSize s = 65536;
    while (s < need) s *= 2;
    return s;
  };
  if (f.vertices.size < vbytes && !make_buffer(f.vertices, grown(vbytes), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT)) return false;
  if (f.indices.size < ibytes && !make_buffer(f.indices, grown(ibytes), VK_BUFFER_USAGE_INDEX_BUFFER_BIT)) return false;
  auto* vdst = static_cast<ImDrawVert*>(f.vertices.mapped);
  auto* idst = static_cast<ImDrawIdx*>(f.indices.mapped);
  // The lists are packed without gaps in the order of CmdLists, which is what the running offsets
  // in record count on.
  for (int n = 0; n < dd->CmdListsCount; ++n) {
    const ImDrawList* list = dd->CmdLists[n];
    std::memcpy(vdst, list->VtxBuffer.Data, static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    std::memcpy(idst, list->IdxBuffer.Data, static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    vdst += list->VtxBuffer.Size;
    idst += list->IdxBuffer.Size;
  }

  vkResetCommandPool(vk(), f.pool, 0);
  record(f, image, dd, clear);
  vkResetFences(vk(), 1, &f.fence);
  // Only the writing of colours has to wait for the acquired image; vertex work may begin earlier.
  VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  auto si = make<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
  si.waitSemaphoreCount = 1;
  si.pWaitSemaphores = &f.acquired;
  si.pWaitDstStageMask = &wait_stage;
  si.commandBufferCount = 1;
  si.pCommandBuffers = &f.cmd;
  si.signalSemaphoreCount = 1;
  si.pSignalSemaphores = &rendered_[image];
  auto pi = make<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
  pi.waitSemaphoreCount = 1;
  pi.pWaitSemaphores = &rendered_[image];
  pi.swapchainCount = 1;
  pi.pSwapchains = &swapchain_;
  pi.pImageIndices = &image;
  {
    // One hold of the lock covers both calls, as submitting and presenting each need the queue to
    // themselves.
    std::lock_guard<std::mutex> g(*dev_->queue_lock);
    r = vkQueueSubmit(dev_->queue, 1, &si, f.fence);
    if (r != VK_SUCCESS) return false;
    r = vkQueuePresentKHR(dev_->queue, &pi);
  }
  // Moves on as soon as the frame was submitted, whatever the present returned, because this
  // slot's fence now belongs to running work.
  frame_index_ = (frame_index_ + 1) % FRAMES;
  // After the first frame, while the queue is idle at the start of most runs: the code for pictures, which the
  // first frame that shows a photo would otherwise compile.
  if (!late_warm_started_ && dev_->adapter_info.type == VK_PHYSICAL_DEVICE_TYPE_CPU) {
    late_warm_started_ = true;
    late_warm_ = warm_ui_pipeline(*dev_, *ui_, 61, 37);
  }
  if (r == VK_ERROR_OUT_OF_DATE_KHR || r == VK_SUBOPTIMAL_KHR) {
    stale_swapchain_ = true;
    post_repaint();
    return true;
  }
  return r == VK_SUCCESS;
}

// What the start of the program makes of Vulkan before the window exists: the instance, and the device of the
// adapter the window would pick if its surface can present from it, with the interface's pipeline made and
// warmed for the likely format. Members go in reverse order: the draw, the pipeline, then the device.
struct EarlyVulkan {
  // Shared, so that the renderer can keep the device after the rest of this struct is gone.
  std::shared_ptr<VulkanDevice> dev;
  std::vector<std::string> extensions;  // of the instance
  Adapters adapters;                    // of the instance
  std::unique_ptr<UiPipeline> ui;
  std::unique_ptr<WarmDraw> warm;
};

// Goes as far as it can and returns what it has. Null means there is no instance; otherwise the
// device or the pipeline may be missing, and create_vulkan_renderer makes whatever is not there.
std::unique_ptr<EarlyVulkan> start_early() {
  auto early = std::make_unique<EarlyVulkan>();
  early->dev = std::make_shared<VulkanDevice>();
  const uint32_t wanted = wanted_api_version();
  // The surface extensions of the window systems the window may be made on: the renderer takes this instance only
  // when those its window needs are among them.
  uint32_t n = 0;
  vkEnumerateInstanceExtensionProperties(nullptr, &n, nullptr);
  std::vector<VkExtensionProperties> offered(n);
  vkEnumerateInstanceExtensionProperties(nullptr, &n, offered.data());
  // The second call may report fewer entries than the first, so the list is cut to what was really
  // filled in.
  offered.resize(n);
  std::vector<const char*> names;
  for (const char* name : {"VK_KHR_surface", "VK_KHR_xcb_surface", "VK_KHR_xlib_surface", "VK_KHR_wayland_surface"}) {
    const bool has = std::any_of(offered.begin(), offered.end(),
                                 [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
    if (!has) continue;
    names.push_back(name);
    early->extensions.emplace_back(name);
  }
  if (names.empty() || create_instance(*early->dev, wanted, names) != VK_SUCCESS) return nullptr;
  early->adapters = list_adapters(early->dev->instance);
  const Adapters& adapters = early->adapters;
  // There is no surface yet to ask, so each family is taken as able to present.
  // create_vulkan_renderer picks again with the real surface and replaces the device if the answer
  // differs.
  const auto pick = pick_adapter(adapters.offers, [](size_t, uint32_t) { return true; });
  if (!pick || create_device(*early->dev, wanted, adapters.handles[pick->adapter], pick->family) != VK_SUCCESS)
    return early;
  early->ui = std::make_unique<UiPipeline>();
  if (!make_ui_pipeline(early->dev->device, LIKELY_SURFACE_FORMAT, *early->ui).empty()) {
    early->ui.reset();
    return early;
  }
  // Only a software device compiles at the first draw; other devices compiled the pipeline when it was made.
  if (early->dev->adapter_info.type == VK_PHYSICAL_DEVICE_TYPE_CPU) early->warm = warm_ui_pipeline(*early->dev, *early->ui, 64, 64);
  return early;
}

// The hand-over between the starting thread and the renderer. The lock orders the callers among
// themselves; the worker writes `made` without taking it, and it is the join that makes that write
// visible to the reader. The destructor joins because destroying a thread that is still joinable
// ends the program.
struct EarlyStart {
  std::mutex lock;
  std::thread thread;
  std::unique_ptr<EarlyVulkan> made;
  ~EarlyStart() {
    if (thread.joinable()) thread.join();
  }
};
EarlyStart g_early;

// Waits for the early start and hands over its result, leaving nothing behind: a second call
// returns null. Joining while holding the lock cannot deadlock, as the worker does not take it.
std::unique_ptr<EarlyVulkan> take_early() {
  std::lock_guard<std::mutex> g(g_early.lock);
  if (g_early.thread.joinable()) g_early.thread.join();
  return std::move(g_early.made);
}

}  // namespace

void begin_vulkan_start() {
  std::lock_guard<std::mutex> g(g_early.lock);
  // A start that is running, or whose result was not collected yet, is left alone. After
  // take_early both conditions are false and a new start is possible.
  if (g_early.thread.joinable() || g_early.made) return;
  try {
    g_early.thread = std::thread([] {
      std::unique_ptr<EarlyVulkan> made = start_early();
      g_early.made = std::move(made);
    });
  } catch (const std::system_error&) {
    // No thread: the renderer makes everything itself, as without an early start.
  }
}

// The returned result is destroyed right here, which releases the early device unless the renderer
// has taken it. Without an early start this does nothing.
void end_vulkan_start() { take_early(); }

// Returns the renderer, or a message saying why there is none. The early result is collected
// first, so that the worker has ended and its objects are released on each of the return paths
// below.
std::variant<std::unique_ptr<UiRenderer>, std::string> create_vulkan_renderer(GLFWwindow* window) {
  std::unique_ptr<EarlyVulkan> early = take_early();
  if (!glfwVulkanSupported()) return std::string("no Vulkan loader or driver");
  VkResult r;
  const uint32_t wanted = wanted_api_version();
  uint32_t ext_count = 0;
  const char** exts = glfwGetRequiredInstanceExtensions(&ext_count);
  if (!exts) return std::string("no Vulkan surface support for this window system");
  const std::vector<const char*> needed(exts, exts + ext_count);
  // Instance extensions cannot be added later, so the early instance is of use only when it has
  // every one that GLFW names for this window system. Otherwise it is dropped whole and a new one
  // is made.
  const bool early_fits = early && std::all_of(needed.begin(), needed.end(), [&](const char* name) {
                            return std::find(early->extensions.begin(), early->extensions.end(), name) !=
                                   early->extensions.end();
                          });
  if (!early_fits) early.reset();
  std::shared_ptr<VulkanDevice> dev = early ? early->dev : std::make_shared<VulkanDevice>();
  if (!early && (r = create_instance(*dev, wanted, needed)) != VK_SUCCESS) return failed("instance", r);

  VkSurfaceKHR surface = VK_NULL_HANDLE;
  if ((r = glfwCreateWindowSurface(dev->instance, window, nullptr, &surface)) != VK_SUCCESS) return failed("surface", r);
  // For errors between the creation of the surface and the construction of the renderer, while
  // nothing else owns the surface yet.
  auto lose_surface = [&](std::string e) {
    vkDestroySurfaceKHR(dev->instance, surface, nullptr);
    return e;
  };

  // Listing the adapters again costs the drivers' own device scans.
  const Adapters adapters = early ? std::move(early->adapters) : list_adapters(dev->instance);
  // The same choice as in the early start, now with the real answer whether a family can present
  // to this window.
  const auto pick = pick_adapter(adapters.offers, [&](size_t a, uint32_t family) {
    VkBool32 present = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(adapters.handles[a], family, surface, &present);
    return present == VK_TRUE;
  });
  if (!pick) return lose_surface("no Vulkan adapter can draw to this window");
  // The early instance stays, and only the device is replaced. The warming draw and the pipeline
  // were made on that device, so they must go before it, the draw first because it uses the
  // pipeline. Clearing the handle makes the next step create a new device.
  if (dev->device && (dev->adapter != adapters.handles[pick->adapter] || dev->queue_family != pick->family)) {
    // The window presents from another adapter or queue than the one made ahead.
    early->warm.reset();
    early->ui.reset();
    vkDestroyDevice(dev->device, nullptr);
    dev->device = VK_NULL_HANDLE;
    dev->queue = VK_NULL_HANDLE;
  }
  if (!dev->device && (r = create_device(*dev, wanted, adapters.handles[pick->adapter], pick->family)) != VK_SUCCESS) {
    dev->device = VK_NULL_HANDLE;
    return lose_surface(failed("device", r));
  }

  // From here on the renderer owns the surface, so lose_surface must not be used any more or it
  // would be destroyed twice.
  auto renderer = std::make_unique<VulkanRenderer>(window, dev, surface);
  std::unique_ptr<UiPipeline> ready = early ? std::move(early->ui) : nullptr;
  std::unique_ptr<WarmDraw> warm = early ? std::move(early->warm) : nullptr;
  if (std::string e = renderer->init(std::move(ready), std::move(warm)); !e.empty()) return e;  // the renderer's destructor releases the surface
  return std::unique_ptr<UiRenderer>(std::move(renderer));
}
