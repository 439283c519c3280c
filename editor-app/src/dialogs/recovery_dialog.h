#pragma once
// The dialog that offers the recovery copies a crashed run left: Reopen opens them all, Discard deletes them.
#include <cstdint>
#include <string>
#include <vector>

#include "host/recovery.h"

// The listed lines: "•  " and the name (or "app.untitled") of the first 8 copies, then "recovery.more" with the
// number beyond 8 when there are more.
std::vector<std::string> recovery_dialog_lines(uint8_t language, const std::vector<recovery::RecoveryCopy>& copies);

// The body, 440 points wide, inside a modal window: the answer 0 discard, 1 reopen (also Enter), 2 none.
void recovery_dialog_body(uint8_t language, const std::vector<recovery::RecoveryCopy>& copies, bool enter,
                          uint8_t& answer);

// Deletes a discarded copy and then its info file. A copy that cannot be deleted keeps its info file, so that
// the next start, whose scan lists only copies with an info file, offers it again. True when both are gone.
bool discard_recovery_copy(const std::filesystem::path& copy);
