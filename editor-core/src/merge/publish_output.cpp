/*
 * Writes a merge's DNG under a free name and clears leftovers first. The sweep judges a directory
 * entry by its name: it must decode to a temporary's target, and that target must look like a
 * merge output. Publishing then retries under fresh names while the failure is that the name
 * exists.
 */
#include "merge/publish_output.h"

#include <optional>
#include <string>

#include "merge/dng_output.h"
#include "platform/atomic_write.h"

namespace merge {

namespace {

bool all_digits(std::string_view s) {
  // Refusing an empty string also lets is_output_name read n[0] after this test.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The output a temporary's name stands for, seen through one more temporary level (as older versions left).
bool names_output_temporary(std::string_view name) {
  const std::optional<std::string> target = atomic_write::temporary_target(name);
  if (!target) return false;
  if (is_output_name(*target)) return true;
  const std::optional<std::string> inner = atomic_write::temporary_target(*target);
  return inner && is_output_name(*inner);
}

}  // namespace

bool is_output_name(std::string_view name) {
  if (!name.ends_with(".dng")) return false;
  std::string_view rest = name.substr(0, name.size() - 4);
  // A trailing "-n" with n >= 2 is the number the name took when the plain one was taken.
  if (const size_t dash = rest.rfind('-'); dash != std::string_view::npos) {
    const std::string_view n = rest.substr(dash + 1);
    // "a-HDR-2" is cut to "a-HDR" and accepted; "a-HDR-1" and "a-HDR-02" keep their tail and match
    // no kind.
    if (all_digits(n) && n[0] != '0' && n != "1") rest = rest.substr(0, dash);
  }
  // The strict size comparison demands a stem, so "-HDR.dng" is no output name.
  for (std::string_view kind : {"-HDR-Pano", "-HDR", "-Pano"})
    if (rest.size() > kind.size() && rest.ends_with(kind)) return true;
  return false;
}

int remove_stale_output_temporaries(const std::filesystem::path& folder) {
  const std::filesystem::path dir = folder.empty() ? std::filesystem::path(".") : folder;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  int removed = 0;
  // A folder that cannot be opened sets ec, so the loop is skipped and the count is 0.
  for (; !ec && it != end; it.increment(ec)) {
    if (!names_output_temporary(it->path().filename().native())) continue;
    removed += atomic_write::remove_if_stale_temporary(it->path());
  }
  return removed;
}

Result<std::filesystem::path> publish_output(const std::filesystem::path& chosen, MergeMode mode,
                                             const std::filesystem::path& first, std::span<const uint8_t> bytes) {
  remove_stale_output_temporaries(chosen.parent_path());
  std::filesystem::path path = chosen;
  for (int attempt = 0;; ++attempt) {
    auto r = publish_new_file(path, bytes);
    if (r) return path;
    // Errors other than a taken name return at once; the bound ends the retries after 1001
    // attempts.
    if (!is_exists_error(r.error()) || attempt >= 1000) return fail(std::move(r).error());
    path = output_path(first, mode);
  }
}

}  // namespace merge
