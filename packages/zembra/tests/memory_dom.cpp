/*
 * Keeps a document as a vector of nodes, changes it as mutation calls arrive and writes it out as
 * HTML to compare with the virtual tree. Nodes refer to each other by index; nodes_ only grows and
 * removed nodes are just flagged, so an index stays valid. Load, create and push calls put nodes
 * on stack_, path calls start from its top, and append, insert and replace calls take nodes off
 * it. ids_ maps element ids to indices, and node_of checks it whenever a call names an existing
 * node. A violated check throws std::logic_error.
 */
#include "memory_dom.h"

#include <algorithm>
#include <stdexcept>

namespace zembra_test {

namespace {

[[noreturn]] void broken(const std::string& what) { throw std::logic_error("memory dom: " + what); }

// These elements have no closing tag and no content in HTML, so write() stops after their opening
// tag.
bool is_void(const std::string& tag) {
  static const std::vector<std::string> void_elements{"area", "base", "br",   "col",   "embed", "hr", "img",
                                                      "input", "link", "meta", "source", "track", "wbr"};
  return std::find(void_elements.begin(), void_elements.end(), tag) != void_elements.end();
}

// Ampersands and no-break spaces are escaped everywhere, double quotes only in attribute values
// and angle brackets only in text. The input is read once and the result goes to out, so an
// ampersand written here is not escaped again.
void escape(const std::string& text, bool attribute, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      out += "&nbsp;";
      // The no-break space is two bytes in UTF-8, C2 A0; this skips the second one.
      ++i;
    } else if (attribute && c == '"') {
      out += "&quot;";
    } else if (!attribute && c == '<') {
      out += "&lt;";
    } else if (!attribute && c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
}

}  // namespace

// Node 0 is the document root and element id 0 is mapped to it, so the tree can append to id 0
// before anything else exists. The walks in html(), find() and listeners() start here.
MemoryDom::MemoryDom() {
  Node root;
  root.tag = "main";
  nodes_.push_back(root);
  ids_.push_back(0);
}

// May reallocate nodes_, so callers keep the returned index and must not hold a Node reference
// across this call.
int MemoryDom::add(Node node) {
  nodes_.push_back(std::move(node));
  return static_cast<int>(nodes_.size() - 1);
}

// Turns one template root into a detached subtree that load_template clones later. Dynamic
// children become comment nodes, which replace_placeholder_with_nodes looks for.
int MemoryDom::build(const zembra::TemplateNode& node) {
  Node built;
  switch (node.kind) {
    case zembra::TemplateNode::Kind::Text:
      built.kind = Node::Kind::Text;
      built.text = node.text;
      return add(built);
    case zembra::TemplateNode::Kind::Dynamic:
      built.kind = Node::Kind::Comment;
      return add(built);
    case zembra::TemplateNode::Kind::Element:
      break;
  }
  built.tag = node.tag;
  for (const auto& attribute : node.attributes) {
    // Other attributes have no value in the template; they arrive later through set_attribute.
    if (attribute.kind != zembra::TemplateAttribute::Kind::Static) continue;
    if (attribute.ns && *attribute.ns == zembra::style_namespace) {
      built.style[attribute.name] = attribute.value;
    } else {
      built.attributes[attribute.name] = attribute.value;
    }
  }
  // The node is added before its children so that they can record its index as parent. nodes_ is
  // indexed afresh after each recursive call, because that call may have moved the nodes.
  const int id = add(built);
  for (const auto& child : node.children) {
    const int child_id = build(child);
    nodes_[child_id].parent = id;
    nodes_[id].children.push_back(child_id);
  }
  return id;
}

// Copies the subtree under new indices and leaves the copy without a parent, ready to be inserted.
int MemoryDom::clone(int node) {
  Node copy = nodes_[node];
  copy.parent = -1;
  copy.children.clear();
  const int id = add(copy);
  // Iterates over a copy of the list, because the recursive clone grows nodes_ and may relocate
  // the node that owns it.
  for (int child : std::vector<int>(nodes_[node].children)) {
    const int child_copy = clone(child);
    nodes_[child_copy].parent = id;
    nodes_[id].children.push_back(child_copy);
  }
  return id;
}

// Fails for an id beyond the table, for a gap marked -1 and for a node already removed, so a stale
// id shows up at the mutation that uses it.
int MemoryDom::node_of(zembra::ElementId id) const {
  if (id.value >= ids_.size() || ids_[id.value] < 0) broken("element id " + std::to_string(id.value) + " is not mapped");
  const int node = ids_[id.value];
  if (nodes_[node].removed) broken("element id " + std::to_string(id.value) + " names a removed node");
  return node;
}

// Ids may arrive with gaps: with three entries, mapping id 5 grows the table to six and leaves 3
// and 4 at -1. Mapping a known id again overwrites it, so ids can be reused.
void MemoryDom::map(zembra::ElementId id, int node) {
  if (id.value >= ids_.size()) ids_.resize(id.value + 1, -1);
  ids_[id.value] = node;
}

// Each byte is a child index, so the path 0, 1 means the second child of the first child. An empty
// path gives the start node itself.
int MemoryDom::at_path(int start, std::span<const std::uint8_t> path) const {
  int node = start;
  for (std::uint8_t index : path) {
    if (index >= nodes_[node].children.size()) broken("path leaves the node");
    node = nodes_[node].children[index];
  }
  return node;
}

// Returns the top m entries in the order they were pushed: from 4, 7, 9, take(2) gives 7, 9 and
// leaves 4.
std::vector<int> MemoryDom::take(std::size_t m) {
  if (m > stack_.size()) broken("takes " + std::to_string(m) + " nodes from a stack of " + std::to_string(stack_.size()));
  std::vector<int> taken(stack_.end() - static_cast<std::ptrdiff_t>(m), stack_.end());
  stack_.resize(stack_.size() - m);
  return taken;
}

void MemoryDom::detach(int node) {
  const int parent = nodes_[node].parent;
  if (parent < 0) return;
  auto& siblings = nodes_[parent].children;
  siblings.erase(std::find(siblings.begin(), siblings.end(), node));
  nodes_[node].parent = -1;
}

// Nodes from push_root may still be in the document, so they are detached first. If they were
// under this parent, the list is now shorter and the index is clamped: appending one of three
// children asks for index 3 and gets 2.
void MemoryDom::insert_at(int parent, std::size_t index, const std::vector<int>& nodes) {
  for (int node : nodes) detach(node);
  auto& children = nodes_[parent].children;
  index = std::min(index, children.size());
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), nodes.begin(), nodes.end());
  for (int node : nodes) nodes_[node].parent = parent;
}

