/*
 * Checks the shell's start-up pieces on plain values: the main window's options and icon, the
 * features asked of the graphics device, the choice of adapter and queue family, and the theme's
 * fonts and colours. Adapters are described by hand, so the results do not depend on the machine's
 * own hardware. The theme test needs a live ImGui context, because the fonts and style it reads
 * are reached through ImGui's global state; it makes one before installing the theme and destroys
 * it at the end.
 */
#include <gtest/gtest.h>

#include <imgui.h>

#include <functional>
#include <optional>
#include <vector>

#include "headless_ui.h"
#include "shell/embedded_assets.h"
#include "kit/theme.h"
#include "shell/vk_device.h"
#include "shell/window.h"

TEST(WindowOptions, MainWindowDescription) {
  WindowOptions o = main_window_options();
  EXPECT_EQ(o.title, "Kestrava");
  EXPECT_EQ(o.inner_width, 1360);
  EXPECT_EQ(o.inner_height, 860);
  EXPECT_EQ(o.min_width, 960);
  EXPECT_EQ(o.min_height, 600);
  EXPECT_FALSE(o.decorations);
  EXPECT_TRUE(o.drag_and_drop);
  // Asserted rather than expected, since the lines below dereference the icon.
  ASSERT_TRUE(o.icon);
  EXPECT_EQ(o.icon->width, 256);
  EXPECT_EQ(o.icon->height, 256);
  EXPECT_EQ(o.icon->rgba.size(), 256u * 256u * 4u);
  // Starts with the first four bytes of the PNG signature and then goes wrong, so a decoder that
  // looked no further than those would be caught.
  const uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
  EXPECT_FALSE(decode_icon(junk, sizeof junk));
}

TEST(WindowOptions, InterfaceDeviceRequest) {
  // All three flags are set, so the refused 16-bit storage below can come only from the device
  // type.
  AdapterInfo cpu{"llvmpipe", VK_PHYSICAL_DEVICE_TYPE_CPU, true, true, true};
  DeviceRequest r = interface_device_descriptor(cpu);
  EXPECT_TRUE(r.timeline_semaphore);
  EXPECT_TRUE(r.storage_without_format);
  EXPECT_FALSE(r.storage_16bit_unorm);  // a software adapter gets the base request
  AdapterInfo gpu{"gpu", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, true, true, false};
  EXPECT_TRUE(interface_device_descriptor(gpu).storage_16bit_unorm);
  EXPECT_FALSE(interface_device_descriptor(gpu).storage_without_format);
  // The device type alone is not enough either: the same discrete adapter without the offer loses
  // the request.
  gpu.offers_storage_16bit_unorm = false;
  EXPECT_FALSE(interface_device_descriptor(gpu).storage_16bit_unorm);
}

