/*
 * Asks other programs to show a photo: gdbus is tried first with the photo's URI, and xdg-open
 * gets the folder when that fails. The public one-argument call supplies run_program, which starts
 * a program quietly and waits for it; any other ProgramRunner can take its place.
 */
#include "catalog/reveal.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

extern char** environ;

namespace library {

std::string file_uri(const std::filesystem::path& path) {
  std::string out = "file://";
  for (unsigned char c : path.native()) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_' || c == '~' || c == '/';
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      // Four bytes hold the percent sign, two hex digits and the terminator: a space (32) becomes
      // %20.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string reveal_in_file_manager(const std::filesystem::path& photo, const ProgramRunner& run) {
  // The URI travels inside a GVariant text: percent-encoding leaves no quote or backslash in it.
  const std::string items = "['" + file_uri(photo) + "']";
  if (run({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
           "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems", items, ""}))
    return "ShowItems";
  std::filesystem::path folder = photo.parent_path();
  // A bare file name has an empty parent, so the current folder is opened.
  if (folder.empty()) folder = ".";
  if (run({"xdg-open", folder.string()})) return "xdg-open";
  return "";
}

namespace {

bool run_program(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // These pointers borrow the strings of args, which must stay unchanged until the spawn returns.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return false;
  int status = 0;
  // Waiting reaps the child and blocks the caller until the program exits; only exit status 0
  // counts as success.
  if (::waitpid(pid, &status, 0) < 0) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::string reveal_in_file_manager(const std::filesystem::path& photo) {
  return reveal_in_file_manager(photo, run_program);
}

}  // namespace library
