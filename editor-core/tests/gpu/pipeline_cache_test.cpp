// The compiled kernels kept on disk: which data a device is handed back, and the file a device leaves behind,
// read again by the next device and replaced when it belongs to another one.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gpu/kernels.h"
#include "gpu/pipeline_cache.h"
#include "gpu_test_util.h"
#include "gpu_testing.h"

namespace {

namespace fs = std::filesystem;

// The UUID bytes run 1, 4, 7 up to 46, all different, so a comparison that reads them shifted or
// in the wrong order can't match by chance.
gpu::CacheIdentity some_identity() {
  gpu::CacheIdentity id;
  id.vendor = 0x10005;
  id.device = 0x1234;
  for (size_t i = 0; i < id.uuid.size(); ++i) id.uuid[i] = static_cast<uint8_t>(3 * i + 1);
  return id;
}

// Lays out four 32-bit words in the machine's byte order (header length, version, vendor, device),
// then the UUID at bytes 16 to 31. Whatever follows is 0xAB filler standing in for entries. A
// total below 32 leaves the UUID out, so 31 gives a header cut one byte short.
std::vector<uint8_t> header_of(const gpu::CacheIdentity& id, uint32_t header_bytes, uint32_t version,
                               size_t total) {
  std::vector<uint8_t> d(total, 0xAB);
  const uint32_t words[4] = {header_bytes, version, id.vendor, id.device};
  std::memcpy(d.data(), words, std::min<size_t>(16, total));
  if (total >= 32) std::memcpy(d.data() + 16, id.uuid.data(), 16);
  return d;
}

TEST(PipelineCacheHeader, OnlyTheDevicesOwnDataIsHandedBack) {
  const gpu::CacheIdentity id = some_identity();
  gpu::CacheIdentity other_uuid = id;
  // Only the lowest bit of the last byte changes, 46 to 47, so a check that stops before the
  // sixteenth byte would fail this case.
  other_uuid.uuid[15] ^= 1;
  gpu::CacheIdentity other_vendor = id;
  other_vendor.vendor = 0x8086;
  gpu::CacheIdentity other_device = id;
  other_device.device = 0x1235;
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
    gpu::CacheIdentity against;
    bool fits;
  };
  // The lengths sit on both sides of each limit: 32 bytes of data pass and 31 don't; a stated
  // header length of 31 is too short, 40 is accepted, and 65 exceeds the 64 bytes present.
  const Case cases[] = {
      {"a header alone", header_of(id, 32, 1, 32), id, true},
      {"a header and entries", header_of(id, 32, 1, 4096), id, true},
      {"a longer header within the data", header_of(id, 40, 1, 64), id, true},
      {"no data", {}, id, false},
      {"cut inside the header", header_of(id, 32, 1, 31), id, false},
      {"a header length short of its fields", header_of(id, 31, 1, 64), id, false},
      {"a header length past the data", header_of(id, 65, 1, 64), id, false},
      {"another header version", header_of(id, 32, 2, 64), id, false},
      {"another driver build", header_of(id, 32, 1, 64), other_uuid, false},
      {"another vendor", header_of(id, 32, 1, 64), other_vendor, false},
      {"another device", header_of(id, 32, 1, 64), other_device, false},
  };
  for (const Case& c : cases) EXPECT_EQ(gpu::pipeline_cache_fits(c.data, c.against), c.fits) << c.what;
}

