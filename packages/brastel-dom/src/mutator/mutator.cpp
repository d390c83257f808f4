/*
 * Carries out edits of a document's tree: creating nodes, setting text and attributes, inserting,
 * moving and removing subtrees. An edit changes the nodes at once and leaves marks (damage,
 * restyle hints, stale inline svgs) for later passes, while titles, style elements and form owners
 * are only recorded and handled by flush, which the destructor runs. Subtrees that enter or leave
 * the document go through attach_subtree and detach_subtree, which keep the in-document flag and
 * the id map right and queue loads and unloads; flush_eager_ops must follow them, and on removal
 * it must run before the node is dropped. The walks and removals share scratch vectors held by the
 * mutator, so they must not be nested.
 */
#include "brastel_dom/mutator/mutator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <shared_mutex>

#include "brastel_dom/html/parser_provider.h"
#include "brastel_dom/net/resource_handler.h"
#include "brastel_dom/util/atoms.h"
#include "kestrin_common/fatal.h"

namespace brastel_dom::document {

// The mutator is built straight in the caller's variable, so its destructor, and with it the flush
// of the batch, runs once, when that variable goes out of scope. Edits chained on an unnamed
// result are flushed at the end of the statement.
mutator::DocumentMutator BaseDocument::mutate() { return mutator::DocumentMutator(*this); }

// A changed viewport is applied when the returned object is destroyed, not while it is being
// edited.
mutator::ViewportMut BaseDocument::viewport_mut() { return mutator::ViewportMut(*this); }

}  // namespace brastel_dom::document

