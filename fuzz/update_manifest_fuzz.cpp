// The update manifest on arbitrary bytes, as the check's thread reads it (size and nesting limits, the strict
// reader, the judgement against the program's manifest address) and then as the frame handles the answer: a
// manual check polled with the outcome, its toast, and the update button's label and tooltip in both
// languages. Nothing may crash; a refused manifest is a server failure; an accepted one carries notes cut to
// their limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "kit/i18n.h"
#include "features/update/update_check.h"

namespace {

size_t scalars(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  UpdateOutcome outcome = UpdateFailure::Server;
  if (auto release = updates::parse_manifest(body)) outcome = updates::judge_release(*release, updates::MANIFEST_URL);
  if (const auto* r = std::get_if<Release>(&outcome)) {
    if (scalars(r->notes.es) > updates::NOTES_LIMIT + 1 || scalars(r->notes.en) > updates::NOTES_LIMIT + 1)
      std::abort();
    if (!Release::parse_version(r->version)) std::abort();
  }

  for (uint8_t language : {i18n::SPANISH, i18n::ENGLISH}) {
    std::vector<UpdateChannel::Sender> workers;
    std::vector<std::pair<std::string, bool>> toasts;
    UpdateHost host{[] { return 1000.0; }, [&](std::string t, bool e) { toasts.emplace_back(std::move(t), e); },
                    [](double) {},
                    [&](UpdateChannel::Sender s) {
                      workers.push_back(std::move(s));
                      return true;
                    }};
    UpdateCheck check;
    check.check_now(host);
    if (workers.size() != 1) std::abort();
    workers.front().send(UpdateOutcome(outcome));
    check.poll_update_check(host, false, language);
    if (check.update_rx || toasts.size() != 1) std::abort();
    if (std::holds_alternative<UpdateFailure>(outcome) != toasts.front().second) std::abort();
    if (check.update_release) {
      if (update_button_label(*check.update_release, language).empty()) std::abort();
      if (update_button_tooltip(*check.update_release, language).empty()) std::abort();
    }
  }
  return 0;
}