// Listeners have to be withdrawn before removal, on the node and on everything below it. The whole
// subtree is flagged, so ids of its descendants are rejected by node_of as well.
void MemoryDom::drop(int node) {
  if (!nodes_[node].listeners.empty()) {
    broken("removes a node that still has a " + nodes_[node].listeners.begin()->first + " listener");
  }
  detach(node);
  std::vector<int> pending{node};
  while (!pending.empty()) {
    const int current = pending.back();
    pending.pop_back();
    if (!nodes_[current].listeners.empty()) broken("removes a subtree that still has listeners");
    nodes_[current].removed = true;
    for (int child : nodes_[current].children) pending.push_back(child);
  }
}

void MemoryDom::load_template(const zembra::Template& tmpl, std::size_t root_index, zembra::ElementId id) {
  // Keyed by the template's address, so a template must stay in place between loads. The built
  // roots are never put into the document; each load clones one.
  auto [entry, inserted] = templates_.try_emplace(&tmpl);
  if (inserted) {
    for (const auto& root : tmpl.roots()) entry->second.push_back(build(root));
  }
  if (root_index >= entry->second.size()) broken("template root index out of range");
  const int node = clone(entry->second[root_index]);
  map(id, node);
  stack_.push_back(node);
}

// The path starts at the node on top of the stack, which stays there for further calls.
void MemoryDom::assign_node_id(std::span<const std::uint8_t> path, zembra::ElementId id) {
  if (stack_.empty()) broken("assign_node_id on an empty stack");
  map(id, at_path(stack_.back(), path));
}

