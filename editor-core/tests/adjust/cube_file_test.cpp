// .cube files: the reader's remaining edge cases, reading a file whole under its length bound, and the export's
// names, title and text (read back by our reader and applied by an independent one).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "adjust/cube.h"
#include "adjust/cube_file.h"
#include "adjust/grade.h"

namespace fs = std::filesystem;

namespace {

std::string lines(int count, const char* line = "0 0 0\n") {
  std::string s;
  for (int i = 0; i < count; ++i) s += line;
  return s;
}

std::string error_of(const std::string& text) {
  CubeParse p = Cube::parse(text);
  return std::holds_alternative<CubeError>(p) ? std::get<CubeError>(p).name() : "ok";
}

Cube parsed(const std::string& text) {
  CubeParse p = Cube::parse(text);
  EXPECT_TRUE(std::holds_alternative<Cube>(p));
  return std::holds_alternative<Cube>(p) ? std::get<Cube>(p) : Cube{};
}

class CubeFileTest : public ::testing::Test {
 protected:
  fs::path dir;
  void SetUp() override {
    dir = fs::temp_directory_path() / ("cube-file-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
};

}  // namespace

TEST(CubeParse, SizesAndKeywords) {
  struct Case {
    const char* what;
    std::string text;
    const char* result;
  } cases[] = {
      {"3-D size 2 with eight lines", "LUT_3D_SIZE 2\n" + lines(8), "ok"},
      {"3-D size 1", "LUT_3D_SIZE 1\n0 0 0\n", "NoSize"},
      {"1-D 65536 with its lines", "LUT_1D_SIZE 65536\n" + lines(65536), "ok"},
      {"size with a decimal point", "LUT_3D_SIZE 2.0\n" + lines(8), "NoSize"},
      {"size followed by a comment", "LUT_3D_SIZE 2 # two\n" + lines(8), "NoSize"},
      {"size keyword alone", "LUT_3D_SIZE\n" + lines(8), "NoSize"},
      {"leading plus", "LUT_3D_SIZE +2\n" + lines(8), "ok"},
      {"the later size keyword decides", "LUT_3D_SIZE 2\nLUT_1D_SIZE 3\n" + lines(3), "ok"},
      {"one entry too few", "LUT_3D_SIZE 2\n" + lines(7), "BadData"},
      {"one entry too many", "LUT_3D_SIZE 2\n" + lines(9), "BadData"},
      {"two numbers and two words", "LUT_1D_SIZE 2\n0 0 a b\n1 1 1\n", "BadData"},
      {"three numbers, a comment and a word", "LUT_1D_SIZE 2\n0 0 0 # word\n1 1 1\n", "ok"},
      {"nan with three numbers left", "LUT_1D_SIZE 2\n0 nan 0 0\n1 1 1\n", "ok"},
      {"lower-case keyword ignored", "lut_3d_size 9\nLUT_1D_SIZE 2\n" + lines(2), "ok"},
      {"line with a plus sign ignored", "LUT_1D_SIZE 2\n+5 5 5\n" + lines(2), "ok"},
      {"byte order mark line ignored", "\xEF\xBB\xBFLUT_3D_SIZE 9\nLUT_1D_SIZE 2\n" + lines(2), "ok"},
      {"NUL bytes in a data line", std::string("LUT_1D_SIZE 2\n0 \0 0\n1 1 1\n", 25), "BadData"},
      {"equal domain bounds on one channel", "DOMAIN_MIN 0 0 1\nLUT_1D_SIZE 2\n" + lines(2), "BadData"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.result) << c.what;

  // CRLF and LF read alike, and a last line without its line feed is read.
  const Cube lf = parsed("TITLE \"a\"\nLUT_1D_SIZE 2\n0 0 0\n1 1 1");
  const Cube crlf = parsed("TITLE \"a\"\r\nLUT_1D_SIZE 2\r\n0 0 0\r\n1 1 1\r\n");
  EXPECT_EQ(lf.hash, crlf.hash);
  EXPECT_EQ(lf.title, crlf.title);
  // The input range with two numbers sets every channel's domain, in a 1-D file too; one number changes nothing.
  const Cube ranged = parsed("LUT_3D_INPUT_RANGE 0 1023\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  EXPECT_EQ(ranged.domain_max, (std::array<float, 3>{1023, 1023, 1023}));
  const Cube one = parsed("LUT_3D_INPUT_RANGE 1023\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  EXPECT_EQ(one.domain_max, (std::array<float, 3>{1, 1, 1}));
  // Bytes that are no UTF-8 reach the title as U+FFFD.
  EXPECT_EQ(parsed("TITLE \"a\xff" "b\"\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n").title, "a\xEF\xBF\xBD" "b");
}

TEST(CubeParse, StopsAtTheLargestTable) {
  // One data line more than 129^3 is refused at that line, before the whole text is gone through.
  const uint64_t most = 129ull * 129 * 129;
  std::string text = "LUT_3D_SIZE 129\n";
  text.reserve(16 + (most + 2) * 6);
  for (uint64_t i = 0; i < most + 1; ++i) text += "0 0 0\n";
  text += "junk that would be BadData on its own line\n";
  CubeParse p = Cube::parse(text);
  ASSERT_TRUE(std::holds_alternative<CubeError>(p));
  EXPECT_NE(std::get<CubeError>(p).detail.find("too many"), std::string::npos);
}

TEST_F(CubeFileTest, SizesPastTheLargestTableAreTooLargeNotBroken) {
  // A table past 129 points a side (or 65,536 entries) is refused as NoSize carrying its size, so that it can be
  // told as too large. A 200-point table holds more data lines than any table: it is refused at the first line
  // past the largest, still for its size.
  const uint64_t most = 129ull * 129 * 129;
  std::string huge = "TITLE \"big\"\nLUT_3D_SIZE 200\n";
  huge.reserve(huge.size() + (most + 1) * 6);
  for (uint64_t i = 0; i < most + 1; ++i) huge += "0 0 0\n";
  struct Case {
    const char* what;
    std::string text;
    uint64_t over_size;
    bool over_3d;
  } cases[] = {
      {"3-D size 130", "LUT_3D_SIZE 130\n" + lines(8), 130, true},
      {"3-D size 200 with more lines than any table", huge, 200, true},
      {"1-D size 65537", "LUT_1D_SIZE 65537\n" + lines(2), 65537, false},
      {"3-D size 1 is no size, not too large", "LUT_3D_SIZE 1\n0 0 0\n", 0, true},
      {"no size at all", lines(8), 0, true},
  };
  for (const Case& c : cases) {
    auto r = read_cube_file(write("t.cube", c.text));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, CubeFileError::Kind::NoSize) << c.what;
    EXPECT_EQ(r.error().log_text(), "NoSize") << c.what;
    EXPECT_EQ(r.error().over_size, c.over_size) << c.what;
    if (c.over_size) EXPECT_EQ(r.error().over_3d, c.over_3d) << c.what;
  }
  // The later size keyword still decides: a size past the largest followed by a good one reads.
  EXPECT_TRUE(read_cube_file(write("t.cube", "LUT_3D_SIZE 200\nLUT_3D_SIZE 2\n" + lines(8))));
  // Too many lines under a size within range are bad data, not a size too large.
  std::string lying = "LUT_3D_SIZE 129\n";
  for (uint64_t i = 0; i < most + 1; ++i) lying += "0 0 0\n";
  auto r = read_cube_file(write("t.cube", lying));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CubeFileError::Kind::BadData);
  EXPECT_EQ(r.error().over_size, 0u);
}

TEST(CubeFileNames, TitlesAndExportNames) {
  EXPECT_EQ(cube_title_from_file_name("teal.orange.cube"), "teal.orange");
  EXPECT_EQ(cube_title_from_file_name(".cube"), ".cube");
  EXPECT_EQ(cube_title_from_file_name("look"), "look");

  EXPECT_EQ(cube_export_base_name(std::nullopt), "grade");
  EXPECT_EQ(cube_export_base_name(fs::path("/photos/beach.day.psd")), "beach.day");
  EXPECT_EQ(cube_export_base_name(fs::path("/photos/")), "grade");
  EXPECT_EQ(cube_export_title("say \"hi\"\nnow\t!"), "say 'hi' now !");

  EXPECT_EQ(cube_export_path("/x/look"), fs::path("/x/look.cube"));
  EXPECT_EQ(cube_export_path("/x/look.CUBE"), fs::path("/x/look.CUBE"));
  EXPECT_EQ(cube_export_path("/x/look.txt"), fs::path("/x/look.txt.cube"));
  EXPECT_EQ(cube_export_path("/x/.cube"), fs::path("/x/.cube.cube"));
}

TEST_F(CubeFileTest, ReadsWholeFilesAndRefusesBadOnes) {
  const Cube named = *read_cube_file(write("teal.orange.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n"));
  EXPECT_EQ(named.title, "teal.orange");
  EXPECT_EQ(read_cube_file(write("t.cube", "TITLE \"Warm\"\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n"))->title, "Warm");

  struct Case {
    const char* what;
    std::string bytes;
    CubeFileError::Kind kind;
  } cases[] = {
      {"truncated", "LUT_3D_SIZE 2\n" + lines(5) + "0 0", CubeFileError::Kind::BadData},
      {"NUL bytes", std::string("LUT_3D_SIZE 2\0\0\n", 16) + lines(8), CubeFileError::Kind::NoSize},
      {"invalid UTF-8", "LUT_3D_SIZE 2\n" + lines(7) + "0 0\xc3\x28 0\n", CubeFileError::Kind::BadData},
      {"lying size", "LUT_3D_SIZE 33\n" + lines(8), CubeFileError::Kind::BadData},
  };
  for (const Case& c : cases) {
    auto r = read_cube_file(write("bad.cube", c.bytes));
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, c.kind) << c.what;
    EXPECT_EQ(r.error().log_text(), c.kind == CubeFileError::Kind::NoSize ? "NoSize" : "BadData") << c.what;
  }
  auto missing = read_cube_file(dir / "none.cube");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, CubeFileError::Kind::Read);
  EXPECT_EQ(read_cube_file(dir).error().kind, CubeFileError::Kind::Read);
}

TEST_F(CubeFileTest, HugeFilesAreRefusedBeforeReading) {
  // Sparse files: their length is told, no byte of them is on disk. Several GB, and the length of 10^8 data
  // lines of six bytes; memory must not grow by what either would hold.
  for (const uint64_t length : {uint64_t{5} << 30, uint64_t{100'000'000} * 6}) {
    const fs::path p = dir / "huge.cube";
    { std::ofstream(p) << "LUT_3D_SIZE 2\n"; }
    fs::resize_file(p, length);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    auto r = read_cube_file(p);
    getrusage(RUSAGE_SELF, &after);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, CubeFileError::Kind::TooLarge);
    EXPECT_EQ(r.error().log_text().rfind("TooLarge: ", 0), 0u) << r.error().log_text();
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes";
  }
  // The bound holds also when the told length is within it but the file yields more (a seam: a small bound).
  const fs::path p = write("grown.cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  auto r = read_cube_file(p, 10);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CubeFileError::Kind::TooLarge);
  EXPECT_EQ(CUBE_FILE_MAX_BYTES, 215'717'476u);
}

TEST(CubeExport, TextHeaderLinesAndReadBack) {
  Grade g;
  g.gain = {0.3f, -0.2f, 0.1f};
  g.contrast = 0.25f;
  const GradeGrid grid = grade::bake_grade_lut(g, CUBE_EXPORT_POINTS, Space::Srgb);
  const std::string text = cube_export_text(grid, "My \"look\"\r\nline");
  const std::string head = "TITLE \"My 'look'  line\"\nLUT_3D_SIZE 65\nDOMAIN_MIN 0.0 0.0 0.0\nDOMAIN_MAX 1.0 1.0 1.0\n";
  ASSERT_EQ(text.compare(0, head.size(), head), 0) << text.substr(0, 120);
  ASSERT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find('\r'), std::string::npos);
  size_t data_lines = 0;
  size_t pos = head.size();
  while (pos < text.size()) {
    const size_t nl = text.find('\n', pos);
    const std::string line = text.substr(pos, nl - pos);
    // Three numbers of exactly six decimals, no exponent.
    size_t fields = 0;
    for (size_t s = 0; s <= line.size();) {
      size_t e = line.find(' ', s);
      if (e == std::string::npos) e = line.size();
      const std::string f = line.substr(s, e - s);
      const size_t dot = f.find('.');
      ASSERT_NE(dot, std::string::npos) << line;
      EXPECT_EQ(f.size() - dot - 1, 6u) << line;
      EXPECT_EQ(f.find_first_of("eE"), std::string::npos) << line;
      ++fields;
      s = e + 1;
    }
    EXPECT_EQ(fields, 3u);
    ++data_lines;
    pos = nl + 1;
  }
  EXPECT_EQ(data_lines, 274'625u);

  const Cube back = parsed(text);
  EXPECT_EQ(back.title, "My 'look'  line");
  EXPECT_EQ(back.size, 65u);
  ASSERT_EQ(back.entries.size(), grid.entries.size());
  float worst = 0;
  for (size_t i = 0; i < grid.entries.size(); ++i)
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(back.entries[i][c] - grid.entries[i][c]));
  // Six decimals round to within 5e-7; float parsing adds no more than an ulp.
  EXPECT_LE(worst, 1e-6f);
  EXPECT_EQ(grade_cube_text(g, "My \"look\"\r\nline"), text);
}

