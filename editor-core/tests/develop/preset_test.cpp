/*
 * Checks the preset text format in both directions and what a preset does to existing settings.
 * Settings go through make_develop_preset or make_edit_preset into a PresetFile, preset_file_text
 * turns that into text, and read_preset_text parses it back or reports an error. The apply tests
 * then lay the result over a current Develop or Adjustments value and compare it field by field,
 * so that both the copied and the untouched fields are covered. The tests work on strings and
 * values in memory and share no state beyond the read_ok helper.
 */
#include <gtest/gtest.h>

#include "develop/preset.h"

namespace {

// A failed read is recorded without ending the test: the caller gets an empty PresetFile, and its
// own comparisons still run.
PresetFile read_ok(std::string_view text) {
  PresetRead r = read_preset_text(text);
  EXPECT_TRUE(r.preset) << text << "\n-> " << preset::read_error_message(r.error);
  return r.preset.value_or(PresetFile{});
}

}  // namespace

TEST(Preset, FileTextAndReadingBack) {
  Develop d;
  d.exposure = 1.25f;
  d.temperature = 4800;
  // Film belongs to editing presets, so it is dropped here, the repeated Tone counts once, and
  // Balance moves ahead of Tone. In the name the slash turns into a blank and the run of blanks
  // shrinks to one.
  const PresetFile p = make_develop_preset("  Warm / bright  ", d, {PresetGroup::Tone, PresetGroup::Balance,
                                                                    PresetGroup::Film, PresetGroup::Tone});
  EXPECT_EQ(p.name, "Warm bright");
  EXPECT_EQ(p.groups, (std::vector{PresetGroup::Balance, PresetGroup::Tone}));
  EXPECT_EQ(p.body, d.to_text());
  const std::string text = preset_file_text(p);
  EXPECT_EQ(text, "kestrava-preset=1\nkind=develop\nname=Warm bright\ngroups=balance,tone\n" + d.to_text());
  EXPECT_EQ(read_ok(text), p);

  // With no groups the groups line is still written, with nothing after the equals sign, and the
  // empty body adds no line of its own.
  PresetFile none{"Nothing", {}, "", PresetKind::Edit};
  EXPECT_EQ(preset_file_text(none), "kestrava-preset=1\nkind=edit\nname=Nothing\ngroups=\n");
  EXPECT_EQ(read_ok(preset_file_text(none)), none);
}

TEST(Preset, ReadingRules) {
  // Groups: canonical order, repeats gone, stray words skipped, groups of the other kind dropped.
  const char* groups = "groups=film, light ,sparkle,light\n";
  EXPECT_EQ(read_ok(std::string("kestrava-preset=1\nkind=edit\nname=E\n") + groups).groups,
            (std::vector{PresetGroup::Light, PresetGroup::Film}));
  const PresetFile dev = read_ok(std::string("kestrava-preset=1\nkind=develop\nname=D\n") + groups);
  EXPECT_TRUE(dev.groups.empty());
  // Windows line ends are accepted, name may come before kind, and a missing groups line reads as
  // no groups.
  EXPECT_EQ(read_ok("kestrava-preset=1\r\nname=N\r\nkind=develop\r\nexposure=2\r\n").groups.size(), 0u);

  // The header may carry blanks; a second name line and unknown lines go to the body, in order.
  const PresetFile p = read_ok(" kestrava-preset=1 \nkind=develop\nexposure=2\nname=First\nname=Second\nno equals\n");
  EXPECT_EQ(p.name, "First");
  EXPECT_EQ(p.body, "exposure=2\nname=Second\nno equals\n");
  EXPECT_EQ(Develop::parse(p.body).exposure, 2);
  // An unknown kind word leaves the kind open for a later kind line.
  EXPECT_EQ(read_ok("kestrava-preset=1\nkind=other\nkind=edit\nname=x\n").kind, PresetKind::Edit);
  // Keys are compared untrimmed.
  EXPECT_EQ(read_ok("kestrava-preset=1\nkind=edit\nname=x\n groups=film\n").groups.size(), 0u);

  struct Bad {
    const char* text;
    PresetReadError error;
  };
  // The header must be the first line, so the third text fails although it contains the right one.
  // A name made only of forbidden characters cleans to nothing and counts as missing. In the last
  // text C3 opens a two-byte UTF-8 sequence that 28 cannot continue.
  const Bad bad[] = {
      {"", PresetReadError::NoHeader},
      {"kestrava-preset=2\nkind=develop\nname=x\n", PresetReadError::NoHeader},
      {"kind=develop\nkestrava-preset=1\nname=x\n", PresetReadError::NoHeader},
      {"kestrava-preset=1\nname=x\n", PresetReadError::NoKind},
      {"kestrava-preset=1\nkind=photo\nname=x\n", PresetReadError::NoKind},
      {"kestrava-preset=1\nkind=develop\n", PresetReadError::NoName},
      {"kestrava-preset=1\nkind=develop\nname=/:*?\n", PresetReadError::NoName},
      {"kestrava-preset=1\nkind=develop\nname=\xC3\x28\n", PresetReadError::NotUtf8},
  };
  for (const Bad& b : bad) {
    const PresetRead r = read_preset_text(b.text);
    EXPECT_FALSE(r.preset) << b.text;
    EXPECT_EQ(r.error, b.error) << b.text;
  }
}

