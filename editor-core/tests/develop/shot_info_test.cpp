/*
 * Pins how a shot's facts become text and how its white balance is found. Names are joined from
 * maker and model, the text form is compared byte for byte, and the white balance test reuses one
 * ShotInput, filling in more of it at each stage. Its stages therefore depend on their order.
 */
#include <gtest/gtest.h>

#include "develop/shot_info.h"

namespace {

// The maker is left out when the model already starts with it, in whatever case: "CANON" and
// "Canon EOS R5" give "Canon EOS R5". An empty maker adds no leading space, and the model's
// trailing space goes.
TEST(ShotInfo, CameraNames) {
  struct Case {
    const char* maker;
    const char* model;
    const char* camera;
  } cases[] = {
      {"SONY", "ILCE-7M3", "SONY ILCE-7M3"},
      {"Canon", "Canon EOS R5", "Canon EOS R5"},
      {"CANON", "Canon EOS R5", "Canon EOS R5"},
      {"", "X100V", "X100V"},
      {"FUJIFILM", "X-T4 ", "FUJIFILM X-T4"},
  };
  for (const Case& c : cases) EXPECT_EQ(shot_camera_name(c.maker, c.model), c.camera) << c.maker << "|" << c.model;
}

TEST(ShotInfo, TextIsByteExact) {
  ShotInfo s;
  s.camera = "Canon EOS 5D";
  s.lens = "EF50mm f/1.8 II";
  s.iso = 100;
  s.shutter = 1.0f / 250;
  s.aperture = 8;
  s.focal = 50;
  s.shot_temperature = 5203.117f;
  s.shot_tint = 2.9f;
  s.baseline_ev = 0;
  EXPECT_EQ(format_shot_info(s),
            "camera=Canon EOS 5D\nlens=EF50mm f/1.8 II\niso=100\nshutter=0.004\naperture=8\nfocal=50\n"
            "shot_temperature=5203.117\nshot_tint=2.9\nbaseline_ev=0\n");
  EXPECT_EQ(format_shot_info(s), format_shot_info(s));
  s.mono = true;
  s.aperture = 5.6f;
  // The equals sign, CR and LF each become one space, hence the three after "Odd"; a raw line
  // break would split the entry.
  s.lens = "Odd=\r\n";
  const std::string t = format_shot_info(s);
  EXPECT_NE(t.find("lens=Odd   \n"), std::string::npos);
  EXPECT_NE(t.find("aperture=5.6\n"), std::string::npos);
  // mono is the last line, and the text above shows it is left out when unset.
  EXPECT_EQ(t.substr(t.size() - 7), "mono=1\n");
}

TEST(ShotInfo, WhiteBalanceOfTheShot) {
  ShotInput in;
  in.colour.maker = "Maker";
  in.colour.model = "Model";
  // Nothing usable: the default white.
  ShotInfo none = shot_white_balance(in);
  EXPECT_EQ(none.shot_temperature, 6504.0f);
  EXPECT_EQ(none.shot_tint, 0.0f);
  EXPECT_EQ(format_shot_info(none).find("shot_temperature=6504\nshot_tint=0\n") != std::string::npos, true);
  // Without a colour description, from the decoder's daylight and camera multipliers: equal multipliers and an
  // identity matrix give the sRGB white, about 6500 K.
  in.colour.is_color = false;
  in.colour.daylight_multipliers = {2.0f, 1.0f, 1.5f};
  in.camera_multipliers = {2.0f, 1.0f, 1.5f};
  in.colour.camera_to_srgb = color::IDENTITY;
  ShotInfo d = shot_white_balance(in);
  EXPECT_NEAR(d.shot_temperature, 6505.0f, 20.0f);
  // With a colour description: the shot's neutral through the calibration.
  in.colour.is_color = true;
  // From here the neutral comes from these multipliers; the result must agree with the previous
  // stage within the same 20 K.
  in.colour.as_shot_multipliers = {2.0f, 1.0f, 1.5f};
  ShotInfo c = shot_white_balance(in);
  EXPECT_NEAR(c.shot_temperature, 6505.0f, 20.0f);
  EXPECT_NEAR(c.shot_tint, 0.0f, 15.0f);
}

}  // namespace
