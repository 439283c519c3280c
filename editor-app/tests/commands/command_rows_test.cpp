// The command rows: every command the program carries out has exactly one row, and the executor runs rows only.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app_test_support.h"
#include "host/feature.h"

namespace {

using C = Command;

// What the program carries out today; a command missing here has no service yet and must stay unavailable.
const std::set<Command> CARRIED_OUT = {
    C::OpenPhoto, C::PlaceImage, C::Merge, C::Save, C::SaveAs, C::Quit, C::PsdDepthTo8, C::ExportAs, C::TabClose,
    C::TabNext,
    C::TabPrev, C::Undo, C::Cut, C::Copy, C::CopyMerged, C::Paste, C::RecentClear, C::GamutWarning, C::Rulers,
    C::Guides, C::ChannelSave, C::ChannelLoad, C::ChannelDelete, C::ChannelRgb, C::ChannelRed, C::ChannelGreen, C::ChannelBlue, C::Channel4,
    C::GuidesClear, C::RulerPx, C::RulerCm, C::RulerIn, C::Redo, C::LayerNewAdjustment, C::LayerNew, C::LayerNewDialog,
    C::LayerDuplicate, C::LayerDupNewDocCmd, C::Group, C::Ungroup, C::Clip, C::GroupNew, C::LayerDelete,
    C::LayerAddMask, C::LayerToggleMask, C::LayerUp, C::LayerDown, C::SelectAll, C::Deselect, C::SelectInvert,
    C::SelectDelete, C::CropSelection, C::ContentFill, C::ContentFillApply, C::ContentFillCancel, C::CompareBefore,
    C::CompareSplit, C::LayersPanel, C::SideHide, C::Fullscreen, C::RotateCw, C::RotateCcw, C::Rotate180,
    C::FlipImageH, C::FlipImageV, C::FlipLayerH, C::FlipLayerV, C::ToolMove, C::ToolMarquee, C::ToolLasso,
    C::ToolPolylasso, C::ToolMaglasso, C::ToolCrop, C::ToolHeal, C::ToolPatch, C::ToolRemove, C::ToolBucket,
    C::ToolGradient, C::ToolPen, C::ToolQuick, C::ToolWand, C::ToolLiquify, C::PathSelect, C::PathDelete, C::Invert, C::ScanConvert, C::ScanBake,
    C::ScanRemove, C::Flatten, C::ModeRgb, C::ModeGray, C::ModeLab, C::ModeCmyk, C::Mode8, C::Mode16,
    C::DevelopCopy, C::DevelopPaste, C::LibToggle, C::LibFolder, C::ToolClone, C::ToolHand, C::ToolZoom,
    C::ToolBrush, C::ToolMixer, C::ToolEraser, C::ToolDodge, C::ToolBurn, C::ToolEyedropper, C::ZoomIn, C::ZoomOut,
    C::ZoomFit, C::Zoom100, C::ResetAdjust, C::SwapColors, C::DefaultColors, C::BrushSmaller, C::BrushBigger,
    C::BrushSofter, C::BrushHarder, C::Language, C::Settings, C::About, C::UpdatesCheck, C::Sample,
    C::SearchActions, C::LiquifyApply, C::LiquifyCancel, C::LiquifyReset,
    C::Transform, C::TransformApply, C::TransformCancel, C::CropApply, C::CropReset, C::Straighten,
    C::SelectFeather, C::FeatherApply, C::FeatherCancel, C::Refine, C::RefineApply, C::RefineCancel,
    C::Perspective, C::PerspApply, C::PerspectiveCancel,
    C::ImageSize, C::CanvasSize, C::ProfileConvert, C::ProfileAssign,
    C::RawExportNegative, C::RawDuplicateBw,
    C::RawWbAuto,
    C::DevelopPasteAll, C::PresetSaveDevelop, C::PresetSaveEdit, C::RawProcess, C::RawImageLayer, C::RawBw,
    C::RawWbPick,
    C::MaskLinear, C::MaskRadial, C::MaskBrush, C::MaskOverlay,
    C::WindowCircle, C::WindowRect, C::WindowLinear, C::WindowPolygon, C::WindowSelection, C::Radial, C::Linear,
    C::GradeQualifier, C::GradeMatte, C::Grade, C::GradeNode, C::GradeLut,
    C::FilterGaussian, C::FilterMotion, C::FilterHighpass, C::FilterUnsharp, C::FilterNoise, C::FilterMedian,
    C::FilterMinimum, C::FilterMaximum, C::FilterDefringe, C::ApplyImage, C::FilterRepeat, C::FilterApply,
    C::FilterCancel,
    C::RawBwPhoto, C::RawBwFamilies, C::RawBwZonesPhoto, C::RawBwZoneMap,
    C::LevelsBlack, C::LevelsGray, C::LevelsWhite, C::LevelsAuto, C::CurvesPoint,
};

std::vector<Command> every_command() {
  std::vector<Command> out;
  for (size_t v = 0; v < command::VALUE_COUNT; ++v)
    if (auto c = command::from_value(static_cast<uint8_t>(v))) out.push_back(*c);
  return out;
}

struct Fixture : TestHost {
  Fixture() : TestHost({.library = false}) {}
};

}  // namespace

