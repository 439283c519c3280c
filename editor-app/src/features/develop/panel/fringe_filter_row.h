#pragma once
// The colour-fringe controls in the Remove Color Fringes filter's dialog: the development panel's controls,
// without the eyedropper, over the dialog's settings.
namespace feature {
class Registry;
}

namespace rawui {

void install_fringe_filter_row(feature::Registry& registry);

}  // namespace rawui