TEST(Preset, NameCleaning) {
  struct Case {
    std::string in, out;
  };
  // The limit of 80 counts characters, not bytes: in the last case 79 letters and one two-byte é
  // stay, 81 bytes in all, and the second é is cut.
  const Case cases[] = {
      {"a/b:c", "a b c"},
      {"  lead  and\ttrail \n", "lead and trail"},
      {"q\"*<>?\\|z", "q z"},
      {"\x7F\xC2\x85\xC2\x9Fok\xE2\x80\x83x", "ok x"},  // DEL, C1 controls, an em space
      {"***", ""},
      {"Été", "Été"},
      {std::string(100, 'a'), std::string(80, 'a')},
      // The cut after a space drops that space, so the name reads back the same.
      {std::string(79, 'a') + "  bc", std::string(79, 'a')},
      {std::string(79, 'a') + "\xC3\xA9\xC3\xA9", std::string(79, 'a') + "\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(preset_file_stem(c.in), c.out) << c.in;
  // Each call takes words off the front of walk until it finds a known group. The empty word and
  // "nope" are passed over, and an empty result ends the loop.
  std::string_view walk = "tone,, masks ,nope,edit_color";
  std::vector<PresetGroup> seen;
  while (auto g = next_preset_group(walk)) seen.push_back(*g);
  EXPECT_EQ(seen, (std::vector{PresetGroup::Tone, PresetGroup::Masks, PresetGroup::EditColor}));
}

TEST(Preset, ApplyDevelopPreset) {
  Develop current;
  current.temperature = 3000;
  current.exposure = -1;
  current.capture = 1.5f;
  current.capture_radius = 0.8f;
  current.lens_id = 77;
  current.scan = true;
  current.dust = true;
  current.process = 2;
  current.look = Look::Vivid;
  current.defringe.view = true;

  Develop source;
  source.temperature = 6500;
  source.tint = 10;
  source.exposure = 0.5f;
  source.whites = 20;
  source.texture = 30;
  source.look = Look::Portrait;
  source.bw = Bw::of_kind(BwKind::Sky);
  source.hsl[2][0] = 40;
  source.sharpen = 1.2f;
  source.capture = 0.5f;
  source.lens_profile = true;
  source.lens_id = 5;
  source.vignette = 0.3f;
  source.ca_red = 12;
  source.defringe.green.amount = 50;
  source.process = 4;
  rawmask::Mask m;
  m.name = "sky";
  source.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::vector{m});

  // The body is replaced after the preset is made, so a case can pair any groups with text that
  // lacks some lines.
  auto apply = [&](std::vector<PresetGroup> groups, std::string body) {
    PresetFile p = make_develop_preset("p", source, groups);
    p.body = std::move(body);
    return apply_develop_preset(p, current);
  };
  const std::string text = source.to_text();

  // No groups, or an editing preset, change nothing.
  EXPECT_EQ(apply({}, text), current);
  PresetFile edit{"e", {PresetGroup::Light}, text, PresetKind::Edit};
  EXPECT_EQ(apply_develop_preset(edit, current), current);

  // Every group at once: its fields come over, the rest stays the photo's own.
  const Develop all = apply({PresetGroup::Balance, PresetGroup::Tone, PresetGroup::Presence, PresetGroup::Color,
                             PresetGroup::Detail, PresetGroup::Lens, PresetGroup::Aberration, PresetGroup::Masks},
                            text);
  // The expected value starts from the parsed text, since that is what the preset carries. The
  // four fields set back below belong to the photo and must survive even when every group is
  // applied.
  Develop want = Develop::parse(text);
  want.lens_id = current.lens_id;
  want.scan = current.scan;
  want.dust = current.dust;
  want.process = current.process;
  EXPECT_EQ(all, want);
  EXPECT_FALSE(all.defringe.view);

  // One group: only its fields.
  const Develop tone = apply({PresetGroup::Tone}, text);
  // A group comes over whole, including fields the source left at zero, while the photo's
  // temperature, look and lens stay.
  Develop tone_want = current;
  tone_want.exposure = 0.5f;
  tone_want.whites = 20;
  tone_want.contrast = tone_want.highlights = tone_want.shadows = tone_want.blacks = 0;
  EXPECT_EQ(tone, tone_want);
  const Develop presence = apply({PresetGroup::Presence}, text);
  EXPECT_EQ(presence.bw, source.bw);
  EXPECT_EQ(presence.look, Look::Portrait);
  EXPECT_EQ(presence.temperature, 3000);

  // Detail copies capture sharpening only when the body has a capture line.
  std::string no_capture;
  // Copies the text line by line without the capture line. The equals sign is part of the match,
  // so a line for capture_radius would be kept. The walk relies on the text ending in a line
  // break.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start) + 1;
    if (text.compare(start, 8, "capture=") != 0) no_capture += text.substr(start, end - start);
    start = end;
  }
  const Develop old_detail = apply({PresetGroup::Detail}, no_capture);
  EXPECT_EQ(old_detail.sharpen, 1.2f);
  EXPECT_EQ(old_detail.capture, 1.5f);
  EXPECT_EQ(old_detail.capture_radius, 0.8f);
  // Blanks before the key do not hide the capture line. Once it is found the radius is taken too:
  // the body gives none, so it becomes 0 instead of staying at the photo's 0.8.
  const Develop new_detail = apply({PresetGroup::Detail}, "  capture=0.5\n");
  EXPECT_EQ(new_detail.capture, 0.5f);
  EXPECT_EQ(new_detail.capture_radius, 0.0f);

  // The lens group never brings the preset's lens over.
  EXPECT_EQ(apply({PresetGroup::Lens}, text).lens_id, 77u);
  EXPECT_EQ(apply({PresetGroup::Masks}, text).masks, source.masks);
}

