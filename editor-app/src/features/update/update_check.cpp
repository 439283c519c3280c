/*
 * Fetches the release manifest, checks it and turns the result into state the interface can show.
 * On the worker thread fetch_update_outcome passes the body through parse_manifest and
 * judge_release, and the outcome goes into the channel. On the interface thread poll_update_check
 * takes it without waiting, compares versions and sets or clears update_release, then decides
 * whether the next automatic check is due. A receiver in update_rx marks a check in flight, and
 * neither check_now nor the schedule starts another while it is there.
 */
#include "features/update/update_check.h"

#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "base/version.h"
#include "kit/i18n.h"
#include "features/update/curl_calls.h"
#include "shell/job_thread.h"
#include "shell/logfile.h"

namespace {

// The download arrow of the icon font (U+E20C).
constexpr const char* DOWNLOAD_GLYPH = "\xee\x88\x8c";

// Bytes of the form 10xxxxxx continue a UTF-8 character, so counting the other bytes counts scalar
// values.
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string_view trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  size_t b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

// Takes decimal digits only: a sign, a space or an empty text gives nothing. Leading zeros pass,
// so "007" reads as 7.
std::optional<uint64_t> parse_digits(std::string_view s) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t d = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, because the overflow could not be seen afterwards.
    // 18446744073709551615 passes; with a last digit of 6 the bound drops to 1844674407370955160,
    // one below v, and the text is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

// Whether no object or array in the text (strings skipped) lies deeper than the limit: a megabyte of "[" would
// otherwise become a million nested values before the reader finds the text is no manifest.
bool nesting_within(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // The byte after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      // Unbalanced closing brackets can take the depth below zero; the JSON reader refuses such a
      // text later.
      --depth;
    }
  }
  return true;
}

}  // namespace

const char* update_failure_name(UpdateFailure f) { return f == UpdateFailure::Network ? "Network" : "Server"; }

// The suffix is cut first and missing parts stay 0, so "1.4-beta.2" reads as {1, 4, 0} and ranks
// equal to "1.4.0". An empty part, as in "1..2" or "1.", fails in parse_digits.
std::optional<std::array<uint64_t, 3>> Release::parse_version(std::string_view text) {
  const size_t cut = text.find_first_of("-+");
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  std::array<uint64_t, 3> out{0, 0, 0};
  size_t part = 0;
  while (true) {
    if (part == 3) return std::nullopt;
    const size_t dot = text.find('.');
    auto v = parse_digits(text.substr(0, dot));
    if (!v) return std::nullopt;
    out[part++] = *v;
    if (dot == std::string_view::npos) break;
    text = text.substr(dot + 1);
  }
  return out;
}

namespace updates {

std::optional<std::string> normalize_download_url(std::string_view text) {
  constexpr std::string_view prefix = "https://";
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  // Everything up to the next slash is kept, a port included, so hosts that differ only in a
  // stated port do not match. Without a slash find returns npos; the count is then still far
  // larger than the text and substr stops at its end.
  std::string host(text.substr(prefix.size(), text.find('/', prefix.size()) - prefix.size()));
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return host;
}

// The hosts must be equal, so a subdomain of the manifest's host is refused. The test for empty
// keeps two links without a host from matching each other.
bool link_allowed(const std::string& download, const std::string& manifest_url) {
  const auto d = normalize_download_url(download);
  const auto m = normalize_download_url(manifest_url);
  return d && m && !d->empty() && *d == *m;
}

std::optional<Release> parse_manifest(std::string_view body) {
  using nlohmann::json;
  if (body.size() > BODY_LIMIT || !nesting_within(body, DEPTH_LIMIT)) return std::nullopt;
  // nlohmann keeps the last of two equal keys: every object's keys are collected to see a repeated one.
  std::vector<std::set<std::string>> keys;
  bool repeated = false;
  // keys works as a stack with one set per open object, so the same name in an outer and an inner
  // object is not a repeat. The callback returns true throughout, which keeps every value in the
  // result.
  json::parser_callback_t seen = [&](int, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start) {
      keys.emplace_back();
    } else if (event == json::parse_event_t::key) {
      if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) repeated = true;
    } else if (event == json::parse_event_t::object_end) {
      if (!keys.empty()) keys.pop_back();
    }
    return true;
  };
  // With exceptions off, a syntax error or invalid UTF-8 comes back as a discarded value, which
  // the next line tests.
  json j = json::parse(body.begin(), body.end(), seen, /*allow_exceptions=*/false);
  if (j.is_discarded() || repeated || !j.is_object()) return std::nullopt;
  const auto version = j.find("version");
  const auto published = j.find("published");
  const auto download = j.find("download");
  if (version == j.end() || !version->is_string()) return std::nullopt;
  // The reader stores a negative number, a fraction or an integer too large for 64 bits as another
  // number type, so each of them fails here.
  if (published == j.end() || !published->is_number_unsigned()) return std::nullopt;
  if (download == j.end() || !download->is_string()) return std::nullopt;
  Release r;
  r.version = version->get<std::string>();
  r.published = published->get<uint64_t>();
  r.download = download->get<std::string>();
  if (const auto notes = j.find("notes"); notes != j.end()) {
    if (!notes->is_object()) return std::nullopt;
    for (auto [key, field] : {std::pair{"es", &r.notes.es}, std::pair{"en", &r.notes.en}}) {
      const auto v = notes->find(key);
      if (v == notes->end()) continue;
      // A language may be left out, but a null is not a string and makes the whole manifest
      // unreadable.
      if (!v->is_string()) return std::nullopt;
      *field = v->get<std::string>();
    }
  }
  return r;
}

