#include "kit/commands.h"

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace command {

namespace {

using C = Command;

// The built-in commands' rows, in palette order (the palette's own last). Menu orders count in tens within a
// section, so that a row can go between two.
const std::pair<Command, Face> BUILT_IN[] = {
    {C::OpenPhoto,
     {.key = "open.photo", .icon = 0xE256, .shortcut = keys(CMD, Key::O), .menus = {{{"file/open", 10}}}}},
    {C::PlaceImage, {.key = "place.image", .icon = 0xE836, .menus = {{{"file/lib", 20}}}}},
    {C::Merge, {.key = "cmd.merge", .icon = 0xE466, .menus = {{{"file/lib", 30}}}}},
    {C::Save, {.key = "save", .icon = 0xE248, .shortcut = keys(CMD, Key::S), .menus = {{{"file/save", 10}}}}},
    {C::SaveAs,
     {.key = "save.as", .icon = 0xE248, .shortcut = keys(CMD | SHIFT, Key::S), .menus = {{{"file/save", 20}}}}},
    {C::Quit, {.key = "quit", .icon = 0xE42A, .shortcut = keys(CMD, Key::Q), .menus = {{{"file/quit", 10}}}}},
    {C::ExportAs,
     {.key = "export.as",
      .icon = 0xEAF0,
      .shortcut = keys(CMD | ALT | SHIFT, Key::W),
      .menus = {{{"file/export", 10}}}}},
    {C::PsdDepthTo8, {.key = "psd.depth.to8", .icon = 0xE466, .menus = {{{"file/save", 30}}}}},
    {C::TabClose, {.key = "tab.close", .icon = 0xE4F6, .shortcut = keys(CMD, Key::W), .menus = {{{"file/tab", 10}}}}},
    {C::TabNext,
     {.key = "tab.next", .icon = 0xE06C, .shortcut = keys(CTRL, Key::Tab), .menus = {{{"window/tab", 10}}}}},
    {C::TabPrev,
     {.key = "tab.prev", .icon = 0xE058, .shortcut = keys(CTRL | SHIFT, Key::Tab), .menus = {{{"window/tab", 20}}}}},
    {C::Undo, {.key = "undo", .icon = 0xE08A, .shortcut = keys(CMD, Key::Z), .menus = {{{"edit/undo", 10}}}}},
    {C::Cut, {.key = "cmd.cut", .icon = 0xEAE0, .shortcut = keys(CMD, Key::X), .menus = {{{"edit/cut", 10}}}}},
    {C::Copy, {.key = "cmd.copy", .icon = 0xE1CA, .shortcut = keys(CMD, Key::C), .menus = {{{"edit/cut", 20}}}}},
    {C::CopyMerged,
     {.key = "cmd.copy.merged", .icon = 0xE1CA, .shortcut = keys(CMD | SHIFT, Key::C), .menus = {{{"edit/cut", 30}}}}},
    {C::Paste, {.key = "cmd.paste", .icon = 0xE198, .shortcut = keys(CMD, Key::V), .menus = {{{"edit/cut", 40}}}}},
    {C::RecentClear, {.key = "cmd.recent.clear", .icon = 0xE1A0}},
    {C::GamutWarning,
     {.key = "cmd.gamut.warning",
      .icon = 0xE4E0,
      .shortcut = keys(CMD | SHIFT, Key::Y),
      .menus = {{{"image/profile", 30}, {"view/gamut", 10}}},
      .check = Check::Toggle}},
    {C::Rulers,
     {.key = "cmd.rulers",
      .icon = 0xE6B8,
      .shortcut = keys(CMD, Key::R),
      .menus = {{{"view/rulers", 10}}},
      .check = Check::Toggle}},
    {C::Guides,
     {.key = "cmd.guides",
      .icon = 0xE1D8,
      .shortcut = keys(CMD, Key::Semicolon),
      .menus = {{{"view/rulers", 20}}},
      .check = Check::Toggle}},
    {C::GuidesClear, {.key = "cmd.guides.clear", .icon = 0xE21E, .menus = {{{"view/rulers", 30}}}}},
    {C::RulerPx,
     {.key = "cmd.ruler.px", .icon = 0xE6B8, .menus = {{{"view/ruler.units", 10}}}, .check = Check::Toggle}},
    {C::RulerCm,
     {.key = "cmd.ruler.cm", .icon = 0xE6B8, .menus = {{{"view/ruler.units", 20}}}, .check = Check::Toggle}},
    {C::RulerIn,
     {.key = "cmd.ruler.in", .icon = 0xE6B8, .menus = {{{"view/ruler.units", 30}}}, .check = Check::Toggle}},
    {C::Redo, {.key = "redo", .icon = 0xE08C, .shortcut = keys(CMD | SHIFT, Key::Z), .menus = {{{"edit/undo", 20}}}}},
    {C::LayerNewAdjustment, {.key = "layer.new.adjustment", .icon = 0xE434, .menus = {{{"layer/layer.new", 30}}}}},
    {C::LayerNewDialog,
     {.key = "layer.new.dialog",
      .icon = 0xEDF6,
      .shortcut = keys(CMD | SHIFT, Key::N),
      .menus = {{{"layer/layer.new", 10}}}}},
    {C::LayerNew,
     {.key = "layer.new",
      .icon = 0xEDF6,
      .shortcut = keys(CMD | ALT | SHIFT, Key::N),
      .menus = {{{"layer/layer.new", 20}}}}},
    {C::LayerDuplicate,
     {.key = "layer.duplicate", .icon = 0xE1CA, .shortcut = keys(CMD, Key::J), .menus = {{{"layer/duplicate", 10}}}}},
    {C::LayerDupNewDocCmd, {.key = "layer.dup.new.doc.cmd", .icon = 0xE1CC, .menus = {{{"layer/duplicate", 20}}}}},
    {C::Group,
     {.key = "cmd.group", .icon = 0xE25E, .shortcut = keys(CMD, Key::G), .menus = {{{"layer/duplicate", 50}}}}},
    {C::Ungroup,
     {.key = "cmd.ungroup",
      .icon = 0xE256,
      .shortcut = keys(CMD | SHIFT, Key::G),
      .menus = {{{"layer/duplicate", 60}}}}},
    {C::Clip,
     {.key = "cmd.clip", .icon = 0xE04A, .shortcut = keys(CMD | ALT, Key::G), .menus = {{{"layer/mask", 30}}}}},
    {C::GroupNew, {.key = "cmd.group.new", .icon = 0xE25A, .menus = {{{"layer/layer.new", 60}}}}},
    {C::Radial, {.key = "cmd.radial", .icon = 0xE602, .menus = {{{"layer/layer.new", 40}}}}},
    {C::Linear, {.key = "cmd.linear", .icon = 0xE6D4, .menus = {{{"layer/layer.new", 50}}}}},
    {C::LayerAddMask, {.key = "layer.add.mask", .icon = 0xE18C, .menus = {{{"layer/mask", 10}}}}},
    {C::LayerToggleMask, {.key = "layer.toggle.mask", .icon = 0xE18C, .menus = {{{"layer/mask", 20}}}}},
    {C::LayerUp, {.key = "layer.up", .icon = 0xE08E, .menus = {{{"layer/order", 10}}}}},
    {C::LayerDown, {.key = "layer.down", .icon = 0xE03E, .menus = {{{"layer/order", 20}}}}},
    {C::LayerDelete, {.key = "layer.delete", .icon = 0xE4A6, .menus = {{{"layer/duplicate", 70}}}}},
    {C::ResetAdjust, {.key = "cmd.reset.adjust", .icon = 0xE434, .menus = {{{"edit/colours", 30}}}}},
    {C::Transform,
     {.key = "cmd.transform", .icon = 0xE6CE, .shortcut = keys(CMD, Key::T), .menus = {{{"edit/transform", 10}}}}},
    {C::TransformApply, {.key = "cmd.transform.apply", .icon = 0xE182}},
    {C::TransformCancel, {.key = "cmd.transform.cancel", .icon = 0xE4F6}},
    {C::SelectAll,
     {.key = "cmd.select.all", .icon = 0xE746, .shortcut = keys(CMD, Key::A), .menus = {{{"select/all", 10}}}}},
    {C::Deselect,
     {.key = "cmd.deselect", .icon = 0xE69E, .shortcut = keys(CMD, Key::D), .menus = {{{"select/all", 20}}}}},
    {C::SelectInvert,
     {.key = "cmd.select.invert",
      .icon = 0xE744,
      .shortcut = keys(CMD | SHIFT, Key::I),
      .menus = {{{"select/all", 30}}}}},
    {C::SelectDelete, {.key = "cmd.select.delete", .icon = 0xE0AE, .menus = {{{"select/path", 40}}}}},
    {C::CropSelection, {.key = "cmd.crop.selection", .icon = 0xE1D4, .menus = {{{"image/crop", 10}}}}},
    {C::ImageSize,
     {.key = "cmd.image.size", .icon = 0xED6E, .shortcut = keys(CMD | ALT, Key::I), .menus = {{{"image/size", 10}}}}},
    {C::CanvasSize, {.key = "cmd.canvas.size", .icon = 0xE626, .menus = {{{"image/size", 20}}}}},
    {C::Grade,
     {.key = "cmd.grade",
      .icon = 0xE8C2,
      .shortcut = keys(CMD | ALT, Key::E),
      .menus = {{{"image/grade", 10}, {"window/grade", 10}}}}},
    {C::GradeNode,
     {.key = "cmd.grade.node", .icon = 0xE3D6, .shortcut = keys(ALT, Key::S), .menus = {{{"image/grade", 20}}}}},
    {C::GradeLut, {.key = "cmd.grade.lut", .icon = 0xE1DA, .menus = {{{"image/grade", 30}}}}},
    {C::GradeQualifier,
     {.key = "cmd.grade.qualifier", .icon = 0xEAC4, .menus = {{{"image/grade", 40}}}, .check = Check::Toggle}},
    {C::GradeMatte,
     {.key = "cmd.grade.matte",
      .icon = 0xE220,
      .shortcut = keys(SHIFT, Key::H),
      .menus = {{{"image/grade", 50}}},
      .check = Check::Toggle}},
    {C::LevelsBlack,
     {.key = "cmd.levels.black", .icon = 0xE568, .menus = {{{"image/levels", 10}}}, .check = Check::Toggle}},
    {C::LevelsGray,
     {.key = "cmd.levels.gray", .icon = 0xE568, .menus = {{{"image/levels", 20}}}, .check = Check::Toggle}},
    {C::LevelsWhite,
     {.key = "cmd.levels.white", .icon = 0xE568, .menus = {{{"image/levels", 30}}}, .check = Check::Toggle}},
    {C::LevelsAuto, {.key = "cmd.levels.auto", .icon = 0xE6B6, .menus = {{{"image/levels", 40}}}}},
    {C::CurvesPoint,
     {.key = "cmd.curves.point", .icon = 0xE568, .menus = {{{"image/levels", 50}}}, .check = Check::Toggle}},
    {C::WindowCircle, {.key = "cmd.window.circle", .icon = 0xE18A, .menus = {{{"layer/windows", 10}}}}},
    {C::WindowRect, {.key = "cmd.window.rect", .icon = 0xE3F0, .menus = {{{"layer/windows", 20}}}}},
    {C::WindowLinear, {.key = "cmd.window.linear", .icon = 0xEB42, .menus = {{{"layer/windows", 30}}}}},
    {C::WindowPolygon,
     {.key = "cmd.window.polygon", .icon = 0xE6D0, .menus = {{{"layer/windows", 40}}}, .check = Check::Toggle}},
    {C::WindowSelection, {.key = "cmd.window.selection", .icon = 0xEAF6, .menus = {{{"layer/windows", 50}}}}},
    {C::Refine,
     {.key = "cmd.refine",
      .icon = 0xE9C0,
      .shortcut = keys(CMD | ALT, Key::R),
      .menus = {{{"image/crop", 30}, {"select/refine", 20}}}}},
    {C::RefineApply, {.key = "refine.apply", .icon = 0xE9C0}},
    {C::RefineCancel, {.key = "cmd.refine.cancel", .icon = 0xE4F6}},
    {C::ContentFill, {.key = "cmd.content.fill", .icon = 0xEAF8, .menus = {{{"edit/transform", 40}}}}},
    {C::ContentFillApply, {.key = "cmd.content.fill.apply", .icon = 0xEAF8}},
    {C::ContentFillCancel, {.key = "cmd.content.fill.cancel", .icon = 0xE4F6}},
    {C::SelectFeather,
     {.key = "cmd.select.feather",
      .icon = 0xE566,
      .shortcut = keys(SHIFT, Key::F6),
      .menus = {{{"select/refine", 10}}}}},
    {C::FeatherApply, {.key = "cmd.feather.apply", .icon = 0xE566}},
    {C::FeatherCancel, {.key = "cmd.feather.cancel", .icon = 0xE4F6}},
    {C::CompareBefore, {.key = "cmd.compare.before", .icon = 0xE18C, .alone = Key::Backslash}},
    {C::CompareSplit, {.key = "cmd.compare.split", .icon = 0xE870, .alone = Key::Y}},
    {C::LayersPanel,
     {.key = "cmd.layers.panel",
      .icon = 0xE466,
      .shortcut = keys(0, Key::F7),
      .menus = {{{"view/gamut", 20}}},
      .check = Check::Toggle}},
    {C::SideHide, {.key = "cmd.side.hide", .icon = 0xEC24, .alone = Key::Tab, .menus = {{{"view/gamut", 30}}}}},
    {C::Fullscreen, {.key = "cmd.fullscreen", .icon = 0xE0A2, .alone = Key::F, .menus = {{{"view/gamut", 40}}}}},
    {C::RawWbPick, {.key = "cmd.raw.wb.pick", .icon = 0xE568, .shortcut = keys(SHIFT, Key::W)}},
    {C::RawWbAuto, {.key = "cmd.raw.wb.auto", .icon = 0xE6A2, .shortcut = keys(CMD | SHIFT, Key::U)}},
    {C::MaskLinear,
     {.key = "cmd.mask.linear",
      .icon = 0xEB42,
      .shortcut = keys(SHIFT, Key::M),
      .menus = {{{"image/develop.masks", 10}}},
      .check = Check::Toggle}},
    {C::MaskRadial,
     {.key = "cmd.mask.radial",
      .icon = 0xE602,
      .shortcut = keys(SHIFT, Key::R),
      .menus = {{{"image/develop.masks", 20}}},
      .check = Check::Toggle}},
    {C::MaskBrush,
     {.key = "cmd.mask.brush",
      .icon = 0xE6F0,
      .shortcut = keys(SHIFT, Key::K),
      .menus = {{{"image/develop.masks", 30}}},
      .check = Check::Toggle}},
    {C::MaskOverlay,
     {.key = "cmd.mask.overlay",
      .icon = 0xE220,
      .shortcut = keys(SHIFT, Key::O),
      .menus = {{{"image/develop.masks", 40}}},
      .check = Check::Toggle}},
    {C::RawProcess, {.key = "cmd.raw.process", .icon = 0xE094}},
    {C::RawImageLayer, {.key = "cmd.raw.image.layer", .icon = 0xE2CA, .menus = {{{"layer/duplicate", 30}}}}},
    {C::RawBw, {.key = "cmd.raw.bw", .icon = 0xE18E}},
    {C::RawDuplicateBw, {.key = "cmd.raw.duplicate.bw", .icon = 0xE1CC, .menus = {{{"layer/duplicate", 40}}}}},
    {C::RawExportNegative, {.key = "cmd.raw.export.negative", .icon = 0xE792, .menus = {{{"file/export", 20}}}}},
    {C::RawBwPhoto, {.key = "cmd.raw.bw.photo", .icon = 0xE47C}},
    {C::RawBwFamilies, {.key = "cmd.raw.bw.families", .icon = 0xE220}},
    {C::RawBwZonesPhoto, {.key = "cmd.raw.bw.zones.photo", .icon = 0xE47C}},
    {C::RawBwZoneMap, {.key = "cmd.raw.bw.zone.map", .icon = 0xE220}},
    {C::Perspective,
     {.key = "cmd.perspective",
      .icon = 0xEBE6,
      .shortcut = keys(CMD | SHIFT, Key::T),
      .menus = {{{"image/crop", 20}}}}},
    {C::PerspApply, {.key = "persp.apply", .icon = 0xEBE6}},
    {C::PerspectiveCancel, {.key = "cmd.perspective.cancel", .icon = 0xE4F6}},
    {C::ChannelSave, {.key = "cmd.channel.save", .icon = 0xEAF8, .menus = {{{"select/path", 20}}}}},
    {C::ChannelLoad, {.key = "cmd.channel.load", .icon = 0xE69C, .menus = {{{"select/path", 30}}}}},
    {C::ChannelDelete, {.key = "cmd.channel.delete", .icon = 0xE4A6}},
    {C::ChannelRgb,
     {.key = "cmd.channel.rgb",
      .icon = 0xE192,
      .shortcut = keys(CMD, Key::Digit2),
      .menus = {{{"view/channels", 10}}},
      .check = Check::Choice}},
    {C::ChannelRed,
     {.key = "cmd.channel.red",
      .icon = 0xE192,
      .shortcut = keys(CMD, Key::Digit3),
      .menus = {{{"view/channels", 20}}},
      .check = Check::Choice}},
    {C::ChannelGreen,
     {.key = "cmd.channel.green",
      .icon = 0xE192,
      .shortcut = keys(CMD, Key::Digit4),
      .menus = {{{"view/channels", 30}}},
      .check = Check::Choice}},
    {C::ChannelBlue,
     {.key = "cmd.channel.blue",
      .icon = 0xE192,
      .shortcut = keys(CMD, Key::Digit5),
      .menus = {{{"view/channels", 40}}},
      .check = Check::Choice}},
    {C::Channel4,
     {.key = "cmd.channel.4",
      .icon = 0xE192,
      .shortcut = keys(CMD, Key::Digit6),
      .menus = {{{"view/channels", 50}}},
      .check = Check::Choice}},
    {C::RotateCw, {.key = "cmd.rotate.cw", .icon = 0xE036, .menus = {{{"image/rotation", 10}}}}},
    {C::RotateCcw, {.key = "cmd.rotate.ccw", .icon = 0xE038, .menus = {{{"image/rotation", 20}}}}},
    {C::Rotate180, {.key = "cmd.rotate.180", .icon = 0xE094, .menus = {{{"image/rotation", 30}}}}},
    {C::FlipImageH, {.key = "cmd.flip.image.h", .icon = 0xED6A, .menus = {{{"image/rotation", 40}}}}},
    {C::FlipImageV, {.key = "cmd.flip.image.v", .icon = 0xED6C, .menus = {{{"image/rotation", 50}}}}},
    {C::FlipLayerH, {.key = "cmd.flip.layer.h", .icon = 0xED6A, .menus = {{{"edit/transform", 20}}}}},
    {C::FlipLayerV, {.key = "cmd.flip.layer.v", .icon = 0xED6C, .menus = {{{"edit/transform", 30}}}}},
    {C::ToolMove, {.key = "tool.move", .icon = 0xE0A4, .alone = Key::V}},
    {C::ToolMarquee, {.key = "tool.marquee", .icon = 0xE69A, .alone = Key::M}},
    {C::ToolLasso, {.key = "tool.lasso", .icon = 0xEDC6, .alone = Key::L}},
    {C::ToolPolylasso, {.key = "tool.polylasso", .icon = 0xE6D0}},
    {C::ToolMaglasso, {.key = "tool.maglasso", .icon = 0xE680}},
    {C::ToolQuick, {.key = "tool.quick", .icon = 0xE590, .alone = Key::W, .menus = {{{"select/refine", 30}}}}},
    {C::ToolWand, {.key = "tool.wand", .icon = 0xE6B6, .menus = {{{"select/refine", 40}}}}},
    {C::ToolPen, {.key = "tool.pen", .icon = 0xE3AC, .alone = Key::P}},
    {C::PathSelect,
     {.key = "cmd.path.select", .icon = 0xE69C, .shortcut = keys(CMD, Key::Enter), .menus = {{{"select/path", 10}}}}},
    {C::PathDelete, {.key = "cmd.path.delete", .icon = 0xE4A6}},
    {C::ToolCrop, {.key = "tool.crop", .icon = 0xE1D4, .alone = Key::C}},
    {C::CropApply, {.key = "cmd.crop.apply", .icon = 0xE1D4}},
    {C::CropReset, {.key = "cmd.crop.reset", .icon = 0xE038}},
    {C::Straighten, {.key = "cmd.straighten", .icon = 0xE6B8}},
    {C::ToolHeal, {.key = "tool.heal", .icon = 0xE0B2, .alone = Key::J}},
    {C::ToolPatch, {.key = "tool.patch", .icon = 0xE82E}},
    {C::ToolRemove, {.key = "tool.remove", .icon = 0xE6A2}},
    {C::ToolClone, {.key = "tool.clone", .icon = 0xEA48, .alone = Key::S}},
    {C::ToolLiquify,
     {.key = "tool.liquify",
      .icon = 0xEC92,
      .shortcut = keys(CMD | SHIFT, Key::X),
      .menus = {{{"filter/liquify", 10}}}}},
    {C::LiquifyApply, {.key = "cmd.liquify.apply", .icon = 0xE182}},
    {C::LiquifyCancel, {.key = "cmd.liquify.cancel", .icon = 0xE4F6}},
    {C::LiquifyReset, {.key = "cmd.liquify.reset", .icon = 0xE08A}},
    {C::ApplyImage, {.key = "cmd.apply.image", .icon = 0xE466, .menus = {{{"image/invert", 30}}}}},
    {C::Invert,
     {.key = "cmd.invert", .icon = 0xE18E, .shortcut = keys(CMD, Key::I), .menus = {{{"image/invert", 10}}}}},
    {C::ScanConvert,
     {.key = "cmd.scan.convert", .icon = 0xE792, .menus = {{{"image/invert", 20}, {"layer/scan", 10}}}}},
    {C::ScanBake, {.key = "cmd.scan.bake", .icon = 0xE2CC, .menus = {{{"layer/scan", 20}}}}},
    {C::ScanRemove, {.key = "cmd.scan.remove", .icon = 0xE4A6, .menus = {{{"layer/scan", 30}}}}},
    {C::Flatten, {.key = "cmd.flatten", .icon = 0xE468, .menus = {{{"layer/flatten", 10}}}}},
    {C::ProfileConvert, {.key = "cmd.profile.convert", .icon = 0xE6C8, .menus = {{{"image/profile", 10}}}}},
    {C::ProfileAssign, {.key = "cmd.profile.assign", .icon = 0xE6C8, .menus = {{{"image/profile", 20}}}}},
    {C::ModeRgb, {.key = "cmd.mode.rgb", .icon = 0xE5B8, .menus = {{{"image/mode", 20}}}, .check = Check::Choice}},
    {C::ModeGray, {.key = "cmd.mode.gray", .icon = 0xE5B8, .menus = {{{"image/mode", 10}}}, .check = Check::Choice}},
    {C::ModeLab, {.key = "cmd.mode.lab", .icon = 0xE5B8, .menus = {{{"image/mode", 40}}}, .check = Check::Choice}},
    {C::ModeCmyk, {.key = "cmd.mode.cmyk", .icon = 0xE5B8, .menus = {{{"image/mode", 30}}}, .check = Check::Choice}},
    {C::Mode8, {.key = "cmd.mode.8", .icon = 0xE5B8, .menus = {{{"image/depth", 10}}}, .check = Check::Choice}},
    {C::Mode16, {.key = "cmd.mode.16", .icon = 0xE5B8, .menus = {{{"image/depth", 20}}}, .check = Check::Choice}},
    {C::FilterRepeat,
     {.key = "cmd.filter.repeat",
      .icon = 0xE3F6,
      .shortcut = keys(CMD | ALT, Key::F),
      .menus = {{{"filter/repeat", 10}}}}},
    {C::FilterGaussian, {.key = "cmd.filter.gaussian", .icon = 0xE210, .menus = {{{"filter/blur", 10}}}}},
    {C::FilterMotion, {.key = "cmd.filter.motion", .icon = 0xE5D2, .menus = {{{"filter/blur", 20}}}}},
    {C::FilterHighpass, {.key = "cmd.filter.highpass", .icon = 0xEA9A, .menus = {{{"filter/sharpen", 20}}}}},
    {C::FilterUnsharp, {.key = "cmd.filter.unsharp", .icon = 0xE1EC, .menus = {{{"filter/sharpen", 10}}}}},
    {C::FilterNoise, {.key = "cmd.filter.noise", .icon = 0xE1FC, .menus = {{{"filter/noise", 10}}}}},
    {C::FilterMedian, {.key = "cmd.filter.median", .icon = 0xE266, .menus = {{{"filter/noise", 20}}}}},
    {C::FilterMinimum, {.key = "cmd.filter.minimum", .icon = 0xE09E, .menus = {{{"filter/other", 10}}}}},
    {C::FilterMaximum, {.key = "cmd.filter.maximum", .icon = 0xE0A6, .menus = {{{"filter/other", 20}}}}},
    {C::FilterDefringe, {.key = "cmd.filter.defringe", .icon = 0xE598, .menus = {{{"filter/noise", 30}}}}},
    {C::PresetSaveDevelop, {.key = "cmd.preset.save.develop", .icon = 0xE5F0}},
    {C::PresetSaveEdit, {.key = "cmd.preset.save.edit", .icon = 0xE5F0}},
    {C::DevelopCopy,
     {.key = "cmd.develop.copy",
      .icon = 0xE1CA,
      .shortcut = keys(CMD | ALT, Key::C),
      .menus = {{{"edit/develop", 10}}}}},
    {C::DevelopPaste,
     {.key = "cmd.develop.paste",
      .icon = 0xE198,
      .shortcut = keys(CMD | ALT, Key::V),
      .menus = {{{"edit/develop", 20}}}}},
    {C::DevelopPasteAll, {.key = "cmd.develop.paste.all", .icon = 0xE466, .menus = {{{"edit/develop", 30}}}}},
    {C::LibToggle,
     {.key = "cmd.lib.toggle", .icon = 0xE464, .shortcut = keys(CMD | SHIFT, Key::L), .menus = {{{"view/lib", 10}}}}},
    {C::LibFolder,
     {.key = "cmd.lib.folder", .icon = 0xE258, .shortcut = keys(CMD | ALT, Key::O), .menus = {{{"file/lib", 10}}}}},
    {C::FilterApply, {.key = "cmd.filter.apply", .icon = 0xE182}},
    {C::FilterCancel, {.key = "cmd.filter.cancel", .icon = 0xE4F6}},
    {C::ToolBrush, {.key = "tool.brush", .icon = 0xE6F0, .alone = Key::B}},
    {C::ToolMixer, {.key = "tool.mixer", .icon = 0xE6F2}},
    {C::ToolEraser, {.key = "tool.eraser", .icon = 0xE21E, .alone = Key::E}},
    {C::ToolBucket, {.key = "tool.bucket", .icon = 0xE392, .alone = Key::G}},
    {C::ToolGradient, {.key = "tool.gradient", .icon = 0xEB42}},
    {C::ToolDodge, {.key = "tool.dodge", .icon = 0xE472, .alone = Key::O}},
    {C::ToolBurn, {.key = "tool.burn", .icon = 0xE624}},
    {C::ToolEyedropper, {.key = "tool.eyedropper", .icon = 0xE568, .alone = Key::I}},
    {C::ToolHand, {.key = "tool.hand", .icon = 0xE298, .alone = Key::H}},
    {C::ToolZoom, {.key = "tool.zoom", .icon = 0xE30C, .alone = Key::Z}},
    {C::ZoomFit,
     {.key = "cmd.zoom.fit", .icon = 0xE1D0, .shortcut = keys(CMD, Key::Digit0), .menus = {{{"view/zoom", 30}}}}},
    {C::Zoom100,
     {.key = "cmd.zoom.100", .icon = 0xE626, .shortcut = keys(CMD, Key::Digit1), .menus = {{{"view/zoom", 40}}}}},
    {C::ZoomIn,
     {.key = "cmd.zoom.in", .icon = 0xE30C, .shortcut = keys(CMD, Key::Equals), .menus = {{{"view/zoom", 10}}}}},
    {C::ZoomOut,
     {.key = "cmd.zoom.out", .icon = 0xE30C, .shortcut = keys(CMD, Key::Minus), .menus = {{{"view/zoom", 20}}}}},
    {C::SwapColors, {.key = "cmd.swap.colors", .icon = 0xE83C, .alone = Key::X, .menus = {{{"edit/colours", 10}}}}},
    {C::DefaultColors,
     {.key = "cmd.default.colors", .icon = 0xE462, .alone = Key::D, .menus = {{{"edit/colours", 20}}}}},
    {C::BrushSmaller, {.key = "cmd.brush.smaller", .icon = 0xE32C, .alone = Key::LeftBracket}},
    {C::BrushBigger, {.key = "cmd.brush.bigger", .icon = 0xE3D6, .alone = Key::RightBracket}},
    {C::BrushSofter, {.key = "cmd.brush.softer", .icon = 0xE602, .alone = Key::LeftBrace}},
    {C::BrushHarder, {.key = "cmd.brush.harder", .icon = 0xE18A, .alone = Key::RightBrace}},
    {C::Language, {.key = "cmd.language", .icon = 0xE288, .menus = {{{"window/grade", 20}}}}},
    {C::Settings,
     {.key = "cmd.settings", .icon = 0xE272, .shortcut = keys(CMD, Key::Comma), .menus = {{{"edit/settings", 10}}}}},
    {C::About, {.key = "cmd.about", .icon = 0xE2CE, .menus = {{{"help/about", 10}}}}},
    {C::UpdatesCheck, {.key = "cmd.updates.check", .icon = 0xE030, .menus = {{{"help/updates", 10}}}}},
    {C::Sample, {.key = "cmd.sample", .icon = 0xE256, .menus = {{{"file/lib", 40}}}}},
    {C::SearchActions,
     {.key = "search.actions",
      .icon = 0xE30C,
      .shortcut = keys(CMD, Key::K),
      .menus = {{{"help/search", 10}}},
      .in_palette = false}},
};

constexpr std::string_view KEY_NAMES[] = {
    "A",   "B",   "C",     "D",   "E",   "F",   "G",   "H",   "I",   "J",   "K",   "L",   "M",   "N",
    "O",   "P",   "Q",     "R",   "S",   "T",   "U",   "V",   "W",   "X",   "Y",   "Z",   "0",   "1",
    "2",   "3",   "4",     "5",   "6",   "7",   "8",   "9",   "F1",  "F2",  "F3",  "F4",  "F5",  "F6",
    "F7",  "F8",  "F9",    "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20",
    "F21", "F22", "F23",   "F24", "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32", "F33", "F34",
    "F35", "Tab", "Enter", "[",   "]",   "{",   "}",   "\\",  ";",   ",",   "=",   "-"};
static_assert(std::size(KEY_NAMES) == size_t(Key::Minus) + 1);

// The first value `named` hands out: the built-in commands use those below.
constexpr uint8_t FIRST_FREE = 196;

// Every defined row. A slot is written once, before `present` is set; readers on any thread see it whole or
// not at all.
struct Table {
  std::array<Face, VALUE_COUNT> faces{};
  std::array<std::array<char, 4>, VALUE_COUNT> icon_text{};
  std::array<std::atomic<bool>, VALUE_COUNT> present{};
  std::mutex mutex;  // guards the rest
  std::map<std::string, Command, std::less<>> by_name;
  std::vector<Command> order;
  uint8_t next_free = FIRST_FREE;
  std::atomic<size_t> generation{0};

  // Under the lock.
  void publish(Command c, const Face& face) {
    const auto v = static_cast<uint8_t>(c);
    if (present[v].load(std::memory_order_relaxed)) {
      if (faces[v] == face) return;
      throw std::logic_error("command \"" + std::string(face.key) + "\" is defined twice with different rows");
    }
    if (face.key.empty() || face.icon == 0) throw std::logic_error("a command row needs its key and icon");
    for (Command other : order) {
      const Face& f = faces[static_cast<uint8_t>(other)];
      if (face.shortcut && f.shortcut == face.shortcut)
        throw std::logic_error("\"" + std::string(face.key) + "\" takes the shortcut of \"" + std::string(f.key) +
                               "\"");
      if (face.alone && f.alone == face.alone)
        throw std::logic_error("\"" + std::string(face.key) + "\" takes the single key of \"" + std::string(f.key) +
                               "\"");
    }
    if (auto it = by_name.find(face.key); it != by_name.end() && it->second != c)
      throw std::logic_error("two commands are named \"" + std::string(face.key) + "\"");
    faces[v] = face;
    const uint32_t cp = face.icon;  // every icon is in the private-use block: three bytes of UTF-8
    icon_text[v] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                    static_cast<char>(0x80 | (cp & 0x3F)), 0};
    by_name.emplace(std::string(face.key), c);
    order.push_back(c);
    present[v].store(true, std::memory_order_release);
    generation.fetch_add(1, std::memory_order_release);
  }
};

Table& table() {
  static Table* t = [] {
    auto* made = new Table;  // kept to the end of the process: lookups may run during static destruction
    std::lock_guard lock(made->mutex);
    for (const auto& [c, face] : BUILT_IN) made->publish(c, face);
    return made;
  }();
  return *t;
}

const Face* face_of(Command c) {
  const auto v = static_cast<uint8_t>(c);
  Table& t = table();
  return t.present[v].load(std::memory_order_acquire) ? &t.faces[v] : nullptr;
}

}  // namespace