TEST(Preset, EditPresetsCarryTheirGroupsAcrossModes) {
  Adjustments source;
  source.exposure = 1.25f;
  source.saturation = 30;
  source.grade.contrast = 0.4f;
  source.levels.levels[0] = Level{0.1f, 0.8f, 1.5f, 0.05f, 0.95f};
  // Balance is a development group and is left out, and the other three are put in canonical
  // order. The body opens with the mode the settings were made in, which applying needs to convert
  // levels.
  const PresetFile p = make_edit_preset("  warm/look ", source,
                                        {PresetGroup::Grade, PresetGroup::Balance, PresetGroup::Light,
                                         PresetGroup::Curves},
                                        Mode::Rgb);
  EXPECT_EQ(p.kind, PresetKind::Edit);
  EXPECT_EQ(p.name, "warm look");
  EXPECT_EQ(p.groups, (std::vector<PresetGroup>{PresetGroup::Light, PresetGroup::Curves, PresetGroup::Grade}));
  EXPECT_EQ(p.body.rfind("mode=rgb\n", 0), 0u);
  // Through the file and back, as the menu reads it.
  const PresetFile read = read_ok(preset_file_text(p));

  Adjustments current;
  current.saturation = -10;
  struct Case {
    Mode mode;
    bool grade_taken;
  } cases[] = {{Mode::Rgb, true}, {Mode::Lab, true}, {Mode::Gray, false}, {Mode::Cmyk, false}};
  // Light settings carry into every mode tried here, grading only into RGB and Lab, and levels are
  // converted from the preset's mode to the current one.
  for (const Case& c : cases) {
    const Adjustments r = apply_edit_preset(read, current, c.mode);
    EXPECT_EQ(r.exposure, 1.25f);
    EXPECT_EQ(r.saturation, -10.0f);  // colour group not in the preset
    EXPECT_EQ(r.grade == source.grade, c.grade_taken) << int(c.mode);
    EXPECT_EQ(r.levels, Levels::convert_mode(source.levels, Mode::Rgb, c.mode)) << int(c.mode);
  }
  // The CMYK master level is the RGB one seen from the ink side.
  EXPECT_NEAR(apply_edit_preset(read, current, Mode::Cmyk).levels.levels[0].black, 0.2f, 1e-6f);

  // An unknown mode word carries nothing across; a development preset changes nothing.
  PresetFile odd = read;
  // Eight characters cover exactly "mode=rgb", leaving the line break in place. Without a known
  // source mode the levels arrive unconverted, even in CMYK.
  odd.body.replace(0, 8, "mode=xyz");
  EXPECT_EQ(apply_edit_preset(odd, current, Mode::Cmyk).levels, source.levels);
  // Only the kind differs from the preset that worked above, so the kind alone is enough to stop
  // it, whatever groups it lists.
  PresetFile dev = read;
  dev.kind = PresetKind::Develop;
  EXPECT_EQ(apply_edit_preset(dev, current, Mode::Rgb), current);
}
