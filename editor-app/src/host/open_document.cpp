/*
 * Answers which edit modes are open on a tab by scanning its sessions, and lets the deciding
 * mode's session judge commands.
 */
#include "host/open_document.h"

const feature::TabSession* OpenDocument::session_of(TabMode m) const {
  for (const auto& s : sessions)
    if (s && s->mode() == m) return s.get();
  return nullptr;
}

bool OpenDocument::has(TabMode m) const {
  return session_of(m) != nullptr;
}

std::optional<TabMode> OpenDocument::deciding_mode() const {
  std::optional<TabMode> first;
  // The lowest enum value wins, whatever the opening order: modes 4 and then 2 give 2.
  for (const auto& s : sessions)
    if (s && (!first || s->mode() < *first)) first = s->mode();
  return first;
}

bool OpenDocument::any_mode(bool TabModeTraits::*trait) const {
  for (const auto& s : sessions)
    if (s && traits(s->mode()).*trait) return true;
  return false;
}

std::optional<bool> OpenDocument::mode_allows(Command c) const {
  const std::optional<TabMode> mode = deciding_mode();
  if (!mode) return std::nullopt;
  if (const feature::TabSession* s = session_of(*mode)) return s->allows(c);
  return ::mode_allows(*mode, c);
}

void OpenDocument::drop(TabMode m) {
  // Erasing destroys the sessions, so pointers got from session_of or find for this mode dangle
  // afterwards.
  std::erase_if(sessions, [m](const std::unique_ptr<feature::TabSession>& s) { return s->mode() == m; });
}
