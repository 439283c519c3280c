/*
 * Starts the desktop's link handler, draws two text styles, compares preset names and turns
 * numbers into the texts of sliders and fields. The slider formatters share whole() for rounding,
 * while number fields go through the decimal formatter with the language. Failed link starts and
 * failed file writes end in the log.
 */
#include "kit/frame_helpers.h"

#include <imgui.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "base/numeric.h"
#include "base/unicode.h"
#include "io/size_fields.h"
#include "kit/decimal_text.h"
#include "shell/logfile.h"
#include "kit/theme.h"

extern char** environ;

namespace {
bool is_plain_https_link(std::string_view link) {
  if (link.rfind("https://", 0) != 0 || link.size() <= 8) return false;
  // Read as unsigned, since bytes of UTF-8 letters could be negative as plain char and be refused
  // as control characters.
  for (unsigned char c : link)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

std::string whole(double v) {
  const double r = std::round(v);
  char buf[64];
  // Rounding -0.4 gives negative zero, which would print as "-0"; it is replaced by plain zero.
  std::snprintf(buf, sizeof buf, "%.0f", r == 0.0 ? 0.0 : r);
  return buf;
}
}  // namespace

void open_in_browser(std::string_view link, const char* opener) {
  const std::string text(link);
  if (!is_plain_https_link(link)) {
    logfile::log("couldn't open " + text + " in the browser: only https links are opened");
    return;
  }
  const char* argv[] = {opener, text.c_str(), nullptr};
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so rc and not errno goes into the message.
  const int rc = posix_spawnp(&pid, opener, nullptr, nullptr, const_cast<char* const*>(argv), environ);
  if (rc != 0) {
    logfile::log("couldn't open " + text + " in the browser: " + std::strerror(rc));
    return;
  }
  // Reaped off the interface thread so that it never waits for the handler.
  std::thread([pid] {
    int status = 0;
    // A signal can interrupt the wait, which is then repeated. Without a completed wait the ended
    // child would remain as a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

void settings_section_title(std::string_view text) {
  ImGui::PushFont(theme::semibold(15.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(theme::TEXT_LIGHT));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 8.0f));
}

void settings_section_hint(std::string_view text) {
  ImGui::Dummy(ImVec2(0, 6.0f));
  ImGui::PushFont(theme::font(theme::TextStyle::Body));
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(theme::TEXT_HINT));
  // Zero wraps at the right edge of the window's content.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

bool preset_name_less(std::string_view a, std::string_view b) {
  return unicode::lower_case(a) < unicode::lower_case(b);
}

bool preset_name_differs(std::string_view preset, std::string_view name) {
  // Names differing only in case count as the same preset: "Portrait" and "portrait" don't differ.
  return unicode::lower_case(preset) != unicode::lower_case(name);
}

std::string format_whole(float v) { return whole(static_cast<double>(v)); }
std::string format_percent(float v) { return whole(static_cast<double>(v) * 100.0) + " %"; }
std::string format_degrees(float v) { return whole(static_cast<double>(v)) + "\xc2\xb0"; }
std::string format_signed_degrees(float v) {
  const std::string w = whole(static_cast<double>(v));
  // The sign is chosen after rounding: -0.4 becomes "0" and so shows "+0" with the degree sign.
  return (w[0] == '-' ? w : "+" + w) + "\xc2\xb0";
}

std::string format_field_value(double v, uint8_t language) {
  // Within a millionth of a whole number on either side (299.9999995 is 300).
  const double nearest = std::round(v);
  const bool is_whole = std::fabs(v - nearest) < 0.000001;
  return format_decimal(language != 0, is_whole ? nearest : v, is_whole ? 0 : 2);
}

std::optional<double> parse_field_value(std::string_view text) { return io::parse_decimal_comma(text); }

void development_file_written(const std::optional<std::string>& error, const std::filesystem::path& photo) {
  if (error) logfile::log("development file of " + photo.string() + ": " + *error);
}

void development_file_written(const std::optional<std::string>& error, const std::filesystem::path& photo,
                              uint64_t document_id,
                              const std::function<void(uint64_t, std::filesystem::path)>& report) {
  // A successful write does nothing. On failure the log line comes first, and an empty report
  // leaves it at that.
  if (!error) return;
  development_file_written(error, photo);
  if (report) report(document_id, photo);
}
