#pragma once
// The colour grading panel's commands: showing and hiding the panel, and a new grading node.
namespace feature {
class Registry;
}

void install_grade_commands(feature::Registry& registry);
