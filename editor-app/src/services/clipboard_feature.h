#pragma once
// Cut, Copy, Copy Merged and Paste as a feature: what the clipboard remembers between commands, and the
// commands over the frame's context (the copy and paste rules are clipboard.h's).
#include <memory>
#include <optional>

#include "host/feature.h"
#include "host/raw_output.h"
#include "services/clipboard.h"

// Kept by the registry (feature::Context::state).
struct ClipboardFeature {
  // The system clipboard; the X11 one, made on first use, unless one was installed.
  std::shared_ptr<ClipboardAccess> access;
  // Size and corner of the last picture this program put on the clipboard.
  std::optional<ClipOrigin> origin;
  // What a copy relies on: raw development at full size, and the composite (the program's own when empty).
  CopyServices copy_services{raw_output_step(), {}};
  // The raw step each copy runs, made when the copy starts with the decodes the program holds then and the list
  // it names the layers in that kept their last development; none: copy_services' own step.
  std::function<std::function<Result<void>(Document&)>(std::vector<InFlightDecode>,
                                                       std::shared_ptr<std::vector<std::string>>)>
      raw_step = [](std::vector<InFlightDecode> held, std::shared_ptr<std::vector<std::string>> kept) {
        return raw_output_step(std::move(held), std::move(kept));
      };

  ClipboardAccess& system();
};

namespace clipboard {

// Cut (merged false, cut true), Copy (false, false) and Copy Merged (true, false) of the active tab.
void copy(feature::Context& cx, bool merged, bool cut);
// Paste: files join the open queue, a picture becomes a layer of the active tab or a new tab.
void paste(feature::Context& cx);

}  // namespace clipboard
