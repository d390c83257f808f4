/*
 * Turns the difference between two virtual trees into a linear run of sink mutations. Creating a
 * node leaves its roots on the sink's stack and returns their count, which the caller must hand to
 * the next replace or insert so that the stack stays balanced. Diffing two matching nodes moves
 * the element ids from the old one to the new one, so after a pair is diffed, ids are read from
 * the new tree. Whatever leaves the document loses its listeners first, then its document nodes,
 * and gives up its ids and scopes last, because the earlier steps still look them up.
 */
#include "zembra/differ.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "kestrin_common/fatal.h"

namespace zembra::detail {

namespace {

// No list position can reach this value, so it stands for a key not found, an item without an old
// counterpart and the end of a predecessor chain.
constexpr std::size_t none = std::numeric_limits<std::size_t>::max();

// "onclick" -> "click": the sink gets event names without the prefix.
std::string_view event_name(std::string_view attribute_name) {
  // A name without the prefix passes unchanged. The result is a view into the argument and lives
  // no longer than it.
  return attribute_name.starts_with("on") ? attribute_name.substr(2) : attribute_name;
}

std::optional<std::string_view> ns_of(const Attribute& attribute) {
  if (!attribute.ns) return std::nullopt;
  return std::string_view(*attribute.ns);
}

// Mutation paths start below the root, which is on top of the stack.
std::span<const std::uint8_t> below_root(const TemplatePath& path) { return std::span(path).subspan(1); }

// A list is diffed by key when every item has a key. Repeated keys are found where they matter,
// between the common prefix and suffix, and send that part to the diff by position.
bool has_keys(const std::vector<VNode>& list) {
  // One item without a key is enough to send both lists to the diff by position.
  return std::all_of(list.begin(), list.end(), [](const VNode& item) { return item.key().has_value(); });
}

// The positions of the keys of list[begin, end), by key: an open-addressing table in one
// allocation. It is invalid when a key repeats.
class KeyIndex {
 public:
  KeyIndex(const std::vector<VNode>& list, std::size_t begin, std::size_t end) : list_(list) {
    // The size is a power of two, so that `& mask_` wraps like a modulo, and at least twice the
    // item count, so that a probe meets an empty slot and ends. Ten items need 20, which gives 32
    // slots.
    std::size_t size = 16;
    while (size < 2 * (end - begin)) size *= 2;
    mask_ = size - 1;
    slots_.assign(size, 0);
    for (std::size_t i = begin; i < end; ++i) {
      const std::string_view key = *list[i].key();
      for (std::size_t slot = std::hash<std::string_view>{}(key) & mask_;; slot = (slot + 1) & mask_) {
        if (slots_[slot] == 0) {
          slots_[slot] = i + 1;
          break;
        }
        // Two keys in the same slot may merely collide, so the keys themselves are compared. A
        // true repeat stops the filling halfway: find() means something only while valid() is
        // true.
        if (*list[slots_[slot] - 1].key() == key) {
          valid_ = false;
          return;
        }
      }
    }
  }

  [[nodiscard]] bool valid() const noexcept { return valid_; }

  // The key's position in the list, or none.
  [[nodiscard]] std::size_t find(std::string_view key) const {
    // Probes in the same order as the constructor, so a stored key is met before the first empty
    // slot. The result counts from the start of the whole list, not from `begin`.
    for (std::size_t slot = std::hash<std::string_view>{}(key) & mask_;; slot = (slot + 1) & mask_) {
      if (slots_[slot] == 0) return none;
      if (*list_[slots_[slot] - 1].key() == key) return slots_[slot] - 1;
    }
  }

 private:
  // Held by reference: the list must outlive the index, and its keys must not change while the
  // index is in use.
  const std::vector<VNode>& list_;
  std::vector<std::size_t> slots_;  // position + 1; 0 is empty
  std::size_t mask_ = 0;
  bool valid_ = true;
};

}  // namespace

// Makes another scope the owner for the length of a block. The destructor puts the previous one
// back, on an exception too, so swaps for nested components unwind in reverse order.
class Differ::OwnerSwap {
 public:
  OwnerSwap(Differ& differ, Scope* owner) : differ_(differ), previous_(std::exchange(differ.owner_, owner)) {}
  OwnerSwap(const OwnerSwap&) = delete;
  OwnerSwap& operator=(const OwnerSwap&) = delete;
  ~OwnerSwap() { differ_.owner_ = previous_; }

