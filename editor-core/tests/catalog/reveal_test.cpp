// Show in the file manager: the photo reaches the program as one argument, whatever its name holds.
#include <gtest/gtest.h>

#include "catalog/reveal.h"

TEST(LibraryReveal, PathsTravelAsOneArgumentAndFallBackToTheFolder) {
  const std::filesystem::path photo = "/home/me/My Photos/it's \"odd\"; rm -rf ~ $(x).jpg";
  std::vector<std::vector<std::string>> calls;
  // The fake runner records each command and refuses all but xdg-open, so the gdbus call counts as
  // failed and the fallback has to run.
  auto refuse_bus = [&](const std::vector<std::string>& argv) {
    calls.push_back(argv);
    return argv[0] == "xdg-open";
  };
  EXPECT_EQ(library::reveal_in_file_manager(photo, refuse_bus), "xdg-open");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0][0], "gdbus");
  // Spaces, quotes, semicolons and brackets in the name become percent codes. The apostrophe turns
  // into %27, so it can't end the single-quoted string that wraps the URI.
  EXPECT_EQ(calls[0][9],
            "['file:///home/me/My%20Photos/it%27s%20%22odd%22%3B%20rm%20-rf%20~%20%24%28x%29.jpg']");
  // The fallback opens the photo's folder and passes it unescaped, as the path is one element of
  // the argument list.
  EXPECT_EQ(calls[1], (std::vector<std::string>{"xdg-open", "/home/me/My Photos"}));

  calls.clear();
  EXPECT_EQ(library::reveal_in_file_manager(photo, [&](const std::vector<std::string>& a) {
              calls.push_back(a);
              return true;
            }),
            "ShowItems");
  EXPECT_EQ(calls.size(), 1u);
  // With every command refused, the answer is an empty name.
  EXPECT_EQ(library::reveal_in_file_manager(photo, [](const std::vector<std::string>&) { return false; }), "");
}