// The interface's adapter: the best kind that offers swapchains and a graphics and compute family presenting to
// the window; the first adapter of that kind, and its first such family.
TEST(WindowOptions, InterfaceAdapterPick) {
  constexpr VkQueueFlags GC = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
  constexpr VkQueueFlags G = VK_QUEUE_GRAPHICS_BIT;
  constexpr VkQueueFlags C = VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT;
  const AdapterOffer cpu{VK_PHYSICAL_DEVICE_TYPE_CPU, true, {GC}};
  // Family 0 lacks graphics, so the first usable one is 1. The equal family 2 is there to show
  // that the earlier wins, and to be the fallback when 1 cannot present.
  const AdapterOffer discrete{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, true, {C, GC, GC}};
  // Families 0 and 1 hold one of the two capabilities each; a pick needs both in one family, which
  // leaves 2.
  const AdapterOffer integrated{VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, true, {G, C, GC}};
  const AdapterOffer no_swapchain{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, false, {GC}};
  const AdapterOffer no_family{VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, true, {G, C}};
  const AdapterOffer other{VK_PHYSICAL_DEVICE_TYPE_OTHER, true, {GC}};
  auto all = [](size_t, uint32_t) { return true; };
  struct Case {
    const char* what;
    std::vector<AdapterOffer> adapters;
    // Called with the adapter's index and the family's index, in that order.
    std::function<bool(size_t, uint32_t)> presents;
    std::optional<AdapterPick> want;
  };
  // Picks are indices into the list as given, and refused entries still count: behind the adapter
  // without swapchains, the software one is {1, 0}.
  const Case cases[] = {
      {"software only", {cpu}, all, AdapterPick{0, 0}},
      {"discrete after software", {cpu, discrete}, all, AdapterPick{1, 1}},
      {"integrated over software", {integrated, cpu}, all, AdapterPick{0, 2}},
      {"first of equal kinds", {discrete, discrete}, all, AdapterPick{0, 1}},
      {"without swapchains", {no_swapchain, cpu}, all, AdapterPick{1, 0}},
      {"without a graphics and compute family", {no_family, other}, all, AdapterPick{1, 0}},
      {"a kind of its own still draws", {other}, all, AdapterPick{0, 0}},
      {"the next family that presents", {discrete}, [](size_t, uint32_t f) { return f == 2; }, AdapterPick{0, 2}},
      {"a better adapter that cannot present", {cpu, discrete}, [](size_t a, uint32_t) { return a == 0; },
       AdapterPick{0, 0}},
      {"nothing presents", {cpu, discrete}, [](size_t, uint32_t) { return false; }, std::nullopt},
      {"no adapters", {}, all, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<AdapterPick> got = pick_adapter(c.adapters, c.presents);
    EXPECT_EQ(got.has_value(), c.want.has_value()) << c.what;
    // Guarded so that a wrong nullopt is reported above without being dereferenced, and the
    // remaining cases still run.
    if (got && c.want) {
      EXPECT_EQ(got->adapter, c.want->adapter) << c.what;
      EXPECT_EQ(got->family, c.want->family) << c.what;
    }
  }
}

TEST(Theme, FamiliesMixTextKeySymbolsAndIcons) {
  ImGuiContext* ctx = create_test_context();
  const uint32_t icons[] = {0xE2C2, 0x41};  // an icon, and a letter that is not an icon
  theme::install(icons);
  ImFont* body = theme::font(theme::TextStyle::Body);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body, ImGui::GetIO().FontDefault);
  EXPECT_EQ(body->FontSize, 13.0f);
  EXPECT_EQ(theme::font(theme::TextStyle::Small)->FontSize, 11.0f);
  ImFont* heading = theme::font(theme::TextStyle::Heading);
  EXPECT_EQ(heading->FontSize, 14.0f);
  // ConfigData points at the first source merged into a font, so the name is that of the text
  // face.
  EXPECT_STREQ(heading->ConfigData->Name, "plex-semibold");
  EXPECT_STREQ(body->ConfigData->Name, "plex");
  // One run of text: a letter from the text font, a key symbol and, when embedded, an icon glyph.
  EXPECT_NE(body->FindGlyphNoFallback('A'), nullptr);
  // The lookup without fallback returns null for a missing glyph; the ordinary one would return a
  // substitute and hide the gap.
  EXPECT_NE(body->FindGlyphNoFallback(0x2318), nullptr);  // ⌘
  EXPECT_NE(heading->FindGlyphNoFallback(0x238B), nullptr);  // ⎋
  if (!assets::font_phosphor().empty()) {
    // This code is not in the list given to install, yet both fonts must have it.
    EXPECT_NE(body->FindGlyphNoFallback(0xE4F6), nullptr);
    EXPECT_NE(heading->FindGlyphNoFallback(0xE4F6), nullptr);
    EXPECT_NE(body->FindGlyphNoFallback(0xE2C2), nullptr);
    EXPECT_EQ(body->FindGlyphNoFallback(0xE2C4), nullptr);  // in the icon font, but not asked for
  }
  const ImGuiStyle& s = ImGui::GetStyle();
  EXPECT_EQ(s.ItemSpacing.x, 8.0f);
  EXPECT_EQ(s.ItemSpacing.y, 6.0f);
  // A frame is as high as the text plus the padding above and below: 13 + 2 x 6.5 = 26.
  EXPECT_EQ(s.FramePadding.y * 2 + 13.0f, 26.0f);
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_WindowBg]), theme::grey(47));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_CheckMark]), theme::ACCENT);
  // Comes last because the style reference above points into this context.
  ImGui::DestroyContext(ctx);
}
