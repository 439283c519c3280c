/*
 * Pins the sidecar's text format and its handling on disk. The text tests write a record, read it
 * back and feed the parser damaged or unusual headers; the disk tests save beside a photo in a
 * temporary folder and load again. The fingerprint links the two: it is stored in the text, and
 * loading compares it with the photo's current bytes. Expected texts are byte exact, so a change
 * of key, order or default shows up here.
 */
#include "develop/sidecar.h"

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// The whole develop section of an untouched record, in written order. A new key or a changed
// default must be entered here too, including the defaults that are not zero, such as
// noise_color=0.25.
const char* const DEFAULT_DEVELOP =
    "temperature=0\ntint=0\nexposure=0\ncontrast=0\nhighlights_ev=0\nshadows_ev=0\nwhites=0\nblacks=0\n"
    "texture=0\nclarity=0\nnoise_luma=0\nnoise_color=0.25\nsharpen=0.75\nsharpen_radius=1\ncapture=0\n"
    "capture_radius=0\nvignette=0\ndistortion=0\nca_red=0\nca_blue=0\nlens_distortion=1\nlens_vignetting=1\n"
    "lens_ca=1\nvibrance=0\nsaturation=0\nlook=standard\nlens_profile=0\nlens_id=0\nca_auto=0\n"
    "fringe_purple=0\nfringe_purple_hue=305\nfringe_purple_range=70\nfringe_green=0\nfringe_green_hue=145\n"
    "fringe_green_range=60\nfringe_reach=4\nprocess=1\n";

// Returns a view, not a copy. A temporary string passed in lives to the end of the full
// expression, so a call nested in another call works, but the span must not be stored.
std::span<const uint8_t> bytes_of(const std::string& s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Sets every header value away from its default, so one lost on the way through the text breaks
// the equality with a fresh sample().
PhotoSidecar sample() {
  PhotoSidecar s;
  s.fingerprint = "10 0123456789abcdef";
  s.label = "red";
  s.rating = 4;
  s.width = 6000;
  s.height = 4000;
  s.develop.exposure = 0.5f;
  s.geometry = {GeomOp::rotate(true), GeomOp::crop_rect(1, 2, 30, 40)};
  return s;
}

}  // namespace

TEST(Fingerprint, LengthAndFnvOfTheFirstMebibyte) {
  // The length is in decimal, followed by 16 hex digits. With no input the hash is still the
  // FNV-1a 64 starting value.
  EXPECT_EQ(photo_fingerprint(bytes_of("")), "0 cbf29ce484222325");
  // FNV-1a 64 of "a" and of "foobar" as published.
  EXPECT_EQ(photo_fingerprint(bytes_of("a")), "1 af63dc4c8601ec8c");
  EXPECT_EQ(photo_fingerprint(bytes_of("foobar")), "6 85944171f73967e8");
  // Ten bytes lie past the hashed part. Changing the last one goes unnoticed because the length is
  // equal too, while a change at index 100 alters the hash.
  std::string a(FINGERPRINT_BYTES + 10, 'x'), b = a;
  b.back() = 'y';
  EXPECT_EQ(photo_fingerprint(bytes_of(a)), photo_fingerprint(bytes_of(b)));
  b[100] = 'y';
  EXPECT_NE(photo_fingerprint(bytes_of(a)), photo_fingerprint(bytes_of(b)));
  // The start of a file with its true length gives the whole file's fingerprint.
  EXPECT_EQ(photo_fingerprint(bytes_of(a).first(FINGERPRINT_BYTES), a.size()), photo_fingerprint(bytes_of(a)));
}

TEST(Sidecar, GoldenTextAndRoundTrip) {
  PhotoSidecar s;
  // CR and LF become one space each, so two spaces are expected; a kept line break would end the
  // label early and start a bogus line.
  s.label = "two\r\nlines";
  EXPECT_EQ(sidecar_text(s, "IMG_0001.CR3", 0),
            std::string("kestrava=1\nengine=24\nfile=IMG_0001.CR3\nfingerprint=\nmodified=1970-01-01T00:00:00Z\n"
                        "rating=0\nlabel=two  lines\nsize=0 0\n[develop]\n") +
                DEFAULT_DEVELOP + "[geometry]\n");
  const std::string text = sidecar_text(sample(), "a\nb.NEF", 1700000000);
  EXPECT_NE(text.find("file=a b.NEF\nfingerprint=10 0123456789abcdef\nmodified=2023-11-14T22:13:20Z\nrating=4\n"
                      "label=red\nsize=6000 4000\n[develop]\n"),
            std::string::npos);
  EXPECT_NE(text.find("[geometry]\ngeom=rotate 1\ngeom=crop 1 2 30 40\n"), std::string::npos);
  auto back = parse_sidecar(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->has_develop);
  EXPECT_EQ(back->sidecar, sample());
  // A CR LF copy reads the same.
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  auto back_crlf = parse_sidecar(crlf);
  ASSERT_TRUE(back_crlf);
  EXPECT_EQ(back_crlf->sidecar, sample());
}