TEST_F(CubeFileTest, AnIndependentReaderAppliesTheExport) {
  if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
  Grade g;
  g.lift = {0.2f, -0.1f, 0.05f};
  g.saturation = 0.3f;
  const fs::path lut = dir / "look.cube";
  const std::string text = grade_cube_text(g, "look");
  std::ofstream(lut, std::ios::binary) << text;
  const Cube cube = parsed(text);
  // A 64 x 64 picture crossing the cube: red across, green down, blue in steps.
  const int n = 64;
  const std::string header = "P6\n64 64\n255\n";
  std::string ppm = header;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      ppm += static_cast<char>(x * 4);
      ppm += static_cast<char>(y * 4);
      ppm += static_cast<char>(((x / 8 + y / 8) * 16) & 0xff);
    }
  std::ofstream(dir / "in.ppm", std::ios::binary) << ppm;
  const std::string cmd = "ffmpeg -nostdin -loglevel error -y -i '" + (dir / "in.ppm").string() +
                          "' -vf lut3d=file='" + lut.string() + "':interp=tetrahedral -pix_fmt rgb24 '" +
                          (dir / "out.ppm").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(dir / "out.ppm", std::ios::binary);
  std::string magic;
  int w = 0, h = 0, maxv = 0;
  in >> magic >> w >> h >> maxv;
  in.get();
  ASSERT_EQ(magic, "P6");
  ASSERT_EQ(w, n);
  ASSERT_EQ(h, n);
  std::string out(static_cast<size_t>(n * n * 3), '\0');
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  ASSERT_TRUE(in);
  // Bound: two 8-bit levels (each reader rounds to bytes; ffmpeg computes in its own precision).
  int worst = 0;
  for (int i = 0; i < n * n; ++i) {
    const char* px = ppm.data() + header.size() + 3 * i;
    const std::array<float, 3> rgb = {static_cast<uint8_t>(px[0]) / 255.0f, static_cast<uint8_t>(px[1]) / 255.0f,
                                      static_cast<uint8_t>(px[2]) / 255.0f};
    const std::array<float, 3> want = cube_lookup(cube, rgb);
    for (int c = 0; c < 3; ++c) {
      const int ours = static_cast<int>(std::lround(std::clamp(want[c], 0.0f, 1.0f) * 255.0f));
      worst = std::max(worst, std::abs(ours - static_cast<uint8_t>(out[3 * i + c])));
    }
  }
  EXPECT_LE(worst, 2);
}