std::string cut_notes(std::string text) {
  size_t scalars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (is_continuation(static_cast<unsigned char>(text[i]))) continue;
    // True at the first byte of scalar 401, so the cut falls between whole characters. A text of
    // exactly 400 never gets here and gains no ellipsis.
    if (scalars == NOTES_LIMIT) {
      text.resize(i);
      text += "\xe2\x80\xa6";  // …
      return text;
    }
    ++scalars;
  }
  return text;
}

UpdateOutcome judge_release(Release release, std::string_view manifest_url) {
  release.notes.es = cut_notes(std::move(release.notes.es));
  release.notes.en = cut_notes(std::move(release.notes.en));
  // Only readability is tested here; poll_update_check parses the text again to compare it.
  if (!Release::parse_version(release.version)) return UpdateFailure::Server;
  // The same rule as link_allowed, applied before the release can reach the interface.
  const auto d = normalize_download_url(release.download);
  const auto m = normalize_download_url(manifest_url);
  if (!d || d->empty() || !m || *d != *m) return UpdateFailure::Server;
  return release;
}

namespace {

struct Body {
  std::string bytes;
  bool too_long = false;
};

// libcurl calls this for each piece of the body as it arrives; returning anything but the number
// of bytes given ends the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  Body& b = *static_cast<Body*>(user);
  const size_t n = size * count;
  // Tested before appending, so bytes never grows beyond BODY_LIMIT; a body of exactly that length
  // is accepted.
  if (b.bytes.size() + n > BODY_LIMIT) {
    b.too_long = true;
    return 0;  // ends the transfer with a write error
  }
  b.bytes.append(data, n);
  return n;
}

}  // namespace

UpdateOutcome fetch_update_outcome(const std::string& manifest_url, const FetchSettings& fetch) {
  std::string why;
  const CurlCalls* curl = curl_calls(&why);
  if (!curl) {
    logfile::log("update check: no download library (" + why + ")");
    return UpdateFailure::Network;
  }
  CURL* c = curl->easy_init();
  if (!c) return UpdateFailure::Network;
  Body body;
  // 20.0 seconds become 20000 ms. The floor of 1 ms matters because libcurl takes a timeout of 0
  // as no timeout at all.
  const long ms = static_cast<long>(std::llround(std::fmax(fetch.timeout_seconds, 0.001) * 1000.0));
  curl->easy_setopt(c, CURLOPT_URL, manifest_url.c_str());
  curl->easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  // A redirect therefore arrives as a finished answer with a 3xx status and ends as a Server
  // failure below.
  curl->easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl->easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl->easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl->easy_setopt(c, CURLOPT_TIMEOUT_MS, ms);
  // Keeps libcurl from using signals for its timeouts, which would not suit a program with several
  // threads.
  curl->easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  if (fetch.ca_file) curl->easy_setopt(c, CURLOPT_CAINFO, fetch.ca_file->c_str());
  curl->easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl->easy_setopt(c, CURLOPT_WRITEDATA, &body);
  const CURLcode rc = curl->easy_perform(c);
  long status = 0;
  // Read before the cleanup, which ends the handle.
  curl->easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl->easy_cleanup(c);
  // Must come before the test of rc: when collect stops the transfer, easy_perform reports an
  // error too, and the overlong body would count as a Network failure.
  if (body.too_long) return UpdateFailure::Server;
  if (rc != CURLE_OK) return UpdateFailure::Network;
  if (status < 200 || status > 299) return UpdateFailure::Server;
  auto release = parse_manifest(body.bytes);
  if (!release) return UpdateFailure::Server;
  return judge_release(std::move(*release), manifest_url);
}

}  // namespace updates

void update_check_thread(UpdateChannel::Sender sender, std::string manifest_url, updates::FetchSettings fetch,
                         std::function<void()> wake) {
  try {
    sender.send(updates::fetch_update_outcome(manifest_url, fetch));
  } catch (const std::exception& e) {
    logfile::log(std::string("PANIC in thread 'updates': ") + e.what());
  } catch (...) {
    logfile::log("PANIC in thread 'updates': unknown error");
  }
  if (wake) wake();
}