namespace brastel_dom::mutator {
namespace {

using node::ElementData;
using node::Node;

// These are the elements whose form owner is looked up at flush. The list is wider than
// is_form_control_name, which picks the elements that a disabled attribute switches off and on.
bool is_form_associated(const node::Atom& local) {
  return local == atoms::input || local == atoms::button || local == atoms::select || local == atoms::textarea ||
         local == atoms::fieldset || local == atoms::object || local == atoms::output;
}

bool is_form_control_name(const node::Atom& local) {
  return local == atoms::button || local == atoms::input || local == atoms::select || local == atoms::textarea;
}

// An unsigned 64-bit decimal integer: an optional "+" and digits only, no overflow.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  // from_chars takes no plus sign, so one is cut off here. "+7" gives 7, while "++7" still begins
  // with a sign and fails the digit test below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be used up: "12px" stops at the p and is refused. 18446744073709551616,
  // one more than the type holds, comes back with an error code and is refused too.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// A range value: a decimal number; values that are not finite are refused with the rest.
std::optional<double> parse_range_value(std::string_view text) {
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reads "inf" and "nan" as numbers, hence the finite test. "2.5" passes; "2.5 "
  // leaves a character over and is refused.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// The node ids met by a walk up the tree. Such walks are short (the ancestors of a node), so the
// ids are kept in a small array, and in a hash set only once they outgrow it.
class VisitedIds {
 public:
  // True when `id` was not met before.
  bool insert(NodeId id) {
    // An empty set means the array is still in use. The set never becomes empty again once filled,
    // so the array is not searched after the change.
    if (set_.empty()) {
      if (std::find(small_.begin(), small_.begin() + static_cast<std::ptrdiff_t>(count_), id) !=
          small_.begin() + static_cast<std::ptrdiff_t>(count_)) {
        return false;
      }
      if (count_ < small_.size()) {
        small_[count_++] = id;
        return true;
      }
      // Reached with the 33rd different id, when all 32 slots hold real ids, so the whole array
      // can be copied without picking up unused slots.
      set_.insert(small_.begin(), small_.end());
    }
    return set_.insert(id).second;
  }

 private:
  std::array<NodeId, 32> small_{};
  std::size_t count_ = 0;
  std::unordered_set<NodeId> set_;
};

// An edit of a node, its attributes or its children changes how every inline svg above it
// serialises: they are marked stale so that the next frame serialises them again.
void mark_inline_svgs_stale(document::BaseDocument& doc, NodeId changed) {
  // The flag spares the walk to the root on every edit of a document that has kept no inline svg
  // source.
  if (!doc.inline_svg_host_css.kept_any) return;
  // The walk starts at the changed node itself and goes on past the first svg it finds, because an
  // svg nested in another one is part of the outer one's text as well.
  for (std::optional<NodeId> at = changed; at; at = doc.node(*at).parent) {
    node::ElementData* element = doc.node(*at).element_data();
    if (element != nullptr && element->inline_svg_source) element->inline_svg_source->stale = true;
  }
}

}  // namespace

// Flushing here means that a caller who never calls flush still gets the recorded work done.
DocumentMutator::~DocumentMutator() { flush(); }

// --- Creation and queries ---

NodeId DocumentMutator::create_element(QualName name, std::vector<Attribute> attributes) {
  ElementData data(std::move(name), std::move(attributes));
  // The style attribute is parsed while the data is still a local value, so the node is created
  // with its inline style in place. URLs in it are resolved against the document's base URL.
  data.flush_style_attribute(doc_.style_lock, doc_.base_url.url());
  const NodeId id = doc_.create_node(node::NodeData::element(doc_.nodes->make_element_data(std::move(data))));
  doc_.node(id).cressa_element_data.emplace(node::damage::all);
  return id;
}

NodeId DocumentMutator::create_text_node(std::string_view text) {
  return doc_.create_node(node::NodeData::text(std::string(text)));
}

NodeId DocumentMutator::create_comment_node() { return doc_.create_node(node::NodeData::comment()); }

NodeId DocumentMutator::deep_clone_node(NodeId id) { return doc_.deep_clone_node(id); }

// Each step is a child index, counted from 0: the path {1, 0} leads to the first child of the
// second child of start, and an empty path gives start itself. A step past the last child is
// fatal, since the path then describes another tree.
NodeId DocumentMutator::node_at_path(NodeId start, std::span<const std::uint8_t> path) const {
  NodeId current = start;
  for (const std::uint8_t step : path) {
    const Node& node = doc_.node(current);
    if (step >= node.children.size()) kestrin_common::fatal("node path leaves the tree");
    current = node.children[step];
  }
  return current;
}

// --- Marks ---

void DocumentMutator::mark_for_restyle(Node& node) { node.add_restyle_hint(node::restyle::self_and_descendants); }

// Used on the parent a child has left. Its boxes are damaged in either case; the restyle and the
// dirty ancestors are needed only if the child was in the document, as a tree outside it is styled
// when it is attached.
void DocumentMutator::mark_parent_after_child_change(NodeId parent_id, bool child_was_in_document) {
  Node& parent = doc_.node(parent_id);
  parent.add_damage(node::damage::all);
  if (child_was_in_document) {
    mark_for_restyle(parent);
    parent.mark_ancestors_dirty();
  }
}

// The style engine compares a snapshot with the element's new attributes to find what to restyle.
// An element outside the document needs none: attaching it restyles its new parent's whole subtree
// (see add_children_to_parent), and detaching drops snapshots anyway. New elements get their
// attributes before they are attached, so this spares a copy of them per element.
void DocumentMutator::snapshot_if_in_document(const Node& node) {
  if (node.is_in_document()) doc_.snapshot_node(node.id);
}

// An HTML element's class, id and style attributes reach layout only through its restyle, which
// damages it by what changed in its style; any other attribute may be read by its boxes (form
// control types, table spans, image sizes) or by an SVG image, and damages them all.
void DocumentMutator::mark_attribute_damage(Node& node, const QualName& name) {
  const ElementData* element = node.element_data();
  const bool html = element != nullptr && element->name.ns == atoms::html_namespace;
  if (html && (name.local == atoms::class_ || name.local == atoms::id || name.local == atoms::style)) return;
  node.add_damage(node::damage::all);
}

// Only records the id; the work is done at flush. Ten text edits of one style element in a batch
// therefore process it once, and of several titles recorded the last one wins. Nodes other than
// title and style elements are ignored, so callers may pass any parent.
void DocumentMutator::maybe_record_node(NodeId id) {
  const ElementData* element = doc_.node(id).element_data();
  if (element == nullptr) return;
  if (element->name.local == atoms::title) title_node_ = id;
  else if (element->name.local == atoms::style) style_nodes_.insert(id);
}

// --- Text and attributes ---

void DocumentMutator::set_node_text(NodeId id, std::string_view text) {
  Node& node = doc_.node(id);
  std::string* current = node.data.text();
  // Nodes without text are left alone, and writing the text a node already has causes no damage,
  // no restyle and no new title.
  if (current == nullptr || *current == text) return;
  current->assign(text);
  mark_inline_svgs_stale(doc_, id);
  node.add_damage(node::damage::all);
  node.mark_ancestors_dirty();
  if (node.parent) {
    doc_.node(*node.parent).add_damage(node::damage::all);
    maybe_record_node(*node.parent);  // a title's or style element's text changed
  }
}

// The marks are made first, then the attribute is stored, and then the one branch for its name
// brings the state derived from it up to date. Those branches read the stored attributes, so they
// must come after attrs.set.
void DocumentMutator::set_attribute(NodeId id, const QualName& name, std::string_view value) {
  mark_inline_svgs_stale(doc_, id);
  Node& node = doc_.node(id);
  // The snapshot has to be taken before attrs.set below, or it would hold the new attributes and
  // the comparison would find no change.
  snapshot_if_in_document(node);
  mark_for_restyle(node);
  mark_attribute_damage(node, name);
  if (node.parent) mark_for_restyle(doc_.node(*node.parent));  // siblings may match sibling selectors
  node.mark_ancestors_dirty();

  ElementData* element = node.data.downcast_element();
  if (element == nullptr) return;
  // Copied now because element->id is overwritten below, and the old text is still needed to find
  // the old entry in the id map.
  const std::optional<std::string> old_id =
      name.local == atoms::id && element->id ? std::optional(element->id->str()) : std::nullopt;
  element->attrs.set(name, value);
  const node::Atom& local = name.local;
  const node::Atom& tag = element->name.local;

  if (local == atoms::id) {
    element->id = node::Atom(value);
    // The id map follows the attribute while the element is in the document.
    if (node.is_in_document()) {
      if (old_id) {
        // Two elements may carry the same id, and the map holds the one registered last. The entry
        // is erased only if it is this element's, so that renaming one of them does not hide the
        // other.
        if (const auto entry = doc_.nodes_by_id.find(*old_id); entry != doc_.nodes_by_id.end() && entry->second == id) {
          doc_.nodes_by_id.erase(entry);
        }
      }
      doc_.nodes_by_id.insert_or_assign(std::string(value), id);
    }
    return;
  }
  if (local == atoms::form_attr && is_form_associated(tag) && node.is_in_document()) {
    form_nodes_.insert(id);  // the control names another form
    return;
  }
  if (local == atoms::tabindex) {
    element->flush_is_focussable();
    return;
  }
  // A disabled control cannot take focus, so the focus state is worked out again along with the
  // control's own disabled state.
  if (local == atoms::disabled) {
    element->flush_is_focussable();
    if (is_form_control_name(tag)) node.disable();
    return;
  }
  if (local == atoms::style) {
    element->flush_style_attribute(doc_.style_lock, doc_.base_url.url());
    node.add_restyle_hint(node::restyle::style_attribute);
    node.dirty_descendants.store(true, std::memory_order_relaxed);
    node.mark_ancestors_dirty();  // so that the style pass reaches the node
    return;
  }
  if (local == atoms::value) {
    // The value attribute also drives the live state of the control, whether or not it is in the
    // document. Setting the text of a text input uses the shared font context, so its mutex is
    // held meanwhile.
    if (auto* input = element->special_as<node::special::TextInput>()) {
      const std::scoped_lock lock(doc_.font_ctx->mutex);
      input->data->set_text(doc_.font_ctx->context, doc_.layout_ctx, value);
    } else if (auto* range = element->special_as<node::special::RangeInput>()) {
      // A value that is not a finite number leaves the range where it was.
      if (const auto number = parse_range_value(value)) range->value = *number;
    }
    return;
  }
  // Elements outside the document start no loads. Their images, stylesheets and canvas sources are
  // queued by attach_subtree when they come in, from the attributes they have by then.
  if (!node.is_in_document()) return;
  if (local == atoms::checked && tag == atoms::input) {
    if (auto* checkbox = element->special_as<node::special::CheckboxInput>()) {
      if (value == "true") checkbox->checked = true;
      else if (value == "false") checkbox->checked = false;
    }
  } else if (local == atoms::src && tag == atoms::img) {
    load_image(id);
  } else if (local == atoms::src && tag == atoms::canvas) {
    load_custom_paint_src(id);
  } else if (local == atoms::href && tag == atoms::link) {
    load_linked_stylesheet(id);
  }
}

void DocumentMutator::clear_attribute(NodeId id, const QualName& name) {
  mark_inline_svgs_stale(doc_, id);
  Node& node = doc_.node(id);
  snapshot_if_in_document(node);
  mark_for_restyle(node);
  mark_attribute_damage(node, name);
  node.mark_ancestors_dirty();

  ElementData* element = node.element_data();
  // If the attribute was not there, nothing derived from it can have changed, so the branches
  // below are skipped.
  if (element == nullptr || !element->attrs.remove(name)) return;
  const node::Atom& local = name.local;
  const node::Atom& tag = element->name.local;

  if (local == atoms::id) {
    if (element->id && node.is_in_document()) {
      if (const auto entry = doc_.nodes_by_id.find(element->id->str());
          entry != doc_.nodes_by_id.end() && entry->second == id) {
        doc_.nodes_by_id.erase(entry);
      }
    }
    // Cleared only after the map lookup above, which needs the id's text.
    element->id.reset();
  } else if (local == atoms::form_attr) {
    if (is_form_associated(tag) && node.is_in_document()) form_nodes_.insert(id);
  } else if (local == atoms::disabled || local == atoms::tabindex) {
    element->flush_is_focussable();
    if (local == atoms::disabled && is_form_control_name(tag)) node.enable();
  } else if (local == atoms::style) {
    // The attribute is already gone here, so this brings the parsed inline style in line with its
    // absence. The hint and the dirty marks then take the style pass to this node, as in
    // set_attribute.
    element->flush_style_attribute(doc_.style_lock, doc_.base_url.url());
    node.add_restyle_hint(node::restyle::style_attribute);
    node.dirty_descendants.store(true, std::memory_order_relaxed);
    node.mark_ancestors_dirty();  // so that the style pass reaches the node
  } else if (local == atoms::value) {
    // Without the attribute a range goes back to 50 and a text input to empty text.
    if (auto* range = element->special_as<node::special::RangeInput>()) {
      range->value = 50.0;
    } else if (auto* input = element->special_as<node::special::TextInput>()) {
      const std::scoped_lock lock(doc_.font_ctx->mutex);
      input->data->set_text(doc_.font_ctx->context, doc_.layout_ctx, "");
    }
  } else if (local == atoms::src && tag == atoms::canvas) {
    recompute_has_canvas_ = true;
  } else if (local == atoms::href && tag == atoms::link) {
    unload_stylesheet(id);
  }
}

bool DocumentMutator::set_style_property(NodeId id, std::string_view property, std::string_view value) {
  mark_inline_svgs_stale(doc_, id);
  return doc_.set_style_property(id, property, value);
}

bool DocumentMutator::remove_style_property(NodeId id, std::string_view property) {
  mark_inline_svgs_stale(doc_, id);
  return doc_.remove_style_property(id, property);
}

void DocumentMutator::set_inner_html(NodeId id, std::string_view html) {
  // The old children are dropped before parsing, so the parsed nodes are added to an empty
  // element.
  remove_and_drop_all_children(id);
  // The copied pointer keeps the parser alive until the call returns. The parser is handed this
  // mutator, so what it builds belongs to the same batch.
  const std::shared_ptr<html::HtmlParserProvider> parser = doc_.html_parser_provider;
  parser->parse_inner_html(*this, id, html);
}

// --- Adding children ---

void DocumentMutator::append_children(NodeId parent, std::span<const NodeId> children) {
  add_children_to_parent(parent, children, Insert::Append, NodeId{});
}

void DocumentMutator::insert_nodes_before(NodeId anchor, std::span<const NodeId> nodes) {
  const Node& anchor_node = doc_.node(anchor);
  if (!anchor_node.parent) kestrin_common::fatal("anchor node has no parent");
  add_children_to_parent(*anchor_node.parent, nodes, Insert::Before, anchor);
}

void DocumentMutator::insert_nodes_after(NodeId anchor, std::span<const NodeId> nodes) {
  const Node& anchor_node = doc_.node(anchor);
  if (!anchor_node.parent) kestrin_common::fatal("anchor node has no parent");
  const NodeId parent = *anchor_node.parent;
  const auto& siblings = doc_.node(parent).children;
  const auto at = std::find(siblings.begin(), siblings.end(), anchor);
  // Inserting after a node is inserting before its next sibling: among children a, b, c, the
  // anchor a gives "before b". The last child has no next sibling, so the anchor c gives an
  // append.
  if (at == siblings.end() || at + 1 == siblings.end()) {
    add_children_to_parent(parent, nodes, Insert::Append, NodeId{});
  } else {
    add_children_to_parent(parent, nodes, Insert::Before, *(at + 1));
  }
}

// Must run before the child lists are touched: it refuses a cycle while the tree is still whole,
// and marks the new parent. The walk includes the parent itself, so a node cannot be put into
// itself either. The result tells the caller whether the children are entering the document.
bool DocumentMutator::prepare_parent_for(NodeId parent_id, std::span<const NodeId> children) {
  // A node inserted into its own subtree would make the tree a cycle.
  for (std::optional<NodeId> up = parent_id; up; up = doc_.node(*up).parent) {
    if (std::find(children.begin(), children.end(), *up) != children.end()) {
      kestrin_common::fatal("cannot insert a node into its own subtree");
    }
  }
  mark_inline_svgs_stale(doc_, parent_id);
  Node& parent = doc_.node(parent_id);
  const bool parent_in_document = parent.is_in_document();
  parent.add_damage(node::damage::all);
  if (parent_in_document) {
    mark_for_restyle(parent);
    parent.mark_ancestors_dirty();
  }
  return parent_in_document;
}

// Inserts the whole run of ids into the new list first and afterwards, child by child, settles
// whether it enters or leaves the document and takes it out of its old parent. For a move within
// one parent the list briefly holds the child twice.
void DocumentMutator::add_children_to_parent(NodeId parent_id, std::span<const NodeId> children, Insert how,
                                             NodeId anchor) {
  const bool parent_in_document = prepare_parent_for(parent_id, children);
  Node& parent = doc_.node(parent_id);

  // The index of the first inserted child. It has to stay exact until the loop ends, since it
  // tells the new entries from the old ones.
  std::size_t run_start = parent.children.size();
  if (how == Insert::Before) {
    const auto at = std::find(parent.children.begin(), parent.children.end(), anchor);
    if (at == parent.children.end()) kestrin_common::fatal("anchor node is not a child of its parent");
    run_start = static_cast<std::size_t>(at - parent.children.begin());
  }
  parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(run_start), children.begin(),
                         children.end());

