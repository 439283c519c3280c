#include <gtest/gtest.h>

#include <imgui.h>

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
  ASSERT_TRUE(o.icon);
  EXPECT_EQ(o.icon->width, 256);
  EXPECT_EQ(o.icon->height, 256);
  EXPECT_EQ(o.icon->rgba.size(), 256u * 256u * 4u);
  const uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
  EXPECT_FALSE(decode_icon(junk, sizeof junk));
}

TEST(WindowOptions, InterfaceDeviceRequest) {
  AdapterInfo cpu{"llvmpipe", VK_PHYSICAL_DEVICE_TYPE_CPU, true, true, true};
  DeviceRequest r = interface_device_descriptor(cpu);
  EXPECT_TRUE(r.timeline_semaphore);
  EXPECT_TRUE(r.storage_without_format);
  EXPECT_FALSE(r.storage_16bit_unorm);  // a software adapter gets the base request
  AdapterInfo gpu{"gpu", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, true, true, false};
  EXPECT_TRUE(interface_device_descriptor(gpu).storage_16bit_unorm);
  EXPECT_FALSE(interface_device_descriptor(gpu).storage_without_format);
  gpu.offers_storage_16bit_unorm = false;
  EXPECT_FALSE(interface_device_descriptor(gpu).storage_16bit_unorm);
}

TEST(Theme, FamiliesMixTextKeySymbolsAndIcons) {
  ImGuiContext* ctx = ImGui::CreateContext();
  const uint32_t icons[] = {0xE2C2, 0x41};  // an icon, and a letter that is not an icon
  theme::install(icons);
  ImFont* body = theme::font(theme::TextStyle::Body);
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(body, ImGui::GetIO().FontDefault);
  EXPECT_EQ(body->FontSize, 13.0f);
  EXPECT_EQ(theme::font(theme::TextStyle::Small)->FontSize, 11.0f);
  ImFont* heading = theme::font(theme::TextStyle::Heading);
  EXPECT_EQ(heading->FontSize, 14.0f);
  EXPECT_STREQ(heading->ConfigData->Name, "plex-semibold");
  EXPECT_STREQ(body->ConfigData->Name, "plex");
  // One run of text: a letter from the text font, a key symbol and, when embedded, an icon glyph.
  EXPECT_NE(body->FindGlyphNoFallback('A'), nullptr);
  EXPECT_NE(body->FindGlyphNoFallback(0x2318), nullptr);  // ⌘
  EXPECT_NE(heading->FindGlyphNoFallback(0x238B), nullptr);  // ⎋
  if (!assets::font_phosphor().empty()) {
    EXPECT_NE(body->FindGlyphNoFallback(0xE4F6), nullptr);
    EXPECT_NE(heading->FindGlyphNoFallback(0xE4F6), nullptr);
    EXPECT_NE(body->FindGlyphNoFallback(0xE2C2), nullptr);
    EXPECT_EQ(body->FindGlyphNoFallback(0xE2C4), nullptr);  // in the icon font, but not asked for
  }
  const ImGuiStyle& s = ImGui::GetStyle();
  EXPECT_EQ(s.ItemSpacing.x, 8.0f);
  EXPECT_EQ(s.ItemSpacing.y, 6.0f);
  EXPECT_EQ(s.FramePadding.y * 2 + 13.0f, 26.0f);
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_WindowBg]), theme::grey(47));
  EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(s.Colors[ImGuiCol_CheckMark]), theme::ACCENT);
  ImGui::DestroyContext(ctx);
}
