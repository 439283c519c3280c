#pragma once
// Checks of what stays for the rest of a process once made (a command's, a tool's or a menu's row defined): they
// run in a child process of their own, so that the other tests see the built-in rows only, and each names what
// went wrong.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>

// In a function that returns the fault it finds: the line and the condition that does not hold.
#define FAULT_UNLESS(cond)                                                \
  do {                                                                    \
    if (!(cond)) return "line " + std::to_string(__LINE__) + ": " #cond; \
  } while (false)

// Whether the call refused what it was given as a slip of the code (std::logic_error).
template <class F>
bool throws_logic_error(F f) {
  try {
    f();
  } catch (const std::logic_error&) {
    return true;
  }
  return false;
}

// `checks` run in a child process; a failure that names the fault they return, when they return one.
inline void expect_no_fault_in_child(const std::function<std::string()>& checks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string fault = checks();
        std::fprintf(stderr, "%s", fault.c_str());
        std::_Exit(fault.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