TEST(CommandRows, EveryCarriedOutCommandHasExactlyOneRow) {
  feature::Registry registry;
  // A second row for one command is refused as it is added.
  ASSERT_NO_THROW(feature::install_features(registry));
  std::set<Command> registered;
  for (const feature::CommandRow& row : registry.commands()) {
    EXPECT_TRUE(registered.insert(row.command).second) << command::label_key(row.command);
    EXPECT_TRUE(static_cast<bool>(row.run)) << command::label_key(row.command);
  }
  EXPECT_EQ(registered, CARRIED_OUT);
  EXPECT_THROW(registry.add_command({.command = Command::Rulers}), std::logic_error);
}

TEST(CommandRows, ACommandWithoutARowIsNeverAvailable) {
  // The states in which most rows would say yes: a document with a selection, and the library view.
  for (const bool library : {false, true}) {
    Fixture f;
    f.app->documents.add_document_tab(small_session("a").document.clone(), "a", std::nullopt);
    f.app->documents.active_tab->session.set_selection(Shape{Shape::Rect{0, 0, 4, 4}});
    feature::Context(*f.app).library().show(library);
    for (Command c : every_command()) {
      if (!CARRIED_OUT.count(c)) {
        EXPECT_FALSE(f.app->command_available(c)) << command::label_key(c);
      }
    }
  }
}

TEST(CommandRows, TheExecutorRunsOnlyRegisteredRows) {
  Fixture f;
  const bool rulers = f.app->settings.rulers, guides_hidden = f.app->settings.guides_hidden;
  int ran = 0;
  std::vector<bool> seen_recent;
  f.app->registry = feature::Registry{};
  // The library's state is the registry's: a fresh registry shows the library again. These rows are the canvas's.
  feature::Context(*f.app).library().show(false);
  // A row of its own for Rulers, and a document-bound one for Guides, over a program without a document.
  f.app->registry.add_command({.command = Command::Rulers,
                               .available = [&](const feature::Context& cx) {
                                 seen_recent.push_back(cx.settings().recent.empty());
                                 return true;
                               },
                               .run = [&](feature::Context&) { ++ran; }});
  f.app->registry.add_command(
      {.command = Command::Guides, .needs_document = true, .run = [&](feature::Context&) { ++ran; }});

  f.app->execute_command(f.w, Command::Rulers);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(f.app->settings.rulers, rulers);  // the program's own row is gone with the registry
  EXPECT_FALSE(seen_recent.empty());          // its test read the state through the context

  f.app->execute_command(f.w, Command::Guides);  // needs a document: not run
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(f.app->settings.guides_hidden, guides_hidden);

  // Without rows even Quit, which is always available, runs nothing.
  EXPECT_TRUE(f.app->command_available(Command::Quit));
  f.app->execute_command(f.w, Command::Quit);
  EXPECT_FALSE(f.app->files.quit_confirmed);
  EXPECT_FALSE(f.w.closed);
  EXPECT_FALSE(f.app->command_available(Command::Language));
  f.app->execute_command(f.w, Command::Language);
  EXPECT_EQ(ran, 1);
}
