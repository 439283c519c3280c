// Camera raw files that cannot be what their tags say, named on the command line as a user opens them: each is
// refused as damaged (LibRaw's data-error code in the log line, "the file is damaged or incomplete" on the toast),
// never opened as a picture of garbage; a file that is no raw at all stays "can't be opened", and a sound photo
// beside them opens. The screenshots are kept beside the test binary.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "dng_patch.h"
#include "program_window.h"
#include "synthetic_dng.h"
#include "x11_shot.h"

namespace fs = std::filesystem;

namespace {

class HostileRawWindow : public ProgramWindowTest {
 protected:
  HostileRawWindow() : ProgramWindowTest("hostile-raw", Ending::Killed, 50, "opengl") {}
};

void write_bytes(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace

TEST_F(HostileRawWindow, DamagedDngsAreRefusedAsDamagedAndASoundOneOpens) {
  const fs::path photo = home_ / "photo.dng";
  ASSERT_EQ(synthetic_dng::write("600 400", photo), 0) << "the DNG tool failed";
  const std::vector<uint8_t> sound = [&] {
    std::ifstream in(photo, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  struct Hostile {
    const char* name;
    std::function<bool(std::vector<uint8_t>&)> change;
  };
  const Hostile hostile[] = {
      {"strip_offset_past_end.dng", [](auto& f) { return dng_patch::set_value(f, 273, uint32_t(f.size()) + 4096); }},
      {"white_0.dng", [](auto& f) { return dng_patch::set_value(f, 50717, 0); }},
      {"all_counts_huge.dng",
       [](auto& f) {
         dng_patch::set_every_count(f, 0x7FFFFFFF);
         return true;
       }},
      {"cut_short.dng",
       [](auto& f) {
         f.resize(dng_patch::first_directory_end(f) / 2);
         return true;
       }},
  };
  std::vector<std::string> args;
  for (const Hostile& h : hostile) {
    std::vector<uint8_t> f = sound;
    ASSERT_TRUE(h.change(f)) << h.name;
    write_bytes(home_ / h.name, f);
    args.push_back((home_ / h.name).string());
  }
  write_text(home_ / "notes.dng", "these are notes, not a photograph\n");
  args.push_back((home_ / "notes.dng").string());
  args.push_back(photo.string());

  start(args);
  const std::string title = "photo.dng \xe2\x80\x94 Kestrava";
  auto opened = wait_for([&](const x11shot::Shot&) { return w_ && x.title(w_) == title; }, 90);
  if (opened) keep(*opened, "opened");
  // Every refusal's line, written while the openings went on.
  auto line_of = [](const std::string& log, const std::string& name) {
    const size_t at = log.find(name + ": ");
    return at == std::string::npos ? std::string() : log.substr(at, log.find('\n', at) - at);
  };
  output_once("notes.dng: ", std::chrono::seconds(30));
  const std::string log = output_once("cut_short.dng: ", std::chrono::seconds(30));
  ASSERT_TRUE(opened) << "the sound photo did not open: " << log;
  for (const Hostile& h : hostile) {
    const std::string line = line_of(log, h.name);
    EXPECT_NE(line.find("LibRaw -100008: "), std::string::npos) << h.name << " not refused as damaged: " << log;
  }
  const std::string notes = line_of(log, "notes.dng");
  ASSERT_FALSE(notes.empty()) << log;
  EXPECT_EQ(notes.find("-100008"), std::string::npos) << notes;
  // One tab: the sound photo's (the window's title names it; no other document took its place).
  EXPECT_EQ(x.title(w_), title);
}
