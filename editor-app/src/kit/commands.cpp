#include "kit/commands.h"

#include <array>

namespace command {

namespace {

constexpr uint8_t ALT = 1, CTRL = 2, SHIFT = 4, MAC = 8, CMD = 16;

struct PackedShortcut {
  uint8_t mods = 0;
  uint8_t key = NO_KEY;
  constexpr PackedShortcut() = default;
  constexpr PackedShortcut(int m, Key k) : mods(static_cast<uint8_t>(m)), key(static_cast<uint8_t>(k)) {}
};
constexpr PackedShortcut NO_SHORTCUT{};
constexpr Key NO_SINGLE{NO_KEY};

struct Row {
  std::string_view label_key;
  uint32_t icon;
  PackedShortcut shortcut;
  Key alone;
};

// Indexed by the command value.
constexpr Row ROWS[] = {
    {"open.photo", 0xE256, {CMD, Key::O}, NO_SINGLE},  // 0
    {"place.image", 0xE836, NO_SHORTCUT, NO_SINGLE},  // 1
    {"cmd.merge", 0xE466, NO_SHORTCUT, NO_SINGLE},  // 2
    {"save", 0xE248, {CMD, Key::S}, NO_SINGLE},  // 3
    {"save.as", 0xE248, {CMD | SHIFT, Key::S}, NO_SINGLE},  // 4
    {"quit", 0xE42A, {CMD, Key::Q}, NO_SINGLE},  // 5
    {"psd.depth.to8", 0xE466, NO_SHORTCUT, NO_SINGLE},  // 6
    {"export.as", 0xEAF0, {CMD | ALT | SHIFT, Key::W}, NO_SINGLE},  // 7
    {"tab.close", 0xE4F6, {CMD, Key::W}, NO_SINGLE},  // 8
    {"tab.next", 0xE06C, {CTRL, Key::Tab}, NO_SINGLE},  // 9
    {"tab.prev", 0xE058, {CTRL | SHIFT, Key::Tab}, NO_SINGLE},  // 10
    {"undo", 0xE08A, {CMD, Key::Z}, NO_SINGLE},  // 11
    {"cmd.cut", 0xEAE0, {CMD, Key::X}, NO_SINGLE},  // 12
    {"cmd.copy", 0xE1CA, {CMD, Key::C}, NO_SINGLE},  // 13
    {"cmd.copy.merged", 0xE1CA, {CMD | SHIFT, Key::C}, NO_SINGLE},  // 14
    {"cmd.paste", 0xE198, {CMD, Key::V}, NO_SINGLE},  // 15
    {"cmd.recent.clear", 0xE1A0, NO_SHORTCUT, NO_SINGLE},  // 16
    {"cmd.gamut.warning", 0xE4E0, {CMD | SHIFT, Key::Y}, NO_SINGLE},  // 17
    {"cmd.rulers", 0xE6B8, {CMD, Key::R}, NO_SINGLE},  // 18
    {"cmd.guides", 0xE1D8, {CMD, Key::Semicolon}, NO_SINGLE},  // 19
    {"cmd.guides.clear", 0xE21E, NO_SHORTCUT, NO_SINGLE},  // 20
    {"cmd.ruler.px", 0xE6B8, NO_SHORTCUT, NO_SINGLE},  // 21
    {"cmd.ruler.cm", 0xE6B8, NO_SHORTCUT, NO_SINGLE},  // 22
    {"cmd.ruler.in", 0xE6B8, NO_SHORTCUT, NO_SINGLE},  // 23
    {"redo", 0xE08C, {CMD | SHIFT, Key::Z}, NO_SINGLE},  // 24
    {"layer.new.dialog", 0xEDF6, {CMD | SHIFT, Key::N}, NO_SINGLE},  // 25
    {"layer.new.adjustment", 0xE434, NO_SHORTCUT, NO_SINGLE},  // 26
    {"layer.new", 0xEDF6, {CMD | ALT | SHIFT, Key::N}, NO_SINGLE},  // 27
    {"layer.duplicate", 0xE1CA, {CMD, Key::J}, NO_SINGLE},  // 28
    {"layer.dup.new.doc.cmd", 0xE1CC, NO_SHORTCUT, NO_SINGLE},  // 29
    {"cmd.group", 0xE25E, {CMD, Key::G}, NO_SINGLE},  // 30
    {"cmd.channel.save", 0xEAF8, NO_SHORTCUT, NO_SINGLE},  // 31
    {"cmd.channel.load", 0xE69C, NO_SHORTCUT, NO_SINGLE},  // 32
    {"cmd.channel.delete", 0xE4A6, NO_SHORTCUT, NO_SINGLE},  // 33
    {"cmd.channel.rgb", 0xE192, {CMD, Key::Digit2}, NO_SINGLE},  // 34
    {"cmd.channel.red", 0xE192, {CMD, Key::Digit3}, NO_SINGLE},  // 35
    {"cmd.channel.green", 0xE192, {CMD, Key::Digit4}, NO_SINGLE},  // 36
    {"cmd.channel.blue", 0xE192, {CMD, Key::Digit5}, NO_SINGLE},  // 37
    {"cmd.channel.4", 0xE192, {CMD, Key::Digit6}, NO_SINGLE},  // 38
    {"cmd.ungroup", 0xE256, {CMD | SHIFT, Key::G}, NO_SINGLE},  // 39
    {"cmd.clip", 0xE04A, {CMD | ALT, Key::G}, NO_SINGLE},  // 40
    {"cmd.group.new", 0xE25A, NO_SHORTCUT, NO_SINGLE},  // 41
    {"cmd.radial", 0xE602, NO_SHORTCUT, NO_SINGLE},  // 42
    {"cmd.linear", 0xE6D4, NO_SHORTCUT, NO_SINGLE},  // 43
    {"layer.delete", 0xE4A6, NO_SHORTCUT, NO_SINGLE},  // 44
    {"layer.add.mask", 0xE18C, NO_SHORTCUT, NO_SINGLE},  // 45
    {"layer.toggle.mask", 0xE18C, NO_SHORTCUT, NO_SINGLE},  // 46
    {"layer.up", 0xE08E, NO_SHORTCUT, NO_SINGLE},  // 47
    {"layer.down", 0xE03E, NO_SHORTCUT, NO_SINGLE},  // 48
    {"cmd.transform", 0xE6CE, {CMD, Key::T}, NO_SINGLE},  // 49
    {"cmd.transform.apply", 0xE182, NO_SHORTCUT, NO_SINGLE},  // 50
    {"cmd.transform.cancel", 0xE4F6, NO_SHORTCUT, NO_SINGLE},  // 51
    {"cmd.select.all", 0xE746, {CMD, Key::A}, NO_SINGLE},  // 52
    {"cmd.deselect", 0xE69E, {CMD, Key::D}, NO_SINGLE},  // 53
    {"cmd.select.invert", 0xE744, {CMD | SHIFT, Key::I}, NO_SINGLE},  // 54
    {"cmd.select.delete", 0xE0AE, NO_SHORTCUT, NO_SINGLE},  // 55
    {"cmd.crop.selection", 0xE1D4, NO_SHORTCUT, NO_SINGLE},  // 56
    {"cmd.image.size", 0xED6E, {CMD | ALT, Key::I}, NO_SINGLE},  // 57
    {"cmd.canvas.size", 0xE626, NO_SHORTCUT, NO_SINGLE},  // 58
    {"cmd.grade", 0xE8C2, {CMD | ALT, Key::E}, NO_SINGLE},  // 59
    {"cmd.grade.node", 0xE3D6, {ALT, Key::S}, NO_SINGLE},  // 60
    {"cmd.grade.lut", 0xE1DA, NO_SHORTCUT, NO_SINGLE},  // 61
    {"cmd.grade.qualifier", 0xEAC4, NO_SHORTCUT, NO_SINGLE},  // 62
    {"cmd.grade.matte", 0xE220, {SHIFT, Key::H}, NO_SINGLE},  // 63
    {"cmd.levels.black", 0xE568, NO_SHORTCUT, NO_SINGLE},  // 64
    {"cmd.levels.gray", 0xE568, NO_SHORTCUT, NO_SINGLE},  // 65
    {"cmd.levels.white", 0xE568, NO_SHORTCUT, NO_SINGLE},  // 66
    {"cmd.levels.auto", 0xE6B6, NO_SHORTCUT, NO_SINGLE},  // 67
    {"cmd.curves.point", 0xE568, NO_SHORTCUT, NO_SINGLE},  // 68
    {"cmd.window.circle", 0xE18A, NO_SHORTCUT, NO_SINGLE},  // 69
    {"cmd.window.rect", 0xE3F0, NO_SHORTCUT, NO_SINGLE},  // 70
    {"cmd.window.linear", 0xEB42, NO_SHORTCUT, NO_SINGLE},  // 71
    {"cmd.window.polygon", 0xE6D0, NO_SHORTCUT, NO_SINGLE},  // 72
    {"cmd.window.selection", 0xEAF6, NO_SHORTCUT, NO_SINGLE},  // 73
    {"cmd.refine", 0xE9C0, {CMD | ALT, Key::R}, NO_SINGLE},  // 74
    {"refine.apply", 0xE9C0, NO_SHORTCUT, NO_SINGLE},  // 75
    {"cmd.refine.cancel", 0xE4F6, NO_SHORTCUT, NO_SINGLE},  // 76
    {"cmd.content.fill", 0xEAF8, NO_SHORTCUT, NO_SINGLE},  // 77
    {"cmd.content.fill.apply", 0xEAF8, NO_SHORTCUT, NO_SINGLE},  // 78
    {"cmd.content.fill.cancel", 0xE4F6, NO_SHORTCUT, NO_SINGLE},  // 79
    {"cmd.select.feather", 0xE566, {SHIFT, Key::F6}, NO_SINGLE},  // 80
    {"cmd.feather.apply", 0xE566, NO_SHORTCUT, NO_SINGLE},  // 81
    {"cmd.feather.cancel", 0xE4F6, NO_SHORTCUT, NO_SINGLE},  // 82
    {"cmd.compare.before", 0xE18C, NO_SHORTCUT, Key::Backslash},  // 83
    {"cmd.compare.split", 0xE870, NO_SHORTCUT, Key::Y},  // 84
    {"cmd.layers.panel", 0xE466, {0, Key::F7}, NO_SINGLE},  // 85
    {"cmd.side.hide", 0xEC24, NO_SHORTCUT, Key::Tab},  // 86
    {"cmd.fullscreen", 0xE0A2, NO_SHORTCUT, Key::F},  // 87
    {"cmd.raw.wb.pick", 0xE568, {SHIFT, Key::W}, NO_SINGLE},  // 88
    {"cmd.raw.wb.auto", 0xE6A2, {CMD | SHIFT, Key::U}, NO_SINGLE},  // 89
    {"cmd.mask.linear", 0xEB42, {SHIFT, Key::M}, NO_SINGLE},  // 90
    {"cmd.mask.radial", 0xE602, {SHIFT, Key::R}, NO_SINGLE},  // 91
    {"cmd.mask.brush", 0xE6F0, {SHIFT, Key::K}, NO_SINGLE},  // 92
    {"cmd.mask.overlay", 0xE220, {SHIFT, Key::O}, NO_SINGLE},  // 93
    {"cmd.perspective", 0xEBE6, {CMD | SHIFT, Key::T}, NO_SINGLE},  // 94
    {"persp.apply", 0xEBE6, NO_SHORTCUT, NO_SINGLE},  // 95
    {"cmd.perspective.cancel", 0xE4F6, NO_SHORTCUT, NO_SINGLE},  // 96
    {"cmd.rotate.cw", 0xE036, NO_SHORTCUT, NO_SINGLE},  // 97
    {"cmd.rotate.ccw", 0xE038, NO_SHORTCUT, NO_SINGLE},  // 98
    {"cmd.rotate.180", 0xE094, NO_SHORTCUT, NO_SINGLE},  // 99
    {"cmd.flip.image.h", 0xED6A, NO_SHORTCUT, NO_SINGLE},  // 100
    {"cmd.flip.image.v", 0xED6C, NO_SHORTCUT, NO_SINGLE},  // 101
    {"cmd.flip.layer.h", 0xED6A, NO_SHORTCUT, NO_SINGLE},  // 102
    {"cmd.flip.layer.v", 0xED6C, NO_SHORTCUT, NO_SINGLE},  // 103
    {"tool.move", 0xE0A4, NO_SHORTCUT, Key::V},  // 104
    {"tool.marquee", 0xE69A, NO_SHORTCUT, Key::M},  // 105
    {"tool.lasso", 0xEDC6, NO_SHORTCUT, Key::L},  // 106
    {"tool.polylasso", 0xE6D0, NO_SHORTCUT, NO_SINGLE},  // 107
    {"tool.maglasso", 0xE680, NO_SHORTCUT, NO_SINGLE},  // 108
    {"tool.crop", 0xE1D4, NO_SHORTCUT, Key::C},  // 109
    {"tool.heal", 0xE0B2, NO_SHORTCUT, Key::J},  // 110
    {"tool.patch", 0xE82E, NO_SHORTCUT, NO_SINGLE},  // 111
    {"tool.remove", 0xE6A2, NO_SHORTCUT, NO_SINGLE},  // 112
    {"tool.bucket", 0xE392, NO_SHORTCUT, Key::G},  // 113
    {"tool.gradient", 0xEB42, NO_SHORTCUT, NO_SINGLE},  // 114
    {"tool.pen", 0xE3AC, NO_SHORTCUT, Key::P},  // 115
    {"tool.quick", 0xE590, NO_SHORTCUT, Key::W},  // 116
    {"tool.wand", 0xE6B6, NO_SHORTCUT, NO_SINGLE},  // 117
    {"tool.liquify", 0xEC92, {CMD | SHIFT, Key::X}, NO_SINGLE},  // 118
    {"cmd.path.select", 0xE69C, {CMD, Key::Enter}, NO_SINGLE},  // 119
    {"cmd.path.delete", 0xE4A6, NO_SHORTCUT, NO_SINGLE},  // 120
    {"cmd.liquify.apply", 0xE182, NO_SHORTCUT, NO_SINGLE},  // 121
    {"cmd.liquify.cancel", 0xE4F6, NO_SHORTCUT, NO_SINGLE},  // 122
    {"cmd.liquify.reset", 0xE08A, NO_SHORTCUT, NO_SINGLE},  // 123
    {"cmd.apply.image", 0xE466, NO_SHORTCUT, NO_SINGLE},  // 124
    {"cmd.invert", 0xE18E, {CMD, Key::I}, NO_SINGLE},  // 125
    {"cmd.scan.convert", 0xE792, NO_SHORTCUT, NO_SINGLE},  // 126
    {"cmd.scan.bake", 0xE2CC, NO_SHORTCUT, NO_SINGLE},  // 127
    {"cmd.scan.remove", 0xE4A6, NO_SHORTCUT, NO_SINGLE},  // 128
    {"cmd.flatten", 0xE468, NO_SHORTCUT, NO_SINGLE},  // 129
    {"cmd.profile.convert", 0xE6C8, NO_SHORTCUT, NO_SINGLE},  // 130
    {"cmd.profile.assign", 0xE6C8, NO_SHORTCUT, NO_SINGLE},  // 131
    {"cmd.mode.rgb", 0xE5B8, NO_SHORTCUT, NO_SINGLE},  // 132
    {"cmd.mode.gray", 0xE5B8, NO_SHORTCUT, NO_SINGLE},  // 133
    {"cmd.mode.lab", 0xE5B8, NO_SHORTCUT, NO_SINGLE},  // 134
    {"cmd.mode.cmyk", 0xE5B8, NO_SHORTCUT, NO_SINGLE},  // 135
    {"cmd.mode.8", 0xE5B8, NO_SHORTCUT, NO_SINGLE},  // 136
    {"cmd.mode.16", 0xE5B8, NO_SHORTCUT, NO_SINGLE},  // 137
    {"cmd.filter.gaussian", 0xE210, NO_SHORTCUT, NO_SINGLE},  // 138
    {"cmd.filter.motion", 0xE5D2, NO_SHORTCUT, NO_SINGLE},  // 139
    {"cmd.filter.highpass", 0xEA9A, NO_SHORTCUT, NO_SINGLE},  // 140
    {"cmd.filter.unsharp", 0xE1EC, NO_SHORTCUT, NO_SINGLE},  // 141
    {"cmd.filter.noise", 0xE1FC, NO_SHORTCUT, NO_SINGLE},  // 142
    {"cmd.filter.median", 0xE266, NO_SHORTCUT, NO_SINGLE},  // 143
    {"cmd.filter.minimum", 0xE09E, NO_SHORTCUT, NO_SINGLE},  // 144
    {"cmd.filter.maximum", 0xE0A6, NO_SHORTCUT, NO_SINGLE},  // 145
    {"cmd.filter.defringe", 0xE598, NO_SHORTCUT, NO_SINGLE},  // 146
    {"cmd.preset.save.develop", 0xE5F0, NO_SHORTCUT, NO_SINGLE},  // 147
    {"cmd.preset.save.edit", 0xE5F0, NO_SHORTCUT, NO_SINGLE},  // 148
    {"cmd.raw.process", 0xE094, NO_SHORTCUT, NO_SINGLE},  // 149
    {"cmd.raw.image.layer", 0xE2CA, NO_SHORTCUT, NO_SINGLE},  // 150
    {"cmd.raw.bw", 0xE18E, NO_SHORTCUT, NO_SINGLE},  // 151
    {"cmd.raw.duplicate.bw", 0xE1CC, NO_SHORTCUT, NO_SINGLE},  // 152
    {"cmd.raw.export.negative", 0xE792, NO_SHORTCUT, NO_SINGLE},  // 153
    {"cmd.raw.bw.photo", 0xE47C, NO_SHORTCUT, NO_SINGLE},  // 154
    {"cmd.raw.bw.families", 0xE220, NO_SHORTCUT, NO_SINGLE},  // 155
    {"cmd.raw.bw.zones.photo", 0xE47C, NO_SHORTCUT, NO_SINGLE},  // 156
    {"cmd.raw.bw.zone.map", 0xE220, NO_SHORTCUT, NO_SINGLE},  // 157
    {"cmd.develop.copy", 0xE1CA, {CMD | ALT, Key::C}, NO_SINGLE},  // 158
    {"cmd.develop.paste", 0xE198, {CMD | ALT, Key::V}, NO_SINGLE},  // 159
    {"cmd.develop.paste.all", 0xE466, NO_SHORTCUT, NO_SINGLE},  // 160
    {"cmd.lib.toggle", 0xE464, {CMD | SHIFT, Key::L}, NO_SINGLE},  // 161
    {"cmd.lib.folder", 0xE258, {CMD | ALT, Key::O}, NO_SINGLE},  // 162
    {"cmd.filter.repeat", 0xE3F6, {CMD | ALT, Key::F}, NO_SINGLE},  // 163
    {"cmd.filter.apply", 0xE182, NO_SHORTCUT, NO_SINGLE},  // 164
    {"cmd.filter.cancel", 0xE4F6, NO_SHORTCUT, NO_SINGLE},  // 165
    {"tool.clone", 0xEA48, NO_SHORTCUT, Key::S},  // 166
    {"cmd.crop.apply", 0xE1D4, NO_SHORTCUT, NO_SINGLE},  // 167
    {"cmd.crop.reset", 0xE038, NO_SHORTCUT, NO_SINGLE},  // 168
    {"cmd.straighten", 0xE6B8, NO_SHORTCUT, NO_SINGLE},  // 169
    {"tool.hand", 0xE298, NO_SHORTCUT, Key::H},  // 170
    {"tool.zoom", 0xE30C, NO_SHORTCUT, Key::Z},  // 171
    {"tool.brush", 0xE6F0, NO_SHORTCUT, Key::B},  // 172
    {"tool.mixer", 0xE6F2, NO_SHORTCUT, NO_SINGLE},  // 173
    {"tool.eraser", 0xE21E, NO_SHORTCUT, Key::E},  // 174
    {"tool.dodge", 0xE472, NO_SHORTCUT, Key::O},  // 175
    {"tool.burn", 0xE624, NO_SHORTCUT, NO_SINGLE},  // 176
    {"tool.eyedropper", 0xE568, NO_SHORTCUT, Key::I},  // 177
    {"cmd.zoom.in", 0xE30C, {CMD, Key::Equals}, NO_SINGLE},  // 178
    {"cmd.zoom.out", 0xE30C, {CMD, Key::Minus}, NO_SINGLE},  // 179
    {"cmd.zoom.fit", 0xE1D0, {CMD, Key::Digit0}, NO_SINGLE},  // 180
    {"cmd.zoom.100", 0xE626, {CMD, Key::Digit1}, NO_SINGLE},  // 181
    {"cmd.reset.adjust", 0xE434, NO_SHORTCUT, NO_SINGLE},  // 182
    {"cmd.swap.colors", 0xE83C, NO_SHORTCUT, Key::X},  // 183
    {"cmd.default.colors", 0xE462, NO_SHORTCUT, Key::D},  // 184
    {"cmd.brush.smaller", 0xE32C, NO_SHORTCUT, Key::LeftBracket},  // 185
    {"cmd.brush.bigger", 0xE3D6, NO_SHORTCUT, Key::RightBracket},  // 186
    {"cmd.brush.softer", 0xE602, NO_SHORTCUT, Key::LeftBrace},  // 187
    {"cmd.brush.harder", 0xE18A, NO_SHORTCUT, Key::RightBrace},  // 188
    {"cmd.language", 0xE288, NO_SHORTCUT, NO_SINGLE},  // 189
    {"cmd.settings", 0xE272, {CMD, Key::Comma}, NO_SINGLE},  // 190
    {"cmd.about", 0xE2CE, NO_SHORTCUT, NO_SINGLE},  // 191
    {"", 0, NO_SHORTCUT, NO_SINGLE},  // 192: unused
    {"cmd.updates.check", 0xE030, NO_SHORTCUT, NO_SINGLE},  // 193
    {"cmd.sample", 0xE256, NO_SHORTCUT, NO_SINGLE},  // 194
    {"search.actions", 0xE30C, {CMD, Key::K}, NO_SINGLE},  // 195
};
static_assert(std::size(ROWS) == VALUE_COUNT);

constexpr Command ALL[] = {
    Command::OpenPhoto, Command::PlaceImage, Command::Merge, Command::Save, Command::SaveAs, Command::Quit,
    Command::ExportAs, Command::PsdDepthTo8, Command::TabClose, Command::TabNext, Command::TabPrev, Command::Undo,
    Command::Cut, Command::Copy, Command::CopyMerged, Command::Paste, Command::RecentClear, Command::GamutWarning,
    Command::Rulers, Command::Guides, Command::GuidesClear, Command::RulerPx, Command::RulerCm, Command::RulerIn,
    Command::Redo, Command::LayerNewAdjustment, Command::LayerNewDialog, Command::LayerNew, Command::LayerDuplicate,
    Command::LayerDupNewDocCmd, Command::Group, Command::Ungroup, Command::Clip, Command::GroupNew, Command::Radial,
    Command::Linear, Command::LayerAddMask, Command::LayerToggleMask, Command::LayerUp, Command::LayerDown,
    Command::LayerDelete, Command::ResetAdjust, Command::Transform, Command::TransformApply,
    Command::TransformCancel, Command::SelectAll, Command::Deselect, Command::SelectInvert, Command::SelectDelete,
    Command::CropSelection, Command::ImageSize, Command::CanvasSize, Command::Grade, Command::GradeNode,
    Command::GradeLut, Command::GradeQualifier, Command::GradeMatte, Command::LevelsBlack, Command::LevelsGray,
    Command::LevelsWhite, Command::LevelsAuto, Command::CurvesPoint, Command::WindowCircle, Command::WindowRect,
    Command::WindowLinear, Command::WindowPolygon, Command::WindowSelection, Command::Refine, Command::RefineApply,
    Command::RefineCancel, Command::ContentFill, Command::ContentFillApply, Command::ContentFillCancel,
    Command::SelectFeather, Command::FeatherApply, Command::FeatherCancel, Command::CompareBefore,
    Command::CompareSplit, Command::LayersPanel, Command::SideHide, Command::Fullscreen, Command::RawWbPick,
    Command::RawWbAuto, Command::MaskLinear, Command::MaskRadial, Command::MaskBrush, Command::MaskOverlay,
    Command::RawProcess, Command::RawImageLayer, Command::RawBw, Command::RawDuplicateBw,
    Command::RawExportNegative, Command::RawBwPhoto, Command::RawBwFamilies, Command::RawBwZonesPhoto,
    Command::RawBwZoneMap, Command::Perspective, Command::PerspApply, Command::PerspectiveCancel,
    Command::ChannelSave, Command::ChannelLoad, Command::ChannelDelete, Command::ChannelRgb, Command::ChannelRed,
    Command::ChannelGreen, Command::ChannelBlue, Command::Channel4, Command::RotateCw, Command::RotateCcw,
    Command::Rotate180, Command::FlipImageH, Command::FlipImageV, Command::FlipLayerH, Command::FlipLayerV,
    Command::ToolMove, Command::ToolMarquee, Command::ToolLasso, Command::ToolPolylasso, Command::ToolMaglasso,
    Command::ToolQuick, Command::ToolWand, Command::ToolPen, Command::PathSelect, Command::PathDelete,
    Command::ToolCrop, Command::CropApply, Command::CropReset, Command::Straighten, Command::ToolHeal,
    Command::ToolPatch, Command::ToolRemove, Command::ToolClone, Command::ToolLiquify, Command::LiquifyApply,
    Command::LiquifyCancel, Command::LiquifyReset, Command::ApplyImage, Command::Invert, Command::ScanConvert,
    Command::ScanBake, Command::ScanRemove, Command::Flatten, Command::ProfileConvert, Command::ProfileAssign,
    Command::ModeRgb, Command::ModeGray, Command::ModeLab, Command::ModeCmyk, Command::Mode8, Command::Mode16,
    Command::FilterRepeat, Command::FilterGaussian, Command::FilterMotion, Command::FilterHighpass,
    Command::FilterUnsharp, Command::FilterNoise, Command::FilterMedian, Command::FilterMinimum,
    Command::FilterMaximum, Command::FilterDefringe, Command::PresetSaveDevelop, Command::PresetSaveEdit,
    Command::DevelopCopy, Command::DevelopPaste, Command::DevelopPasteAll, Command::LibToggle, Command::LibFolder,
    Command::FilterApply, Command::FilterCancel, Command::ToolBrush, Command::ToolMixer, Command::ToolEraser,
    Command::ToolBucket, Command::ToolGradient, Command::ToolDodge, Command::ToolBurn, Command::ToolEyedropper,
    Command::ToolHand, Command::ToolZoom, Command::ZoomFit, Command::Zoom100, Command::ZoomIn, Command::ZoomOut,
    Command::SwapColors, Command::DefaultColors, Command::BrushSmaller, Command::BrushBigger, Command::BrushSofter,
    Command::BrushHarder, Command::Language, Command::Settings, Command::About, Command::UpdatesCheck,
    Command::Sample
};

constexpr std::string_view KEY_NAMES[] = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V",
    "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "F1", "F2", "F3", "F4", "F5", "F6", "F7",
    "F8", "F9", "F10", "F11", "F12", "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23",
    "F24", "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32", "F33", "F34", "F35", "Tab", "Enter", "[", "]",
    "{", "}", "\\", ";", ",", "=", "-"
};
static_assert(std::size(KEY_NAMES) == size_t(Key::Minus) + 1);

// The icons as UTF-8 (every code point is in the private-use block, three bytes each).
constexpr auto ICON_TEXT = [] {
  std::array<std::array<char, 4>, VALUE_COUNT> out{};
  for (size_t i = 0; i < VALUE_COUNT; ++i) {
    const uint32_t cp = ROWS[i].icon;
    if (cp == 0) continue;
    out[i] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F)), 0};
  }
  return out;
}();