TEST(Sidecar, FirstLineDecides) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // Any version from 1 that fits 32 bits is accepted, so later ones still open; 4294967296 is 2^32
  // and just too large. Blanks around the line are dropped, but one after the equals sign, a byte
  // order mark or another line in front refuses the text.
  const Case cases[] = {
      {"kestrava=1\n", true},      {"kestrava=2\n[develop]\n", true}, {"  kestrava=+7  \r\n", true},
      {"kestrava=0\n", false},     {"kestrava=\n", false},            {"kestrava=x\n", false},
      {"kestrava= 1\n", false},    {"\xEF\xBB\xBFkestrava=1\n", false}, {"Kestrava=1\n", false},
      {"kestrava=4294967296\n", false}, {"", false},                 {"rating=3\nkestrava=1\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_sidecar(c.text).has_value(), c.accepted) << c.text;
  // Accepted, yet without a develop section; callers have to look at has_develop separately.
  EXPECT_FALSE(parse_sidecar("kestrava=1\n")->has_develop);
}

TEST(Sidecar, HeaderValuesFallBack) {
  auto read = [](const std::string& header) {
    return parse_sidecar("kestrava=1\n" + header + "\n[develop]\n")->sidecar;
  };
  struct Size {
    const char* line;
    uint64_t w, h;
  };
  // Exactly two numbers are needed, otherwise both sides become 0. A word such as "x" between them
  // is passed over, and each side is capped at 1048576 on its own, so 9999999 leaves the 10 beside
  // it intact.
  const Size sizes[] = {{"size=6000 4000", 6000, 4000},  {"size=6000", 0, 0},         {"size=6000 4000 1", 0, 0},
                        {"size=6000 x 4000", 6000, 4000}, {"size=9999999 10", 1048576, 10},
                        {"size=\t+5\xC2\xA0 6 ", 5, 6}};
  for (const Size& c : sizes) {
    const PhotoSidecar s = read(c.line);
    EXPECT_EQ(s.width, c.w) << c.line;
    EXPECT_EQ(s.height, c.h) << c.line;
  }
  // 9 is lowered to 5, but -1 and 300 do not fit an unsigned byte and count as unreadable, giving
  // 0 and not the nearest limit. Keys are case sensitive.
  const std::pair<const char*, int> ratings[] = {{"rating=9", 5}, {"rating=-1", 0}, {"rating=300", 0},
                                                 {"rating= 3 ", 3}, {"Rating=3", 0}};
  for (auto [line, r] : ratings) EXPECT_EQ(read(line).rating, r) << line;
  EXPECT_EQ(read("label=  blue \r\r").label, "blue");
  // Header keys in other sections and a repeated key: the last one counts; geometry lines that fail are skipped.
  auto p = parse_sidecar("kestrava=1\nfingerprint=a\n[other]\nfingerprint=b\n[geometry]\ngeom=nonsense\n"
                         "geom=flip 0\nx=1\n[develop]\nexposure=1\n\n");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->sidecar.fingerprint, "b");
  // Only "flip 0" survives. The size is asserted because a bad line must drop out alone, without
  // taking the section with it.
  ASSERT_EQ(p->sidecar.geometry.size(), 1u);
  EXPECT_EQ(p->sidecar.develop.exposure, 1.0f);
}

TEST(Sidecar, SaveAndLoadMatchOnlyTheSamePhoto) {
  TempFolder t;
  const fs::path photo = t / "IMG_0001.CR3";
  const std::string content = "raw bytes of a photo";
  write_whole(photo, content);
  EXPECT_EQ(sidecar_path(photo), t / "IMG_0001.CR3.kestrava");
  PhotoSidecar s = sample();
  // The sample's made-up fingerprint would not match, so the real one has to be in place before
  // saving.
  s.fingerprint = photo_fingerprint(bytes_of(content));
  ASSERT_TRUE(save_sidecar(photo, s));
  auto loaded = load_matching_sidecar(photo, bytes_of(content));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, s);
  // The photo was replaced by other content: the old sidecar stays but no longer matches.
  EXPECT_FALSE(load_matching_sidecar(photo, bytes_of(content + "!")));
  // Not UTF-8, or no development section: nothing.
  write_whole(sidecar_path(photo), "kestrava=1\nfingerprint=" + s.fingerprint + "\n[develop]\n\xFF\n");
  // The stored fingerprint is the right one, so the refusal comes from the invalid byte alone.
  EXPECT_FALSE(load_matching_sidecar(photo, bytes_of(content)));
  write_whole(sidecar_path(photo), "kestrava=1\nfingerprint=" + s.fingerprint + "\n");
  // parse_sidecar accepts such a text, but loading also requires the develop section.
  EXPECT_FALSE(load_matching_sidecar(photo, bytes_of(content)));
  EXPECT_FALSE(load_matching_sidecar(t / "other.NEF", bytes_of(content)));
}

TEST(Sidecar, PlantedLinkIsReplacedNotFollowed) {
  TempFolder t;
  const fs::path photo = t / "IMG_0002.NEF";
  write_whole(t / "bashrc", "do not touch");
  fs::create_symlink(t / "bashrc", sidecar_path(photo));
  // The photo itself was not created; saving needs only its path and the record.
  ASSERT_TRUE(save_sidecar(photo, sample()));
  EXPECT_EQ(read_whole(t / "bashrc"), "do not touch");
  EXPECT_FALSE(fs::is_symlink(sidecar_path(photo)));
  EXPECT_TRUE(parse_sidecar(read_whole(sidecar_path(photo))));
  // A sidecar path that is a folder fails with the write's message.
  fs::create_directory(sidecar_path(t / "IMG_0003.NEF"));
  // A file cannot take the place of a folder, so the write has to report an error and not claim
  // success.
  auto r = save_sidecar(t / "IMG_0003.NEF", sample());
  ASSERT_FALSE(r);
  EXPECT_FALSE(r.error().message.empty());
}