void MemoryDom::create_placeholder(zembra::ElementId id) {
  Node node;
  node.kind = Node::Kind::Comment;
  const int created = add(node);
  map(id, created);
  stack_.push_back(created);
}

void MemoryDom::create_text_node(std::string_view text, zembra::ElementId id) {
  Node node;
  node.kind = Node::Kind::Text;
  node.text = std::string(text);
  const int created = add(node);
  map(id, created);
  stack_.push_back(created);
}

void MemoryDom::set_node_text(std::string_view text, zembra::ElementId id) {
  Node& node = nodes_[node_of(id)];
  if (node.kind != Node::Kind::Text) broken("set_node_text on a node that is not text");
  node.text = std::string(text);
}

// Does not detach the node; it keeps its old place until an insert moves it.
void MemoryDom::push_root(zembra::ElementId id) { stack_.push_back(node_of(id)); }

void MemoryDom::append_children(zembra::ElementId id, std::size_t m) {
  const int parent = node_of(id);
  insert_at(parent, nodes_[parent].children.size(), take(m));
}

void MemoryDom::insert_beside(int anchor, std::size_t m, std::size_t offset) {
  const auto nodes = take(m);
  const int parent = nodes_[anchor].parent;
  if (parent < 0) broken("insert beside a node without parent");
  // Detaching comes before the anchor is looked up, as it can shift the anchor. Moving 5 before 7
  // in 5, 6, 7, 8 leaves 6, 7, 8 with 7 at index 1, giving 6, 5, 7, 8; the earlier index 2 would
  // put 5 after 7.
  for (int node : nodes) detach(node);
  const auto& siblings = nodes_[parent].children;
  const auto index = static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), anchor) - siblings.begin());
  insert_at(parent, index + offset, nodes);
}

void MemoryDom::insert_nodes_after(zembra::ElementId id, std::size_t m) { insert_beside(node_of(id), m, 1); }

void MemoryDom::insert_nodes_before(zembra::ElementId id, std::size_t m) { insert_beside(node_of(id), m, 0); }

void MemoryDom::replace_node_with(zembra::ElementId id, std::size_t m) {
  const int old_node = node_of(id);
  // The old node serves as the anchor, so it can only be dropped once the new nodes are in place.
  insert_beside(old_node, m, 0);
  drop(old_node);
}

void MemoryDom::replace_placeholder_with_nodes(std::span<const std::uint8_t> path, std::size_t m) {
  // The new nodes lie above the node that holds the placeholder, so they must be taken before the
  // stack's top is used as the start of the path.
  const auto nodes = take(m);
  if (stack_.empty()) broken("replace_placeholder_with_nodes on an empty stack");
  const int anchor = at_path(stack_.back(), path);
  if (nodes_[anchor].kind != Node::Kind::Comment) broken("replace_placeholder_with_nodes on a node that is no placeholder");
  const int parent = nodes_[anchor].parent;
  const auto& siblings = nodes_[parent].children;
  insert_at(parent, static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), anchor) - siblings.begin()),
            nodes);
  drop(anchor);
}

void MemoryDom::remove_node(zembra::ElementId id) { drop(node_of(id)); }

void MemoryDom::set_attribute(std::string_view name, std::optional<std::string_view> ns,
                              const zembra::AttributeValue& value, zembra::ElementId id) {
  Node& node = nodes_[node_of(id)];
  using Kind = zembra::AttributeValue::Kind;
  // These kinds do not show up in the HTML; listeners are tracked by create_event_listener. The id
  // has been checked by now all the same.
  if (value.kind() == Kind::Listener || value.kind() == Kind::Any) return;
  auto& table = (ns && *ns == zembra::style_namespace) ? node.style : node.attributes;
  if (auto text = value.to_text()) {
    table[std::string(name)] = *text;
  } else {
    // A value without a text form removes the attribute, as when a row loses its "selected" class.
    table.erase(std::string(name));
  }
}