constexpr bool valid(uint8_t v) { return v < VALUE_COUNT && !ROWS[v].label_key.empty(); }

constexpr int count_shortcuts() {
  int n = 0;
  for (const Row& r : ROWS) n += r.shortcut.key != NO_KEY;
  return n;
}
constexpr int count_single_keys() {
  int n = 0;
  for (const Row& r : ROWS) n += r.alone != NO_SINGLE;
  return n;
}
constexpr bool shortcuts_unique() {
  for (size_t i = 0; i < VALUE_COUNT; ++i)
    for (size_t j = i + 1; j < VALUE_COUNT; ++j) {
      const Row &a = ROWS[i], &b = ROWS[j];
      if (a.shortcut.key != NO_KEY && a.shortcut.key == b.shortcut.key && a.shortcut.mods == b.shortcut.mods)
        return false;
      if (a.alone != NO_SINGLE && a.alone == b.alone) return false;
    }
  return true;
}
constexpr bool all_is_complete() {
  // Every command but "search.actions" once, in any order.
  std::array<int, VALUE_COUNT> seen{};
  for (Command c : ALL) {
    const auto v = static_cast<uint8_t>(c);
    if (!valid(v) || v == static_cast<uint8_t>(Command::SearchActions) || seen[v]++) return false;
  }
  return std::size(ALL) == VALUE_COUNT - 2;
}
static_assert(count_shortcuts() == 60 && count_single_keys() == 25);
static_assert(shortcuts_unique());
static_assert(all_is_complete());
static_assert(!valid(192) && valid(191) && valid(193) && valid(195));

}  // namespace