  for (const NodeId child_id : children) {
    Node& child = doc_.node(child_id);
    // Both are read before the steps below overwrite them: the parent link is replaced, and
    // attaching or detaching changes the flag.
    const std::optional<NodeId> old_parent = child.parent;
    const bool was_in_document = child.is_in_document();
    // A subtree moved under a parent outside the document leaves the document as a removed one
    // does (and comes back through attach processing when it is attached again).
    const bool leaves_document = was_in_document && !parent_in_document;
    // Must come before the parent link changes, because the cache walk starts from the child's
    // present parent.
    if (leaves_document) invalidate_hit_test_caches(std::span(&child_id, 1));
    child.parent = parent_id;
    if (parent_in_document && !was_in_document) {
      attach_subtree(child_id);
      flush_eager_ops();
    } else if (leaves_document) {
      detach_subtree(child_id);
      flush_eager_ops();
    }
    if (was_in_document && parent_in_document) requeue_form_owners(child_id);
    if (!old_parent) continue;
    // prepare_parent_for has marked the svgs above the new parent; those above the old one have
    // lost a child and need it as well.
    if (*old_parent != parent_id) mark_inline_svgs_stale(doc_, *old_parent);
    mark_parent_after_child_change(*old_parent, was_in_document);
    auto& old_children = doc_.node(*old_parent).children;
    if (*old_parent == parent_id) {
      // Within the same parent the newly inserted run stays; other occurrences go.
      for (std::size_t i = 0; i < old_children.size();) {
        const bool in_run = i >= run_start && i < run_start + children.size();
        if (old_children[i] == child_id && !in_run) {
          old_children.erase(old_children.begin() + static_cast<std::ptrdiff_t>(i));
          // An entry removed ahead of the run shifts it left. Moving a before c in [a, b, c] gives
          // [a, b, a, c] with the run at 2; erasing index 0 leaves [b, a, c] and the run at 1, so
          // the a now found at 1 is kept.
          if (i < run_start) --run_start;
        } else {
          ++i;
        }
      }
    } else {
      std::erase(old_children, child_id);
    }
    // If a text node was moved out of a title or style element, that element's text has changed
    // and has to be read again.
    maybe_record_node(*old_parent);
  }
  maybe_record_node(parent_id);
}

template <typename Visit>
void DocumentMutator::for_each_in_subtree(NodeId root, Visit&& visit) {
  // The stack is a member so that its memory is reused between walks. A visitor must therefore not
  // start another walk on this mutator: it would overwrite the stack of the one in progress. The
  // node's children are read after the visit, so the visitor must leave the node in place.
  std::vector<NodeId>& stack = subtree_walk_;
  stack.assign(1, root);
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    Node& node = doc_.node(id);
    visit(id, node);
    // Children pushed last first, so that they are visited in order (a plain copy: inserting a
    // reversed range went element by element).
    const std::size_t size = stack.size();
    stack.resize(size + node.children.size());
    // Children a, b, c are stored as c, b, a, so a is popped first and its whole subtree is
    // visited before b.
    std::reverse_copy(node.children.begin(), node.children.end(), stack.begin() + static_cast<std::ptrdiff_t>(size));
  }
}

