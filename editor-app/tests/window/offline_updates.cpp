// The window tests run the program, and build Apps, for long enough that the automatic update check can fall due.
// Before any test starts, HTTPS for every host but this machine goes through a proxy address where nothing
// listens, so such a check fails at once here and never reaches the maker's site. The programs the tests start
// inherit it with the rest of the environment.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class OfflineUpdates : public ::testing::Environment {
 public:
  void SetUp() override {
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::setenv(name, "http://127.0.0.1:1", 1);
    for (const char* name : {"no_proxy", "NO_PROXY"}) ::setenv(name, "localhost,127.0.0.1", 1);
  }
};

[[maybe_unused]] ::testing::Environment* const offline_updates =
    ::testing::AddGlobalTestEnvironment(new OfflineUpdates);

}  // namespace
