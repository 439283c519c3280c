/*
 * Keeps a caller-owned list of timed messages, oldest first; a repeated text renews its entry
 * instead of adding another.
 */
#include "kit/toasts.h"

#include <algorithm>

#include "kit/theme.h"

namespace toast {

void push(std::vector<Toast>& toasts, double now, std::string text, bool error) {
  theme::want_glyphs(text);
  const double expiry = now + (error ? ERROR_SECONDS : OTHER_SECONDS);
  for (Toast& t : toasts) {
    if (t.text == text) {
      t.expires_at = expiry;
      return;
    }
  }
  toasts.push_back(Toast{std::move(text), expiry, error});
  while (toasts.size() > MAX_SHOWN) toasts.erase(toasts.begin());
}

void expire(std::vector<Toast>& toasts, double now) {
  // The negated comparison also removes a toast whose expiry is NaN.
  std::erase_if(toasts, [now](const Toast& t) { return !(now < t.expires_at); });
}

}  // namespace toast