void MemoryDom::create_event_listener(std::string_view name, zembra::ElementId id) {
  nodes_[node_of(id)].listeners.emplace(std::string(name), 0);
}

void MemoryDom::remove_event_listener(std::string_view name, zembra::ElementId id) {
  auto& listeners = nodes_[node_of(id)].listeners;
  auto it = listeners.find(std::string(name));
  if (it == listeners.end()) broken("removes a " + std::string(name) + " listener that is not there");
  // Erases one entry by iterator; erasing by name would take every listener of that name from the
  // multimap.
  listeners.erase(it);
}

int MemoryDom::listeners(const std::string& name) const {
  int count = 0;
  // Walking down from the root leaves out template roots, removed nodes and nodes still waiting on
  // the stack.
  std::vector<int> pending{0};
  while (!pending.empty()) {
    const int node = pending.back();
    pending.pop_back();
    count += static_cast<int>(nodes_[node].listeners.count(name));
    for (int child : nodes_[node].children) pending.push_back(child);
  }
  return count;
}

std::vector<zembra::ElementId> MemoryDom::find(const std::string& attribute, const std::string& word) const {
  const auto holds = [&](const Node& node) {
    auto it = node.attributes.find(attribute);
    if (it == node.attributes.end()) return false;
    // The padding makes only whole words match: "row" is not found in "rows", but is found first,
    // last or alone.
    const std::string padded = " " + it->second + " ";
    return padded.find(" " + word + " ") != std::string::npos;
  };
  std::vector<zembra::ElementId> found;
  // Children are pushed in reverse, so the first child is popped first and the result is in
  // document order.
  std::vector<int> pending(nodes_[0].children.rbegin(), nodes_[0].children.rend());
  while (!pending.empty()) {
    const int node = pending.back();
    pending.pop_back();
    if (nodes_[node].kind == Node::Kind::Element && holds(nodes_[node])) {
      for (std::size_t id = 0; id < ids_.size(); ++id) {
        if (ids_[id] == node) found.push_back(zembra::ElementId{static_cast<std::uint32_t>(id)});
      }
    }
    for (auto child = nodes_[node].children.rbegin(); child != nodes_[node].children.rend(); ++child) pending.push_back(*child);
  }
  return found;
}

std::string MemoryDom::html() const {
  std::string out;
  for (int child : nodes_[0].children) write(child, out);
  return out;
}

void MemoryDom::write(int id, std::string& out) const {
  const Node& node = nodes_[id];
  switch (node.kind) {
    case Node::Kind::Text:
      escape(node.text, false, out);
      return;
    case Node::Kind::Comment:
      out += "<!--placeholder-->";
      return;
    case Node::Kind::Element:
      break;
  }
  out += "<" + node.tag;
  // A copy, so that the style properties can be merged in without changing the node. The map is
  // sorted, so attributes come out by name, whatever order they were set in.
  std::map<std::string, std::string> attributes = node.attributes;
  if (!node.style.empty()) {
    std::string style = attributes.count("style") ? attributes["style"] : "";
    for (const auto& [property, value] : node.style) {
      // A style attribute comes first, then the properties: "color: red;" with order 7 gives
      // "color: red; order: 7;".
      if (!style.empty()) style += ' ';
      style += property + ": " + value + ";";
    }
    attributes["style"] = style;
  }
  for (const auto& [name, value] : attributes) {
    out += " " + name + "=\"";
    escape(value, true, out);
    out += "\"";
  }
  out += ">";
  if (is_void(node.tag)) return;
  for (int child : node.children) write(child, out);
  out += "</" + node.tag + ">";
}

}  // namespace zembra_test