void DocumentMutator::attach_subtree(NodeId root) {
  document::BaseDocument& doc = doc_;
  for_each_in_subtree(root, [this, &doc](NodeId id, Node& node) {
    // Set as the node is visited, parents before children. Callers look at the flag to decide
    // whether a subtree needs attaching, so it must match the tree at all times outside the walk.
    node.flags.insert(node::NodeFlags::IS_IN_DOCUMENT);
    node.add_damage(node::damage::all);
    const ElementData* element = node.element_data();
    if (element == nullptr) return;
    // With duplicate ids in the subtree, the last one in tree order takes the entry.
    if (element->id) doc.nodes_by_id.insert_or_assign(element->id->str(), id);
    if (!node.is_element()) return;
    const node::Atom& tag = element->name.local;
    // Loads are queued, not run, because some of them change the tree: filling an input appends
    // children, which would start a nested walk over the same stack.
    if (tag == atoms::img) {
      eager_ops_.push_back({SpecialOp::Kind::LoadImage, id});
    } else if (tag == atoms::link) {
      eager_ops_.push_back({SpecialOp::Kind::LoadLinkedStylesheet, id});
    } else if (tag == atoms::canvas) {
      eager_ops_.push_back({SpecialOp::Kind::LoadCustomPaintSrc, id});
    } else if (tag == atoms::title) {
      title_node_ = id;
    } else if (tag == atoms::style) {
      style_nodes_.insert(id);
    } else if (is_form_associated(tag)) {
      // Queued for all form-associated tags; process_button_input itself passes over those that
      // are not inputs.
      eager_ops_.push_back({SpecialOp::Kind::ProcessButtonInput, id});
      form_nodes_.insert(id);
    }
  });
}