Command named(std::string_view key) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  if (auto it = t.by_name.find(key); it != t.by_name.end()) return it->second;
  if (t.next_free == NO_KEY) throw std::logic_error("no command value is left for \"" + std::string(key) + "\"");
  const auto c = static_cast<Command>(t.next_free++);
  t.by_name.emplace(std::string(key), c);
  return c;
}

void define(Command c, const Face& face) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  Face f = face;
  if (f.key.empty()) {
    // The row takes the name the command was made with (kept by the table, so the view stays valid).
    for (const auto& [name, named_c] : t.by_name)
      if (named_c == c) f.key = name;
  }
  t.publish(c, f);
}

bool is_command(uint8_t value) { return face_of(static_cast<Command>(value)) != nullptr; }

std::optional<Command> from_value(uint8_t value) {
  if (!is_command(value)) return std::nullopt;
  return static_cast<Command>(value);
}

std::string_view label_key(Command c) {
  const Face* f = face_of(c);
  return f ? f->key : std::string_view();
}

std::string_view icon(Command c) {
  return face_of(c) ? std::string_view(table().icon_text[static_cast<uint8_t>(c)].data(), 3) : std::string_view();
}

uint32_t icon_code_point(Command c) {
  const Face* f = face_of(c);
  return f ? f->icon : 0;
}

std::optional<Shortcut> shortcut(Command c) {
  const Face* f = face_of(c);
  return f ? f->shortcut : std::nullopt;
}

std::optional<Key> key_alone(Command c) {
  const Face* f = face_of(c);
  return f ? f->alone : std::nullopt;
}

std::array<MenuPlace, 2> menu_places(Command c) {
  const Face* f = face_of(c);
  return f ? f->menus : std::array<MenuPlace, 2>{};
}

Check check(Command c) {
  const Face* f = face_of(c);
  return f ? f->check : Check::None;
}

std::vector<Command> defined() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return t.order;
}

std::vector<Command> all() {
  std::vector<Command> out = defined();
  std::erase_if(out, [](Command c) { return !face_of(c)->in_palette; });
  return out;
}

size_t generation() { return table().generation.load(std::memory_order_acquire); }

std::string_view key_name(Key k) {
  const auto i = static_cast<size_t>(k);
  return i < std::size(KEY_NAMES) ? KEY_NAMES[i] : std::string_view();
}

bool letter_or_digit(Key k) {
  const std::string_view n = key_name(k);
  if (n.size() != 1) return false;
  const char ch = n[0];
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

}  // namespace command