bool start_update_worker(UpdateChannel::Sender sender, std::string manifest_url, updates::FetchSettings fetch,
                         std::function<void()> wake) {
  // std::function wants a copyable callable; the sender moves through a shared cell.
  auto cell = std::make_shared<std::optional<UpdateChannel::Sender>>(std::move(sender));
  return spawn_named_job_thread("updates", [cell, url = std::move(manifest_url), fetch = std::move(fetch),
                                            wake = std::move(wake)]() mutable {
    // The sender leaves the cell here, so the task can run only once and this thread alone holds
    // the sending end.
    UpdateChannel::Sender tx = std::move(**cell);
    cell->reset();
    update_check_thread(std::move(tx), std::move(url), std::move(fetch), std::move(wake));
  });
}

void UpdateCheck::start_update_check(UpdateHost& host) {
  // Set before the worker is tried and kept if it cannot start, so a failed start waits a full
  // interval instead of being repeated every frame.
  update_last_started = host.now();
  auto [tx, rx] = UpdateChannel::make();
  if (host.start_worker && host.start_worker(std::move(tx)))
    update_rx.emplace(std::move(rx));
  else
    update_rx.reset();
  // The schedule is looked at only when a frame polls, so a frame is asked for at the time the
  // next check falls due.
  if (host.repaint_after) host.repaint_after(updates::INTERVAL_SECONDS);
}

void UpdateCheck::check_now(UpdateHost& host) {
  update_manual = true;
  if (!update_rx) start_update_check(host);
}

void UpdateCheck::poll_update_check(UpdateHost& host, bool check_updates, uint8_t language) {
  if (update_rx) {
    std::optional<UpdateOutcome> outcome = update_rx->try_recv();
    if (outcome) {
      update_rx.reset();
      // The flag is used up by this one outcome; later automatic checks show no toast.
      const bool manual = update_manual;
      update_manual = false;
      // A failure leaves update_release alone, so an offer found earlier stays.
      if (const auto* failure = std::get_if<UpdateFailure>(&*outcome)) {
        logfile::log(std::string("update: couldn't check (") + update_failure_name(*failure) + ")");
        if (manual) host.toast(std::string(i18n::tr(language, "update.failed")), true);
      } else {
        Release& release = std::get<Release>(*outcome);
        const auto theirs = Release::parse_version(release.version);
        const auto ours = Release::parse_version(version::TEXT);
        // Arrays compare number by number from the left, so 1.10.0 is above 1.9.3, although it
        // sorts below it as text. Equal versions are not an update.
        if (theirs && ours && *theirs > *ours) {
          logfile::log("update: " + release.version + " is out (this is " + version::TEXT + ")");
          if (manual) host.toast(i18n::tr_args(language, "update.found", {release.version}), false);
          update_release = std::move(release);
        } else {
          // Also withdraws an earlier offer when the manifest no longer names a newer version.
          update_release.reset();
          if (manual) host.toast(i18n::tr_args(language, "update.latest", {version::TEXT}), false);
        }
      }
    } else if (update_rx->closed()) {
      // The channel closed without an outcome; dropping the receiver lets later checks start.
      update_rx.reset();
    }
  }
  // The setting governs only the automatic schedule: the outcome of a manual check has already
  // been taken above.
  if (!check_updates || update_rx) return;
  const double now = host.now();
  if (!update_due_since) {
    if (host.repaint_after) host.repaint_after(updates::FIRST_CHECK_SECONDS);
    // The first wait counts from the first poll that gets here with automatic checks on, not from
    // the program's start.
    update_due_since = now;
  }
  // Whole seconds, as the schedule counts them.
  if (!update_last_started) {
    // At 9.9 s floor gives 9 and nothing starts; at 10.0 s the check does. A manual check made
    // earlier has set update_last_started, and the next automatic one then comes a full interval
    // after it.
    if (std::floor(now - *update_due_since) >= updates::FIRST_CHECK_SECONDS) start_update_check(host);
  } else if (std::floor(now - *update_last_started) >= updates::INTERVAL_SECONDS) {
    start_update_check(host);
  }
}

std::string update_button_tooltip(const Release& release, uint8_t language) {
  // Any language but Spanish takes the English notes. Empty Spanish notes do not fall back to the
  // English ones.
  const std::string& notes = language == i18n::SPANISH ? release.notes.es : release.notes.en;
  const std::string_view hint = i18n::tr(language, "update.bar.tip");
  const std::string_view body = trim(notes);
  if (body.empty()) return std::string(hint);
  return std::string(body) + "\n\n" + std::string(hint);
}

std::string update_button_label(const Release& release, uint8_t language) {
  return std::string(DOWNLOAD_GLYPH) + "  " + i18n::tr_args(language, "update.bar", {release.version});
}