// A subtree moved within the document may have left its form or entered another: its controls look
// for their form owner again at flush.
void DocumentMutator::requeue_form_owners(NodeId root) {
  for_each_in_subtree(root, [this](NodeId id, const Node& node) {
    if (node.is_element() && is_form_associated(node.element_data()->name.local)) form_nodes_.insert(id);
  });
}

// Undoes what attach_subtree set up, but frees nothing and leaves the parent links alone. It
// serves subtrees that are about to be dropped as well as those moved to a parent outside the
// document, which live on.
void DocumentMutator::detach_subtree(NodeId root, const std::function<void(NodeId)>& on_removed) {
  document::BaseDocument& doc = doc_;
  for_each_in_subtree(root, [this, &doc, &on_removed](NodeId id, Node& node) {
    // The callback runs while the node still exists and still counts as in the document. It must
    // not start a walk or a removal on this mutator.
    if (on_removed) on_removed(id);
    node.flags.remove(node::NodeFlags::IS_IN_DOCUMENT);
    doc.forget_removed_node(id);
    if (node.has_snapshot) {
      // The map entry and the node's flag go together, so that no snapshot stays behind for an id
      // that may be reused.
      doc.snapshots.erase(id);
      node.has_snapshot = false;
    }
    forget_batch_work(id);
    const ElementData* element = node.element_data();
    if (element == nullptr) return;
    if (element->id && !doc.nodes_by_id.empty()) {
      // As in set_attribute, an entry that another element with the same id has taken is left to
      // it.
      if (const auto entry = doc.nodes_by_id.find(element->id->str());
          entry != doc.nodes_by_id.end() && entry->second == id) {
        doc.nodes_by_id.erase(entry);
      }
    }
    if (!node.is_element()) return;
    // Unloading needs the node's data, so the queue has to be flushed before the node is dropped.
    if (element->special_as<node::special::Stylesheet>()) {
      eager_ops_.push_back({SpecialOp::Kind::UnloadStylesheet, id});
    } else if (element->special_as<node::special::Canvas>()) {
      recompute_has_canvas_ = true;
    }
  });
}

// Work recorded for this batch must not reach the node once its id is free for reuse.
void DocumentMutator::forget_batch_work(NodeId id) {
  if (!style_nodes_.empty()) style_nodes_.erase(id);
  if (!form_nodes_.empty()) form_nodes_.erase(id);
  if (title_node_ == id) title_node_.reset();
}