// A file that can't be opened reads as an empty vector, which the check above counts as not
// fitting.
std::vector<uint8_t> read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Each test gets its own local folder and a fresh device, and leaves the slot empty with the old folder back.
struct PipelineCacheFile : ::testing::Test {
  void SetUp() override {
    gputest::LogCapture::get();
    if (!gputest::any_vulkan_device()) GTEST_SKIP() << "no Vulkan device on this machine";
    keep("LOCALAPPDATA", &old_local);
    keep("XDG_STATE_HOME", &old_state);
    unsetenv("LOCALAPPDATA");
    // The process id keeps test runs going on at the same time out of each other's folder; the
    // removal below clears what an earlier process with the same id left.
    folder = fs::temp_directory_path() / ("kestrava-pipelines-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    setenv("XDG_STATE_HOME", folder.c_str(), 1);
    // The reset comes after the environment is set, so the next context is created with this
    // folder in force. The log is cleared last, so the tests count only their own messages.
    gpu::testing::reset_slot();
    gputest::LogCapture::get().clear();
  }
  void TearDown() override {
    // Dropping the device can write its cache file, so this must happen while the variables still
    // point at the temporary folder, and before that folder is removed.
    gpu::testing::reset_slot();
    put_back("LOCALAPPDATA", old_local);
    put_back("XDG_STATE_HOME", old_state);
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // A variable that was not set leaves the optional empty, which put_back turns into unsetenv
  // instead of an empty value.
  static void keep(const char* name, std::optional<std::string>* into) {
    if (const char* v = std::getenv(name)) *into = v;
  }
  static void put_back(const char* name, const std::optional<std::string>& v) {
    if (v) setenv(name, v->c_str(), 1);
    else unsetenv(name);
  }
  // The file the current device's cache goes to, after one kernel was built on it.
  fs::path build_one_kernel() {
    auto c = gpu::context();
    EXPECT_TRUE(c.ok());
    // An empty path tells the caller that no context came up, since a fatal assertion can't be
    // used in a function that returns a value.
    if (!c.ok()) return {};
    gpu::ContextRef ctx = *c;
    id = gpu::cache_identity(ctx->device->phys());
    const gpu::KernelPipeline kp = gpu::pipeline(*ctx, "box_mean_h");
    EXPECT_TRUE(kp.pipeline && kp.pipeline->pipeline);
    return *gpu::pipeline_cache_path(id);
  }
  fs::path folder;
  gpu::CacheIdentity id;
  std::optional<std::string> old_local, old_state;
};

TEST_F(PipelineCacheFile, ADeviceLeavesItsKernelsForTheNextOne) {
  const fs::path file = build_one_kernel();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.parent_path(), folder / "Kestrava" / "GPU");
  EXPECT_FALSE(fs::exists(file)) << "nothing is written while the device is in use";
  // Letting go of the device is what makes it write the file.
  gpu::testing::reset_slot();
  if (!fs::exists(file)) GTEST_SKIP() << "this driver keeps no data beyond the cache header";
  const std::vector<uint8_t> first = read_all(file);
  EXPECT_TRUE(gpu::pipeline_cache_fits(first, id));
  // Nothing else is left in the folder: the write went through a temporary file that was renamed.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator{}), 1);

  // The next device starts from the file and, with nothing new built, leaves it as it was.
  const auto written = fs::last_write_time(file);
  build_one_kernel();
  gpu::testing::reset_slot();
  // The time would reveal a rewrite with identical bytes, which comparing the contents alone would
  // miss.
  EXPECT_EQ(fs::last_write_time(file), written);
  EXPECT_EQ(read_all(file), first);
  EXPECT_EQ(gputest::LogCapture::get().count("another device"), 0);
}

TEST_F(PipelineCacheFile, AFileOfAnotherDeviceIsIgnoredAndReplaced) {
  {
    auto c = gpu::context();
    ASSERT_TRUE(c.ok());
    id = gpu::cache_identity((*c)->device->phys());
  }
  gpu::testing::reset_slot();
  gpu::CacheIdentity foreign = id;
  foreign.uuid[0] ^= 0xFF;
  // The path comes from the real identity while the contents carry the foreign one, so the device
  // finds the file and has to reject it by its header.
  const fs::path file = *gpu::pipeline_cache_path(id);
  fs::create_directories(file.parent_path());
  const std::vector<uint8_t> stale = header_of(foreign, 32, 1, 4096);
  {
    std::ofstream f(file, std::ios::binary);
    f.write(reinterpret_cast<const char*>(stale.data()), static_cast<std::streamsize>(stale.size()));
  }
  // The kernel still builds, from nothing.
  build_one_kernel();
  EXPECT_EQ(gputest::LogCapture::get().count("another device or driver"), 1);
  gpu::testing::reset_slot();
  const std::vector<uint8_t> now = read_all(file);
  // Unchanged bytes mean the device had nothing of its own to write over the stale file.
  if (now == stale) GTEST_SKIP() << "this driver keeps no data beyond the cache header";
  EXPECT_TRUE(gpu::pipeline_cache_fits(now, id));
}

}  // namespace