 private:
  Differ& differ_;
  Scope* previous_;
};

std::size_t Differ::create(VNode& node) {
  // The data can be shared with a node that is already in the document. Its ids belong to that
  // place, so a second mount works on a copy rather than overwriting them.
  if (node.data_->mounted) node.data_ = node.data_->fresh_copy();
  VNodeData& data = *node.data_;
  const Template& tmpl = *data.tmpl;
  data.mounted = true;
  data.owner = owner_->id();
  // Sized up front because both are filled by index. The entry of a dynamic root keeps its default
  // id, which is why other methods test dynamic_slot before they read root_ids.
  data.root_ids.assign(tmpl.roots().size(), ElementId{});
  data.attribute_ids.assign(tmpl.attribute_elements().size(), ElementId{});

  std::size_t pushed = 0;
  for (std::size_t root = 0; root < tmpl.roots().size(); ++root) {
    const Template::RootInfo& info = tmpl.root_info(root);
    // A dynamic root has no element of its own and can push several nodes: a fragment of three
    // single-root items adds three to the count.
    if (info.dynamic_slot) {
      pushed += create_dynamic(data.nodes[*info.dynamic_slot]);
      continue;
    }
    const auto root_element =
        info.attribute_element ? static_cast<std::uint32_t>(*info.attribute_element) : ElementRef::no_attributes;
    // The runtime keeps a pointer to this node's data with the id, which diff() has to redirect
    // when the id moves to another node.
    const ElementId root_id = runtime_.allocate(ElementRef{&data, root_element, true});
    sink_.load_template(tmpl, root, root_id);
    data.root_ids[root] = root_id;

    for (std::size_t element : info.attribute_elements) {
      const Template::AttributeElement& attributes = tmpl.attribute_elements()[element];
      ElementId id = root_id;
      // A path of length one is the root itself, which already has an id, so its attributes share
      // that one. Deeper elements get their own. release() repeats this test to free each id once.
      if (attributes.path.size() > 1) {
        id = runtime_.allocate(ElementRef{&data, static_cast<std::uint32_t>(element), true});
        // This happens before the placeholders below are replaced: a slot that yields several
        // nodes would shift the siblings that the path counts.
        sink_.assign_node_id(below_root(attributes.path), id);
      }
      data.attribute_ids[element] = id;
      for (std::size_t slot : attributes.slots) write_new_attribute(data.attributes[slot], id);
    }
    // Last slot first: filling a slot shifts the indexes of the nodes after it, never before.
    for (auto slot = info.node_slots.rbegin(); slot != info.node_slots.rend(); ++slot) {
      // The m new nodes lie above the root on the stack. The replacement takes them off, which
      // leaves the root on top for the next slot's path.
      const std::size_t m = create_dynamic(data.nodes[*slot]);
      sink_.replace_placeholder_with_nodes(below_root(tmpl.node_path(*slot)), m);
    }
    ++pushed;
  }
  return pushed;
}

std::size_t Differ::create_dynamic(DynamicNode& node) {
  switch (node.kind_) {
    case DynamicNode::Kind::Text:
      // Text nodes and placeholders carry no attributes, so their ref has no node data, and a diff
      // can hand on their id without a retarget.
      node.id_ = runtime_.allocate(ElementRef{nullptr, ElementRef::no_attributes, true});
      sink_.create_text_node(node.text_, node.id_);
      return 1;
    case DynamicNode::Kind::Placeholder:
      node.id_ = runtime_.allocate(ElementRef{nullptr, ElementRef::no_attributes, true});
      sink_.create_placeholder(node.id_);
      return 1;
    case DynamicNode::Kind::Fragment: {
      // The children's roots pile up on the stack in document order: children with one, two and
      // one roots give 4.
      std::size_t m = 0;
      for (auto& child : node.children_) m += create(child);
      return m;
    }
    case DynamicNode::Kind::Template:
      return create(node.children_.front());
    case DynamicNode::Kind::Component:
      return create_component(node);
  }
  return 0;
}

std::size_t Differ::create_component(DynamicNode& node) {
  Scope& child = runtime_.create_scope(owner_, node.component_);
  node.scope_ = child.id();
  // The render is stored in the scope before it is created, so that create() fills the ids of the
  // very node component_render() reads later. The owner changes only then, which makes the child
  // the owner of its elements and the parent of components nested in it.
  child.last_.emplace(runtime_.render(child));
  OwnerSwap swap(*this, &child);
  return create(*child.last_);
}

void Differ::write_new_attribute(const Attribute& attribute, ElementId id) {
  // A value of none writes nothing, so a slot that starts without a value costs no mutation.
  if (attribute.value.is_listener()) {
    sink_.create_event_listener(event_name(attribute.name), id);
  } else if (!attribute.value.is_none()) {
    sink_.set_attribute(attribute.name, ns_of(attribute), attribute.value, id);
  }
}

void Differ::clear_attribute(const Attribute& attribute, ElementId id) {
  if (attribute.value.is_listener()) {
    sink_.remove_event_listener(event_name(attribute.name), id);
  } else if (!attribute.value.is_none()) {
    sink_.set_attribute(attribute.name, ns_of(attribute), AttributeValue{}, id);
  }
}

void Differ::diff_attribute(const Attribute& old_attribute, const Attribute& new_attribute, ElementId id) {
  const AttributeValue& before = old_attribute.value;
  const AttributeValue& after = new_attribute.value;
  // With another name, namespace or listener state, one write cannot turn the old attribute into
  // the new one. A slot going from "title" to "hidden" clears the first and then writes the
  // second.
  if (old_attribute.name != new_attribute.name || old_attribute.ns != new_attribute.ns ||
      before.is_listener() != after.is_listener()) {
    clear_attribute(old_attribute, id);
    write_new_attribute(new_attribute, id);
    return;
  }
  // A listener that stays needs no mutation: events reach the new callback through the element.
  if (after.is_listener() || before == after) return;
  // A value that has become none also comes through here and is passed on as none, just as
  // clear_attribute() does.
  sink_.set_attribute(new_attribute.name, ns_of(new_attribute), after, id);
}

void Differ::diff(VNode& old_node, VNode& new_node) {
  // Shared data means nothing has changed and the ids are already in place. This test must precede
  // the copy below, which would otherwise make an unchanged node look new.
  if (old_node.data_ == new_node.data_) return;
  if (new_node.data_->mounted) new_node.data_ = new_node.data_->fresh_copy();
  VNodeData& before = *old_node.data_;
  VNodeData& after = *new_node.data_;
  if (before.tmpl != after.tmpl || before.key != after.key) {
    // The new nodes are created while the old ones still mark the place in the document. The old
    // ids are still taken as well, so no new node receives one of them.
    const std::size_t m = create(new_node);
    replace(old_node, m);
    return;
  }

  const Template& tmpl = *after.tmpl;
  after.mounted = true;
  after.owner = before.owner;
  // The ids move with no mutation at all. The old node is left without ids and marked unmounted,
  // so a later release() of it does nothing.
  after.root_ids = std::move(before.root_ids);
  after.attribute_ids = std::move(before.attribute_ids);
  before.mounted = false;
  // The runtime still points these ids at the old data. Without the retarget, events would go on
  // finding the callbacks of the previous render.
  for (std::size_t root = 0; root < tmpl.roots().size(); ++root) {
    if (!tmpl.root_info(root).dynamic_slot) runtime_.retarget(after.root_ids[root], &after);
  }
  // An attribute element that is a root shares the root's id and is simply retargeted twice to the
  // same data.
  for (ElementId id : after.attribute_ids) runtime_.retarget(id, &after);

  // Both nodes have the same template, so equal slot numbers mean the same element on both sides.
  for (std::size_t slot = 0; slot < after.attributes.size(); ++slot) {
    diff_attribute(before.attributes[slot], after.attributes[slot], after.attribute_ids[tmpl.attribute_element_of(slot)]);
  }
  for (std::size_t slot = 0; slot < after.nodes.size(); ++slot) diff_dynamic(before.nodes[slot], after.nodes[slot]);
}

void Differ::diff_dynamic(DynamicNode& old_node, DynamicNode& new_node) {
  // Two component nodes match only when they name the same component; another one gets a new
  // scope, and the old scope is dropped by replace().
  if (old_node.kind_ != new_node.kind_ ||
      (old_node.kind_ == DynamicNode::Kind::Component && old_node.component_ != new_node.component_)) {
    const std::size_t m = create_dynamic(new_node);
    replace(old_node, m);
    return;
  }
  switch (new_node.kind_) {
    case DynamicNode::Kind::Text:
      new_node.id_ = old_node.id_;
      // The id has already been carried over, so unchanged text costs no mutation.
      if (old_node.text_ != new_node.text_) sink_.set_node_text(new_node.text_, new_node.id_);
      return;
    case DynamicNode::Kind::Placeholder:
      new_node.id_ = old_node.id_;
      return;
    case DynamicNode::Kind::Fragment:
      diff_children(old_node.children_, new_node.children_);
      return;
    case DynamicNode::Kind::Template:
      diff(old_node.children_.front(), new_node.children_.front());
      return;
    // The scope id has to move to the new tree, because later walks reach the component's document
    // nodes only through it.
    case DynamicNode::Kind::Component:
      // The same component keeps its instance; it renders again only for its own state.
      new_node.scope_ = old_node.scope_;
      return;
  }
}

void Differ::diff_children(std::vector<VNode>& old_children, std::vector<VNode>& new_children) {
  if (has_keys(old_children) && has_keys(new_children)) {
    diff_keyed(old_children, new_children);
  } else {
    diff_by_position(old_children, new_children, 0, old_children.size(), new_children.size());
  }
}

// Items [start, old_end) become [start, new_end), pair by pair; the longer side's rest is created
// after the last pair or removed. Both ranges hold at least one item.
void Differ::diff_by_position(std::vector<VNode>& old_children, std::vector<VNode>& new_children, std::size_t start,
                              std::size_t old_end, std::size_t new_end) {
  // With start 2, old_end 5 and new_end 7, common is 3: items 2 to 4 are diffed in pairs, and
  // items 5 and 6 are created and inserted after item 4.
  const std::size_t common = std::min(old_end - start, new_end - start);
  for (std::size_t i = start; i < start + common; ++i) diff(old_children[i], new_children[i]);
  if (new_end - start > common) {
    std::size_t m = 0;
    for (std::size_t i = start + common; i < new_end; ++i) m += create(new_children[i]);
    // The anchor comes from the new list, since diffing the last pair has moved the ids there or
    // put new nodes in its place.
    sink_.insert_nodes_after(edge_id(Edge::Last, new_children[start + common - 1]), m);
  } else {
    for (std::size_t i = start + common; i < old_end; ++i) remove(old_children[i]);
  }
}

// Trims what both ends have in common, so that a single insertion or removal never reaches the
// costlier middle part. From A B C to A X B C, the prefix is A and the suffix B C, which leaves
// only X to insert.
void Differ::diff_keyed(std::vector<VNode>& old_children, std::vector<VNode>& new_children) {
  const std::size_t old_size = old_children.size();
  const std::size_t new_size = new_children.size();
  std::size_t start = 0;
  while (start < old_size && start < new_size && old_children[start].key() == new_children[start].key()) {
    diff(old_children[start], new_children[start]);
    ++start;
  }
  if (start == old_size && start == new_size) return;

  std::size_t old_end = old_size;
  std::size_t new_end = new_size;
  // Stopping at `start` keeps an item matched by the prefix from being matched again. From A to A
  // A, the prefix takes the first pair and the suffix loop does not run.
  while (old_end > start && new_end > start && old_children[old_end - 1].key() == new_children[new_end - 1].key()) {
    diff(old_children[old_end - 1], new_children[new_end - 1]);
    --old_end;
    --new_end;
  }

  if (start == old_end) {
    // Only insertions, between the common prefix and the common suffix.
    std::size_t m = 0;
    for (std::size_t i = start; i < new_end; ++i) m += create(new_children[i]);
    // Both anchors were diffed above, so the new list holds their ids. From A B to X A B the
    // prefix is empty, and X goes before A, the first item of the suffix.
    if (start > 0) {
      sink_.insert_nodes_after(edge_id(Edge::Last, new_children[start - 1]), m);
    } else {
      sink_.insert_nodes_before(edge_id(Edge::First, new_children[new_end]), m);
    }
    return;
  }
  // The new side is used up, so what is left of the old side goes. From A B C to A C, that is B.
  if (start == new_end) {
    for (std::size_t i = start; i < old_end; ++i) remove(old_children[i]);
    return;
  }
  diff_keyed_middle(old_children, new_children, start, old_end, new_end);
}

// The items between the common prefix and suffix: items that keep their relative order (the longest
// increasing run of their old positions) stay where they are; every other kept item moves, new
// items are created, and both are placed walking backwards from the list's end, before the item
// that follows them.
void Differ::diff_keyed_middle(std::vector<VNode>& old_children, std::vector<VNode>& new_children, std::size_t start,
                               std::size_t old_end, std::size_t new_end) {
  const KeyIndex new_index(new_children, start, new_end);
  // Neither range is empty here, because diff_keyed() has returned in those cases, and
  // diff_by_position() relies on that.
  if (!new_index.valid()) {
    diff_by_position(old_children, new_children, start, old_end, new_end);
    return;
  }

  // Old items whose key is gone are removed one by one, repeated or not; a kept key that repeats
  // among the old items cannot say which of them to keep.
  const std::size_t count = new_end - start;
  // For each new item of the middle, its position in the old list. From A B C D E to A D B X E,
  // the middle is B C D against D B X, and old_of becomes 3, 1, none.
  std::vector<std::size_t> old_of(count, none);
  bool any_kept = false;
  for (std::size_t i = start; i < old_end; ++i) {
    if (const std::size_t found = new_index.find(*old_children[i].key()); found != none) {
      // No mutation of the middle has been written yet, so it is not too late to change to the
      // diff by position. That is why removals wait for a loop of their own.
      if (old_of[found - start] != none) {
        diff_by_position(old_children, new_children, start, old_end, new_end);
        return;
      }
      old_of[found - start] = i;
      any_kept = true;
    }
  }

  // The new items go in before the first old one, which must therefore still be in the document;
  // the removals follow. Past this block at least one item is kept, so `stable` below is not
  // empty.
  if (!any_kept) {
    std::size_t m = 0;
    for (std::size_t i = start; i < new_end; ++i) m += create(new_children[i]);
    sink_.insert_nodes_before(edge_id(Edge::First, old_children[start]), m);
    for (std::size_t i = start; i < old_end; ++i) remove(old_children[i]);
    return;
  }

  for (std::size_t i = start; i < old_end; ++i) {
    if (new_index.find(*old_children[i].key()) == none) remove(old_children[i]);
  }

  // For old_of 3, 1, none the run is position 1 alone: B stays, and D moves before it.
  const std::vector<std::size_t> stable = longest_increasing_subsequence(old_of, none);
  std::vector<bool> stays(count, false);
  for (std::size_t position : stable) stays[position] = true;
  // Positions ascend, so this is the last new item that stays; those behind it are moved or
  // created.
  const std::size_t last_stable = stable.back();

  // The item that follows the one being placed, by its position in the new list; its first node
  // is looked up only when something is inserted before it.
  std::size_t next = new_end;
  // The test comes before the decrement, so the unsigned counter runs from count - 1 down to 0
  // without wrapping. In the example, X is created before E, B stays, and D is then moved before
  // B.
  for (std::size_t position = count; position-- > 0;) {
    VNode& item = new_children[start + position];
    const std::size_t old_position = old_of[position];
    if (stays[position]) {
      diff(old_children[old_position], item);
      next = start + position;
      continue;
    }
    std::size_t m = 0;
    if (old_position != none) {
      // The diff comes first: it may replace the item's document nodes, and only afterwards does
      // the new item hold the ids that push_roots() reads. Pushing nodes that are already in the
      // document and inserting them moves them.
      diff(old_children[old_position], item);
      m = push_roots(item);
    } else {
      m = create(item);
    }
    // `next` equals the list's size at most on the first step, when no common suffix follows and
    // the last item does not stay.
    if (next < new_children.size()) {
      sink_.insert_nodes_before(edge_id(Edge::First, new_children[next]), m);
    } else {
      // Behind the last item that stays; that one is still in the old list at this point.
      sink_.insert_nodes_after(edge_id(Edge::Last, old_children[old_of[last_stable]]), m);
    }
    next = start + position;
  }
}

template <class Node>
void Differ::replace(Node& old_node, std::size_t m) {
  // The listeners go while their ids are valid, and release() comes last because the walk over the
  // top nodes still needs the ids and the component scopes.
  remove_listeners(old_node);
  bool first = true;
  // All m nodes take the place of the first top node, and the others are removed. A fragment of
  // three nodes gives one replace_node_with and two remove_node calls.
  auto visit = [&](ElementId id) {
    if (first) {
      sink_.replace_node_with(id, m);
      first = false;
    } else {
      sink_.remove_node(id);
    }
  };
  each_top_id(old_node, visit);
  release(old_node);
}

template <class Node>
void Differ::remove(Node& old_node) {
  // The same order as in replace(). Only top nodes are removed, since their descendants leave with
  // them.
  remove_listeners(old_node);
  auto visit = [&](ElementId id) { sink_.remove_node(id); };
  each_top_id(old_node, visit);
  release(old_node);
}

// Pushes in document order, so that the insert that consumes the count keeps the roots in that
// order.
std::size_t Differ::push_roots(const VNode& node) {
  std::size_t pushed = 0;
  auto visit = [&](ElementId id) {
    sink_.push_root(id);
    ++pushed;
  };
  each_top_id(node, visit);
  return pushed;
}

// A component's document nodes belong to the last render kept in its scope, not to the
// DynamicNode, so walks over a mounted tree pass through here.
const VNode& Differ::component_render(const DynamicNode& node) const {
  const Scope* scope = runtime_.find(node.scope_);
  if (!scope || !scope->last_) kestrin_common::fatal("zembra: a mounted component has lost its scope");
  return *scope->last_;
}

template <class Visit>
void Differ::each_top_id(const VNode& node, Visit& visit) const {
  const VNodeData& data = *node.data_;
  for (std::size_t root = 0; root < data.tmpl->roots().size(); ++root) {
    // A static root is visited without going into its content; a dynamic root is followed until it
    // reaches real document nodes.
    if (auto slot = data.tmpl->root_info(root).dynamic_slot) {
      each_top_id(data.nodes[*slot], visit);
    } else {
      visit(data.root_ids[root]);
    }
  }
}

template <class Visit>
void Differ::each_top_id(const DynamicNode& node, Visit& visit) const {
  switch (node.kind_) {
    case DynamicNode::Kind::Text:
    case DynamicNode::Kind::Placeholder:
      visit(node.id_);
      return;
    case DynamicNode::Kind::Fragment:
    case DynamicNode::Kind::Template:
      for (const auto& child : node.children_) each_top_id(child, visit);
      return;
    case DynamicNode::Kind::Component:
      each_top_id(component_render(node), visit);
      return;
  }
}

ElementId Differ::edge_id(Edge edge, const VNode& node) const {
  const VNodeData& data = *node.data_;
  // If the chosen root is dynamic, the search goes on inside it with the same edge. For a static
  // root followed by a fragment, Last is the last node of the fragment's last child.
  const std::size_t root = edge == Edge::First ? 0 : data.tmpl->roots().size() - 1;
  if (auto slot = data.tmpl->root_info(root).dynamic_slot) return edge_id(edge, data.nodes[*slot]);
  return data.root_ids[root];
}

ElementId Differ::edge_id(Edge edge, const DynamicNode& node) const {
  switch (node.kind_) {
    case DynamicNode::Kind::Text:
    case DynamicNode::Kind::Placeholder:
      return node.id_;
    // front() and back() require at least one child.
    case DynamicNode::Kind::Fragment:
    case DynamicNode::Kind::Template:
      return edge_id(edge, edge == Edge::First ? node.children_.front() : node.children_.back());
    case DynamicNode::Kind::Component:
      return edge_id(edge, component_render(node));
  }
  return ElementId{};
}

void Differ::remove_listeners(const VNode& node) {
  const VNodeData& data = *node.data_;
  for (std::size_t slot = 0; slot < data.attributes.size(); ++slot) {
    const Attribute& attribute = data.attributes[slot];
    if (attribute.value.is_listener()) {
      sink_.remove_event_listener(event_name(attribute.name),
                                  data.attribute_ids[data.tmpl->attribute_element_of(slot)]);
    }
  }
  // Unlike the walk over top nodes, this one covers nested content too, since listeners at any
  // depth must go.
  for (const auto& child : data.nodes) remove_listeners(child);
}

void Differ::remove_listeners(const DynamicNode& node) {
  switch (node.kind_) {
    case DynamicNode::Kind::Text:
    case DynamicNode::Kind::Placeholder:
      return;
    case DynamicNode::Kind::Fragment:
    case DynamicNode::Kind::Template:
      for (const auto& child : node.children_) remove_listeners(child);
      return;
    case DynamicNode::Kind::Component:
      remove_listeners(component_render(node));
      return;
  }
}

void Differ::release(VNode& node) {
  VNodeData& data = *node.data_;
  // A node whose mount has moved to its successor no longer holds ids, and one that was released
  // before must not free them twice.
  if (!data.mounted) return;
  data.mounted = false;
  const Template& tmpl = *data.tmpl;
  for (std::size_t root = 0; root < tmpl.roots().size(); ++root) {
    if (!tmpl.root_info(root).dynamic_slot) runtime_.free(data.root_ids[root]);
  }
  for (std::size_t element = 0; element < tmpl.attribute_elements().size(); ++element) {
    // Elements with a shorter path share their root's id, which the loop above has already freed.
    if (tmpl.attribute_elements()[element].path.size() > 1) runtime_.free(data.attribute_ids[element]);
  }
  for (auto& child : data.nodes) release(child);
}

void Differ::release(DynamicNode& node) {
  switch (node.kind_) {
    case DynamicNode::Kind::Text:
    case DynamicNode::Kind::Placeholder:
      runtime_.free(node.id_);
      return;
    case DynamicNode::Kind::Fragment:
    case DynamicNode::Kind::Template:
      for (auto& child : node.children_) release(child);
      return;
    case DynamicNode::Kind::Component: {
      Scope* scope = runtime_.find(node.scope_);
      if (!scope) return;
      // The render lives in the scope, so its ids and nested components are released first and the
      // scope is dropped after them.
      if (scope->last_) {
        OwnerSwap swap(*this, scope);
        release(*scope->last_);
      }
      runtime_.drop_scope(*scope);
      return;
    }
  }
}

// Keeps, for each run length, the position with the smallest value that ends such a run, and finds
// the place of each value by binary search, in O(n log n). For 4, 1, 3, 2, 5, tails ends as
// positions 1, 3, 4, and so does the result: the values 1, 2, 5.
std::vector<std::size_t> longest_increasing_subsequence(const std::vector<std::size_t>& values, std::size_t skip) {
  std::vector<std::size_t> tails;  // positions: tails[k] ends the best run of length k + 1
  std::vector<std::size_t> previous(values.size(), none);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == skip) continue;
    // The values behind `tails` strictly ascend, which the search relies on. An equal value lands
    // on its own slot and replaces it instead of extending the run, which keeps runs strict.
    auto slot = std::lower_bound(tails.begin(), tails.end(), values[i],
                                 [&](std::size_t position, std::size_t value) { return values[position] < value; });
    // The link is fixed now, because a later value may overwrite the tail it refers to.
    if (slot != tails.begin()) previous[i] = *(slot - 1);
    if (slot == tails.end()) {
      tails.push_back(i);
    } else {
      *slot = i;
    }
  }
  std::vector<std::size_t> run;
  // Follows the links from the end of the longest run to its start, hence the reversal. If every
  // entry was skipped, the loop does not run and the result is empty.
  for (std::size_t i = tails.empty() ? none : tails.back(); i != none; i = previous[i]) run.push_back(i);
  std::reverse(run.begin(), run.end());
  return run;
}

}  // namespace zembra::detail
