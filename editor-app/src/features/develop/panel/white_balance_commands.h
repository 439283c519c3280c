#pragma once
// The raw layer's automatic white balance: its command row.
namespace feature {
class Registry;
}

void install_white_balance_commands(feature::Registry& registry);
