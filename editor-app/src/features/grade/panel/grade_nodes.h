#pragma once
// The grading nodes: the adjustment layers of the active document, which the panel's picker lists and chooses.
#include <cstddef>
#include <string>
#include <vector>

struct Document;
namespace feature {
class Context;
}

struct GradeNode {
  size_t index = 0;  // in the document's layer list
  std::string name;
};

// The document's adjustment layers from the top of the list to the bottom, groups' members included.
std::vector<GradeNode> grade_nodes(const Document& document);

// Makes the layer at `index` the node being graded: the only selected layer, active in both copies, its mask
// the paint target. No undo step; nothing for an index outside the list.
void choose_grade_node(feature::Context& cx, size_t index);

// The picker row of the side column: the nodes' combo box and the new-node button.
void grade_node_picker(feature::Context& cx, float width);
// The width the picker row takes to show its text whole beside the new-node button: the node's name, or the
// hint that a node comes with the first edit, in the current font; a name longer than a side column could hold
// ends in an ellipsis instead.
float grade_node_picker_width(const feature::Context& cx);
