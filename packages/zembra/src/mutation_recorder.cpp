/*
 * Formats mutations into lines for comparison or reading; nothing is applied to a document and no
 * node stack is kept. The helpers at the top spell ids, paths and values, so an operand looks the
 * same in whichever operation carries it. The overrides join an operation name with its operands
 * and append the result to one shared list, so line order is call order. Operands are copied into
 * the line, so the views passed in need to live only for the call.
 */
#include "zembra/mutation_recorder.h"

#include <utility>

namespace zembra {

namespace {

std::string id_text(ElementId id) { return "#" + std::to_string(id.value); }

// Each step goes through std::to_string, which prints the byte as a number rather than as a
// character. Steps 0 and 1 give "[0,1]", and an empty path gives "[]".
std::string path_text(std::span<const std::uint8_t> path) {
  std::string text = "[";
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) text += ',';
    text += std::to_string(path[i]);
  }
  return text + "]";
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string value_text(const AttributeValue& value) {
  switch (value.kind()) {
    case AttributeValue::Kind::Text:
      return quoted(value.text());
    case AttributeValue::Kind::Listener:
      return "listener";
    case AttributeValue::Kind::Any:
      return "any";
    case AttributeValue::Kind::None:
      return "none";
    default:
      // The remaining kinds must have a text form, since the optional is dereferenced without a
      // check. A new kind without one needs its own case above.
      return *value.to_text();
  }
}

}  // namespace

// Moves the lines out and leaves an empty list behind, so a second take with no mutation in
// between returns nothing.
std::vector<std::string> MutationRecorder::take() { return std::exchange(lines_, {}); }

void MutationRecorder::load_template(const Template& tmpl, std::size_t root_index, ElementId id) {
  lines_.push_back("load_template " + tmpl.name() + " " + std::to_string(root_index) + " " + id_text(id));
}

void MutationRecorder::assign_node_id(std::span<const std::uint8_t> path, ElementId id) {
  lines_.push_back("assign_node_id " + path_text(path) + " " + id_text(id));
}

void MutationRecorder::create_placeholder(ElementId id) { lines_.push_back("create_placeholder " + id_text(id)); }

void MutationRecorder::create_text_node(std::string_view text, ElementId id) {
  lines_.push_back("create_text_node " + quoted(text) + " " + id_text(id));
}

void MutationRecorder::set_node_text(std::string_view text, ElementId id) {
  lines_.push_back("set_node_text " + quoted(text) + " " + id_text(id));
}

void MutationRecorder::push_root(ElementId id) { lines_.push_back("push_root " + id_text(id)); }

void MutationRecorder::append_children(ElementId id, std::size_t m) {
  lines_.push_back("append_children " + id_text(id) + " " + std::to_string(m));
}

void MutationRecorder::insert_nodes_after(ElementId id, std::size_t m) {
  lines_.push_back("insert_nodes_after " + id_text(id) + " " + std::to_string(m));
}

void MutationRecorder::insert_nodes_before(ElementId id, std::size_t m) {
  lines_.push_back("insert_nodes_before " + id_text(id) + " " + std::to_string(m));
}

void MutationRecorder::replace_node_with(ElementId id, std::size_t m) {
  lines_.push_back("replace_node_with " + id_text(id) + " " + std::to_string(m));
}

void MutationRecorder::replace_placeholder_with_nodes(std::span<const std::uint8_t> path, std::size_t m) {
  lines_.push_back("replace_placeholder_with_nodes " + path_text(path) + " " + std::to_string(m));
}

void MutationRecorder::remove_node(ElementId id) { lines_.push_back("remove_node " + id_text(id)); }

void MutationRecorder::set_attribute(std::string_view name, std::optional<std::string_view> ns,
                                     const AttributeValue& value, ElementId id) {
  std::string line = "set_attribute " + std::string(name);
  // Only a missing namespace drops the parentheses; one that is present but empty still prints
  // "()".
  if (ns) line += "(" + std::string(*ns) + ")";
  lines_.push_back(line + "=" + value_text(value) + " " + id_text(id));
}

void MutationRecorder::create_event_listener(std::string_view name, ElementId id) {
  lines_.push_back("create_event_listener " + std::string(name) + " " + id_text(id));
}

void MutationRecorder::remove_event_listener(std::string_view name, ElementId id) {
  lines_.push_back("remove_event_listener " + std::string(name) + " " + id_text(id));
}

}  // namespace zembra