void DocumentMutator::flush_eager_ops() {
  if (eager_ops_.empty()) return;
  // The list is taken out before it is run, because an operation can attach new nodes and call
  // this function again. The inner call then sees only its own operations, and the loop here is
  // not disturbed.
  const std::vector<SpecialOp> ops = std::exchange(eager_ops_, {});
  for (const SpecialOp& op : ops) {
    switch (op.kind) {
      case SpecialOp::Kind::LoadImage: load_image(op.node); break;
      case SpecialOp::Kind::LoadLinkedStylesheet: load_linked_stylesheet(op.node); break;
      case SpecialOp::Kind::UnloadStylesheet: unload_stylesheet(op.node); break;
      case SpecialOp::Kind::LoadCustomPaintSrc: load_custom_paint_src(op.node); break;
      case SpecialOp::Kind::ProcessButtonInput: process_button_input(op.node); break;
    }
  }
}

// Gives inputs drawn as buttons real child nodes for their content: the value as text for button,
// submit and reset, and a button with a label for file. Other types, and an input without a type,
// get no children.
void DocumentMutator::process_button_input(NodeId id) {
  const ElementData* input = doc_.node(id).element_named(atoms::input);
  if (input == nullptr) return;
  // An input attached again (after it was moved out of the document) keeps the content it has.
  if (!doc_.node(id).children.empty()) return;
  const auto type = input->attr(atoms::type);
  if (!type) return;
  if (*type == "button" || *type == "submit" || *type == "reset") {
    const auto value = input->attr(atoms::value);
    if (!value) return;
    const NodeId text = create_text_node(*value);
    append_children(id, std::span(&text, 1));
  } else if (*type == "file") {
    const NodeId button = create_element(QualName::html("button"), {{QualName::plain("type"), "button"},
                                                                    {QualName::plain("tabindex"), "-1"}});
    const NodeId label = create_element(QualName::html("label"), {});
    const NodeId browse = create_text_node("Browse");
    const NodeId no_file = create_text_node("No File Selected");
    const NodeId parts[] = {button, label};
    // Both parts are attached before they have any content, and the texts follow as appends of
    // their own. The new button is queued as a form-associated element too, but not being an input
    // it gets nothing added, so the recursion ends there.
    append_children(id, parts);
    append_children(label, std::span(&no_file, 1));
    append_children(button, std::span(&browse, 1));
  }
}

// --- Removal ---

void DocumentMutator::invalidate_hit_test_caches(std::span<const NodeId> removed) {
  // A scratch list separate from removal_.roots, since remove_and_drop_nodes passes that one in as
  // the span being read here.
  std::vector<NodeId>& direct_parents = removal_.direct_parents;
  direct_parents.clear();
  for (const NodeId id : removed) {
    const Node& node = doc_.node(id);
    if (node.parent) direct_parents.push_back(*node.parent);
    // The parent in the layout tree can be another node than the parent in the document, so both
    // chains are followed.
    if (node.layout_parent) direct_parents.push_back(*node.layout_parent);
  }
  VisitedIds visited;
  std::vector<NodeId>& stack = removal_.walk;
  stack.assign(direct_parents.begin(), direct_parents.end());
  while (!stack.empty()) {
    const NodeId id = stack.back();
    stack.pop_back();
    // The two chains meet again further up, and removed siblings share all their ancestors.
    // Without this test those stretches would be walked again and again.
    if (!visited.insert(id)) continue;
    Node* node = doc_.get_node(id);
    if (node == nullptr) continue;
    if (node::LayoutData* boxes = node->layout_data()) {
      boxes->hoisted_paint_children.reset();
      // Only a direct parent lists a removed node among its own paint children. Farther ancestors
      // can hold it just as a hoisted child, and that list is cleared for them all.
      if (std::find(direct_parents.begin(), direct_parents.end(), id) != direct_parents.end()) {
        if (auto& paint_children = boxes->paint_children.get_mut()) paint_children->clear();
      }
    }
    if (node->parent) stack.push_back(*node->parent);
    if (node->layout_parent) stack.push_back(*node->layout_parent);
  }
}

// Returns false, with nothing changed, if the id names no node. Dropping leaves the parent's child
// list as it is, so the id is erased from it here afterwards.
bool DocumentMutator::remove_and_drop_node(NodeId id) {
  if (doc_.get_node(id) == nullptr) return false;
  invalidate_hit_test_caches(std::span(&id, 1));
  detach_subtree(id);
  flush_eager_ops();
  // Read now, because the node is gone after the drop.
  const std::optional<NodeId> parent_id = doc_.node(id).parent;
  (void)doc_.drop_node_ignoring_parent(id);
  if (parent_id) {
    mark_inline_svgs_stale(doc_, *parent_id);
    Node& parent = doc_.node(*parent_id);
    parent.add_damage(node::damage::all);
    if (parent.is_in_document()) {
      mark_for_restyle(parent);
      parent.mark_ancestors_dirty();
    }
    std::erase(parent.children, id);
    maybe_record_node(*parent_id);
  }
  return true;
}

