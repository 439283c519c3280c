/*
 * Checks that Storage carries arbitrary text through its file format, writes it on flush and finds
 * it again on reopening. The format is tried first without a file, through encode and decode; the
 * other tests open a store on a temporary path. Text that does not decode is copied aside during
 * open, before a flush can write over it.
 */
#include <gtest/gtest.h>

#include "shell/storage.h"
#include "test_support.h"

namespace fs = std::filesystem;

TEST(Storage, RoundTripsAnyText) {
  std::map<std::string, std::string, std::less<>> m = {
      {"settings-v1", "(\n    lang: Es,\n    recent: [\"C:\\\\a \\\"b\\\"\"],\n)"},
      {"imgui", "[Window][x]\nPos=1,2\n\tTab\r\x01"},
      {"ünï", "“quoted” ⌘"},
      {"", ""}};
  auto back = Storage::decode(Storage::encode(m));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, m);
  // Decoding is strict: a missing colon, an unknown escape or text after the closing brace refuses
  // the whole input.
  for (const char* bad : {"", "{", "{\"a\" \"b\"}", "{\"a\": \"b\\q\"}", "{\"a\": \"b\"} trailing", "[]"})
    EXPECT_FALSE(Storage::decode(bad)) << bad;
}

TEST(Storage, FlushWritesTheFileAndReopens) {
  TempDir t;
  // The Kestrava folder does not exist yet, so saving has to create it.
  const fs::path file = t / "Kestrava/settings.ron";
  {
    Storage s = Storage::open(file);
    EXPECT_FALSE(s.get("settings-v1"));
    s.set("settings-v1", "text");
    ASSERT_TRUE(s.flush());
  }
  EXPECT_FALSE(fs::exists(t / "Kestrava/settings.ron.tmp"));
  Storage again = Storage::open(file);
  EXPECT_EQ(again.get("settings-v1"), "text");
  // Without a file the store lives in memory.
  Storage mem = Storage::open(std::nullopt);
  mem.set("k", "v");
  EXPECT_TRUE(mem.flush());
  EXPECT_EQ(mem.get("k"), "v");
}

TEST(Storage, UnreadableFileIsKeptAside) {
  TempDir t;
  const fs::path file = t / "settings.ron";
  write_text(file, "{ \"settings-v1\": broken");
  Storage s = Storage::open(file);
  EXPECT_FALSE(s.get("settings-v1"));
  EXPECT_EQ(read_text(t / "settings.ron.unreadable"), "{ \"settings-v1\": broken");
  s.set("settings-v1", "new");
  ASSERT_TRUE(s.flush());
  EXPECT_EQ(read_text(t / "settings.ron.unreadable"), "{ \"settings-v1\": broken");
}
