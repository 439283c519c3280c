#pragma once
// Tool selection and the brush steps: their command rows.
namespace feature {
class Registry;
}

void install_tool_commands(feature::Registry& registry);