void DocumentMutator::remove_and_drop_nodes(std::span<const NodeId> ids,
                                            const std::function<void(NodeId)>& on_removed) {
  // The lists live in removal_ so that their memory is reused. The callback runs while this one is
  // being gone through, so it must not remove nodes through the same mutator.
  std::vector<NodeId>& removed = removal_.roots;
  removed.clear();
  for (const NodeId id : ids) {
    if (doc_.get_node(id) != nullptr) removed.push_back(id);
  }
  if (removed.empty()) return;
  invalidate_hit_test_caches(removed);
  std::vector<NodeId>& sorted = removal_.sorted;
  // The sorted copy keeps all the ids, while the list of roots is being thinned out below. The
  // test for removed ancestors would be unreliable on a list that is changing under it.
  sorted.assign(removed.begin(), removed.end());
  std::sort(sorted.begin(), sorted.end());
  const auto is_removed = [&sorted](NodeId id) { return std::binary_search(sorted.begin(), sorted.end(), id); };
  // A subtree inside another one goes with it: the rest are apart.
  if (removed.size() > 1) {
    // Given a div and a span inside it, only the div stays as a root. The span is still reported
    // to the callback, by the walk over the div's subtree.
    std::erase_if(removed, [&](NodeId id) {
      for (std::optional<NodeId> up = doc_.node(id).parent; up; up = doc_.node(*up).parent) {
        if (is_removed(*up)) return true;
      }
      return false;
    });
  }

  // The subtrees leave their parents' child lists first, each list gone through once.
  std::vector<NodeId>& parents = removal_.parents;
  parents.clear();
  for (const NodeId id : removed) {
    if (const auto parent = doc_.node(id).parent) parents.push_back(*parent);
  }
  // Sorting and dropping repeats means that a parent losing a hundred children has its list
  // filtered once, not a hundred times.
  std::sort(parents.begin(), parents.end());
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  for (const NodeId parent_id : parents) std::erase_if(doc_.node(parent_id).children, is_removed);

  // Each subtree is detached and dropped before the next one, while its nodes are in the cache.
  for (const NodeId id : removed) {
    if (doc_.get_node(id) == nullptr) continue;  // listed twice
    // The order is fixed: detaching queues the unloads, the flush runs them while the node exists,
    // and only then is it dropped.
    detach_subtree(id, on_removed);
    flush_eager_ops();
    (void)doc_.drop_node_ignoring_parent(id);
  }
  for (const NodeId parent_id : parents) {
    // A parent inside one of the dropped subtrees went with it.
    Node* parent = doc_.get_node(parent_id);
    if (parent == nullptr) continue;
    mark_inline_svgs_stale(doc_, parent_id);
    parent->add_damage(node::damage::all);
    if (parent->is_in_document()) {
      mark_for_restyle(*parent);
      parent->mark_ancestors_dirty();
    }
    maybe_record_node(parent_id);
  }
}

// Puts a replacement that has no parent straight into the old node's slot, so the child list is
// neither shifted nor resized. One that already has a parent must first leave it, which the insert
// below takes care of.
void DocumentMutator::replace_node(NodeId old, NodeId replacement, const std::function<void(NodeId)>& on_removed) {
  const Node& old_node = doc_.node(old);
  if (!old_node.parent) kestrin_common::fatal("anchor node has no parent");
  const NodeId parent_id = *old_node.parent;
  if (replacement == old || doc_.node(replacement).parent) {
    insert_nodes_before(old, std::span(&replacement, 1));
    remove_and_drop_nodes(std::span(&old, 1), on_removed);
    return;
  }
  const bool parent_in_document = prepare_parent_for(parent_id, std::span(&replacement, 1));
  // Done while the old node is still linked to its parent, where the walk begins.
  invalidate_hit_test_caches(std::span(&old, 1));
  Node& parent = doc_.node(parent_id);
  const auto at = std::find(parent.children.begin(), parent.children.end(), old);
  if (at == parent.children.end()) kestrin_common::fatal("anchor node is not a child of its parent");
  *at = replacement;
  doc_.node(replacement).parent = parent_id;
  if (parent_in_document) {
    // The replacement is attached before the old node is detached. If both have the id "main", the
    // map already points to the replacement by then, and detaching the old node leaves that entry
    // alone.
    attach_subtree(replacement);
    flush_eager_ops();
  }
  detach_subtree(old, on_removed);
  flush_eager_ops();
  (void)doc_.drop_node_ignoring_parent(old);
  maybe_record_node(parent_id);
}

void DocumentMutator::remove_and_drop_all_children(NodeId id) {
  mark_inline_svgs_stale(doc_, id);
  // Needs the child list, so it comes before the list is emptied below.
  invalidate_hit_test_caches(doc_.node(id).children);
  Node& node = doc_.node(id);
  if (node.is_in_document()) {
    mark_for_restyle(node);
    node.mark_ancestors_dirty();
  }
  // Its boxes referred to the children: they must be built again.
  node.add_damage(node::damage::all);
  // The list is taken out whole first, so the element never lists a child that has been dropped,
  // and no child has to be erased from it singly.
  const std::vector<NodeId> children = std::exchange(node.children, {});
  for (const NodeId child : children) {
    detach_subtree(child);
    flush_eager_ops();
    (void)doc_.drop_node_ignoring_parent(child);
  }
  maybe_record_node(id);
}

void DocumentMutator::set_sub_document(NodeId id, std::unique_ptr<document::Document> document) {
  doc_.set_sub_document(id, std::move(document));
}

void DocumentMutator::remove_sub_document(NodeId id) { doc_.remove_sub_document(id); }

