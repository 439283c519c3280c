#pragma once
// The log lines written while it lives, read back from a log file of its own.
#include <gtest/gtest.h>

#include <string>

#include "shell/logfile.h"
#include "test_support.h"

class LogCapture {
 public:
  LogCapture() { EXPECT_TRUE(logfile::open_log_file(dir_.path())); }
  size_t count(const std::string& line) const {
    const std::string text = read_text(dir_ / "editor.log");
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }

 private:
  TempDir dir_;
};