bool is_command(uint8_t value) { return valid(value); }

std::optional<Command> from_value(uint8_t value) {
  if (!valid(value)) return std::nullopt;
  return static_cast<Command>(value);
}

std::string_view label_key(Command c) {
  const auto v = static_cast<uint8_t>(c);
  return valid(v) ? ROWS[v].label_key : std::string_view();
}

std::string_view icon(Command c) {
  const auto v = static_cast<uint8_t>(c);
  return valid(v) ? std::string_view(ICON_TEXT[v].data(), 3) : std::string_view();
}

uint32_t icon_code_point(Command c) {
  const auto v = static_cast<uint8_t>(c);
  return valid(v) ? ROWS[v].icon : 0;
}

std::optional<Shortcut> shortcut(Command c) {
  const auto v = static_cast<uint8_t>(c);
  if (!valid(v) || ROWS[v].shortcut.key == NO_KEY) return std::nullopt;
  const PackedShortcut p = ROWS[v].shortcut;
  Shortcut s;
  s.alt = p.mods & ALT;
  s.ctrl = p.mods & CTRL;
  s.shift = p.mods & SHIFT;
  s.mac_command = p.mods & MAC;
  s.command_key = p.mods & CMD;
  s.key = static_cast<Key>(p.key);
  return s;
}

std::optional<Key> key_alone(Command c) {
  const auto v = static_cast<uint8_t>(c);
  if (!valid(v) || ROWS[v].alone == NO_SINGLE) return std::nullopt;
  return ROWS[v].alone;
}

std::span<const Command> all() { return ALL; }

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