// --- Element loads ---

void DocumentMutator::load_image(NodeId id) {
  Node& node = doc_.node(id);
  if (node.element_data() == nullptr) return;
  const auto url = doc_.element_image_url(node);
  if (!url) return;
  const std::string& key = url->href();
  // An image already in the cache is put in place at once. Its size may differ from what was laid
  // out before, so the node's cached layout goes too.
  if (const auto cached = doc_.image_cache.find(key); cached != doc_.image_cache.end()) {
    node.element_data()->special_data = node::special::Image{cached->second};
    if (node::LayoutData* boxes = node.layout_data()) boxes->layout_cache.clear();
    node.add_damage(node::damage::all);
    return;
  }
  const document::PendingImage pending{node.ref(), net::ImageKind::element_image()};
  // One fetch serves all elements that wait for the same URL: with three of them, the first starts
  // the fetch and the other two only join its list.
  if (const auto waiting = doc_.pending_images.find(key); waiting != doc_.pending_images.end()) {
    waiting->second.push_back(pending);
    return;
  }
  doc_.pending_images.emplace(key, std::vector{pending});
  auto handler = std::make_unique<net::ImageHandler>(doc_.tx, doc_.shell_provider, doc_.document_id, key,
                                                     net::ImageKind::element_image());
  doc_.net_provider->fetch(doc_.document_id, brastel_traits::net::Request::get(*url), std::move(handler));
}

// A stylesheet linked anywhere below a head element is recorded as a critical request; one linked
// elsewhere is fetched without that.
void DocumentMutator::load_linked_stylesheet(NodeId id) {
  const Node& node = doc_.node(id);
  bool in_head = false;
  for (std::optional<NodeId> up = node.parent; up && !in_head; up = doc_.node(*up).parent) {
    in_head = doc_.node(*up).element_named(atoms::head) != nullptr;
  }
  if (node.element_data() == nullptr) return;
  auto url = doc_.linked_stylesheet_url(node);
  if (!url) return;
  // Built before the handler, which takes the URL over by move.
  brastel_traits::net::Request request = brastel_traits::net::Request::get(*url);
  auto handler = std::make_unique<net::StylesheetHandler>(node.ref(), doc_.tx, doc_.shell_provider, doc_.document_id,
                                                          std::move(*url), doc_.style_lock, doc_.net_provider);
  // The request id has to be read now, since the handler is handed over to the fetch on the next
  // line.
  if (in_head) doc_.pending_critical_requests.insert(handler->request_id());
  doc_.net_provider->fetch(doc_.document_id, std::move(request), std::move(handler));
}

void DocumentMutator::unload_stylesheet(NodeId id) {
  ElementData* element = doc_.node(id).element_data();
  if (element == nullptr) return;
  auto* stylesheet = element->special_as<node::special::Stylesheet>();
  if (stylesheet == nullptr) return;
  // Moved out to keep the sheet alive: the next line clears the element's data, and the style set
  // still needs the sheet to find what to remove.
  const cressa::SharedStylesheet sheet = std::move(stylesheet->sheet);
  element->special_data = node::special::None{};
  {
    const std::shared_lock guard(*doc_.style_lock);
    doc_.style_set.remove_stylesheet(*sheet);
    doc_.style_set.force_stylesheet_origins_dirty(cressa::OriginSet::all());
  }
  std::erase_if(doc_.nodes_to_stylesheet, [id](const auto& entry) { return entry.first == id; });
}

// The src of a canvas is a decimal source number: "12" gives Canvas{12}. A missing or malformed
// one leaves the element's data and the canvas flag untouched.
void DocumentMutator::load_custom_paint_src(NodeId id) {
  ElementData* element = doc_.node(id).element_data();
  if (element == nullptr) return;
  const auto src = element->attr(atoms::src);
  if (!src) return;
  const auto source_id = parse_u64(*src);
  if (!source_id) return;
  recompute_has_canvas_ = true;
  element->special_data = node::special::Canvas{*source_id};
}

// --- Flush ---

void DocumentMutator::flush() {
  // Counting the canvases of the document is put off to here, so that many changed canvases in one
  // batch cost one count.
  if (recompute_has_canvas_) doc_.has_canvas = doc_.compute_has_canvas();
  // Title and style elements count only in the document; one built apart is taken up when it is
  // attached.
  if (title_node_ && doc_.node(*title_node_).is_in_document()) {
    doc_.shell_provider->set_window_title(doc_.node(*title_node_).text_content());
  }
  // The set is emptied before the loop, so an id recorded while a sheet is processed waits for the
  // next flush and does not alter the set being gone through.
  for (const NodeId id : std::exchange(style_nodes_, {})) {
    if (doc_.node(id).is_in_document()) doc_.process_style_element(id);
  }
  // No test for being in the document is needed: ids are recorded here only for nodes inside it,
  // and detach_subtree takes them out again.
  for (const NodeId id : std::exchange(form_nodes_, {})) doc_.reset_form_owner(id);
}

// An unchanged viewport costs nothing. Otherwise the earlier device pixel ratio is passed along,
// as the document itself holds only the new one by now.
ViewportMut::~ViewportMut() {
  if (doc_.viewport == saved_) return;
  doc_.apply_viewport_change(saved_.device_pixel_ratio());
}

}  // namespace brastel_dom::mutator
