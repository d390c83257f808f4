/*
 * Brings the computed styles of a document tree up to date, redoing only the work that hints,
 * dirty flags or a parent's change call for. A loop with its own stack visits elements in document
 * order and runs a hook on them, which normally calls restyle_element(). Parent and child
 * communicate through two fields of the context: the loop fills from_parent before the step and
 * reads for_children after it. Parents must be finished before their children, because a child's
 * cascade reads the parent's stored style. The animation sets are shared and are accessed under
 * their mutex.
 */
#include "cressa/traversal.h"

#include <mutex>
#include <shared_mutex>

#include "cressa/compute_context.h"

namespace cressa {

// The generation is read once; restyle_element() treats match results stamped with a different one
// as stale and matches again.
StyleContext::StyleContext(const StyleSet& styles, ElementTree& tree, double now, DocumentAnimations* animations)
    : styles_(styles), tree_(tree), now_(now), animations_(animations), resolver_(styles, tree, styles.generation()),
      generation_(styles.generation()) {}

namespace {

bool inherited_changed(const ComputedStyle* a, const ComputedStyle& b) {
  if (!a) return true;
  for (Group g : {Group::Font, Group::InheritedText, Group::InheritedBox}) {
    if (!a->group_equal(b, g)) return true;
  }
  const auto& ca = a->custom_properties();
  const auto& cb = b.custom_properties();
  // Equal pointers settle it without comparing contents. If only one side has custom properties,
  // that counts as a change.
  return !(ca == cb || (ca && cb && *ca == *cb));
}

bool generates_box(const ComputedStyle& s) {
  const Value& c = s.get(PropertyId::Content);
  return !is_keyword(c, Keyword::None) && !is_keyword(c, Keyword::Normal) && !s.display().is_none();
}

// Drops the animations and transitions of an element and its pseudo-elements: display: none ends
// them (CSS Animations 1, 3; CSS Transitions 1, 3).
void cancel_animations(DocumentAnimations* animations, NodeId n) {
  if (!animations) return;
  // Erasing needs the exclusive lock, and the mutex is not recursive, so callers must not hold it.
  // The loop relies on keys being ordered by node first, with PseudoElement::None lowest.
  const std::unique_lock lock(animations->mutex);
  auto it = animations->sets.lower_bound(AnimationKey{n, PseudoElement::None});
  while (it != animations->sets.end() && it->first.node == n) it = animations->sets.erase(it);
}

// An explicit stack rather than recursion: document trees can be deeper than the thread's stack.
void clear_subtree(ElementTree& tree, DocumentAnimations* animations, NodeId n) {
  // Only descendants are cleared. n keeps its own style data, so the next pass still has its
  // display: none style to compare with.
  std::vector<NodeId> pending{n};
  while (!pending.empty()) {
    NodeId parent = pending.back();
    pending.pop_back();
    for (std::size_t i = 0, count = tree.child_count(parent); i < count; ++i) {
      NodeId c = tree.child_at(parent, i);
      if (tree.is_element(c)) {
        if (ElementStyleData* d = tree.style_data(c)) d->clear();
        cancel_animations(animations, c);
      }
      tree.set_dirty_descendants(c, false);
      pending.push_back(c);
    }
  }
}

bool reset_groups_changed(const ComputedStyle& a, const ComputedStyle& b) {
  for (std::size_t g = 0; g < static_cast<std::size_t>(Group::Count); ++g) {
    const auto group = static_cast<Group>(g);
    // Inherited groups are left out because inherited_changed() covers them.
    if (!group_inherited(group) && !a.group_equal(b, group)) return true;
  }
  return false;
}

// Marks the children that took a reset property with `inherit` for a recascade when the parent's
// reset properties changed; the groups are compared only when such a child exists.
void recascade_children_inheriting_reset(ElementTree& tree, NodeId n, const ComputedStyle& old_style,
                                         const ComputedStyle& new_style) {
  std::vector<ElementStyleData*> inheriting;
  for (std::size_t i = 0, count = tree.child_count(n); i < count; ++i) {
    const NodeId c = tree.child_at(n, i);
    if (!tree.is_element(c)) continue;
    ElementStyleData* d = tree.style_data(c);
    if (d && d->primary && d->primary->inherits_reset_style()) inheriting.push_back(d);
  }
  if (inheriting.empty() || !reset_groups_changed(old_style, new_style)) return;
  // The hint lands on the child before traverse() examines the children, so it is picked up in the
  // same pass.
  for (ElementStyleData* d : inheriting) d->restyle_hint |= kRecascadeSelf;
}

}  // namespace

void StyleContext::restyle_element(NodeId e) {
  ElementStyleData* data = &tree_.ensure_style_data(e);
  for_children = ChildRestyle{};
  // The hint is cleared up front, so this call uses it up. The local copy is still needed below
  // for what the children must do.
  std::uint16_t hint = data->restyle_hint;
  data->restyle_hint = 0;
  AnimationKey key{e, PseudoElement::None};
  bool animated = false;
  if (animations_) {
    // Only a flag leaves this block. The shared lock has to be gone before the exclusive locks
    // taken further down, or the thread would block itself.
    std::shared_lock lock(animations_->mutex);
    auto it = animations_->sets.find(key);
    animated = it != animations_->sets.end() && !it->second.empty();
  }
  bool stale = !data->matched || data->matched->generation != generation_;
  bool rematch = !data->primary || stale || (hint & (kRestyleSelf | kRestyleSelfIfPseudo)) || from_parent.rematch;
  // Animated elements cascade on every visit, because what their animations contribute depends on
  // the time of the pass.
  bool recascade = rematch || from_parent.recascade || animated ||
                   (hint & (kRecascadeSelf | kRestyleStyleAttribute | kRestyleAnimations | kRestyleTransitions));
  if (!recascade) {
    // Nothing was recomputed, so only the element's own hint can ask something of the children. A
    // rematch requested by the parent cannot get here, since it forces a recascade.
    for_children.rematch = hint & kRestyleDescendants;
    for_children.recascade = hint & kRecascadeDescendants;
    for_children.skip = data->primary && data->primary->display().is_none();
    return;
  }
  ++restyled_;
  if (rematch) data->matched = resolver_.match(e, PseudoElement::None);

  const ComputedStyle* parent = nullptr;
  // Holds the parent's style alive while the raw pointer is in use.
  StylePtr parent_holder;
  if (auto p = tree_.parent_node(e)) {
    if (const ElementStyleData* pd = tree_.style_data(*p)) parent_holder = pd->primary;
    parent = parent_holder.get();
  }
  bool is_root = tree_.is_root(e);
  if (is_root) {
    // A rem in the root's own font size needs a base before that size is known. With 16, a root
    // size of 2rem gives 32, which then becomes the base for the elements below.
    resolver_.set_root_font_size(16);
  } else if (!root_font_size_known_) {
    // rem refers to the root element's font size.
    NodeId top = e;
    // Reached when the pass starts below the root: climbs to the topmost element and takes its
    // stored font size. This is done once per pass.
    while (auto p = tree_.parent_node(top)) {
      if (!tree_.is_element(*p)) break;
      top = *p;
    }
    if (const ElementStyleData* rd = tree_.style_data(top); rd && rd->primary) {
      resolver_.set_root_font_size(rd->primary->font_size());
    }
    root_font_size_known_ = true;
  }
  // Kept past the replacement of data->primary, as transitions, damage and the decisions about
  // children all compare against it.
  StylePtr old = data->primary;
  StylePtr style = animated ? resolver_.cascade(e, PseudoElement::None, *data->matched, parent, is_root)
                            : resolver_.cascade_shared(e, *data->matched, parent_holder, is_root);
  if (is_root) {
    resolver_.set_root_font_size(style->font_size());
    root_font_size_known_ = true;
    root_font_size_changed_ = old && old->font_size() != style->font_size();
  }

  // Animations and transitions: keep the set up to date and apply what it contributes.
  bool wants_animations = !list_items(style->get(PropertyId::AnimationName)).empty() &&
                          !(list_items(style->get(PropertyId::AnimationName)).size() == 1 &&
                            is_keyword(list_items(style->get(PropertyId::AnimationName))[0], Keyword::None));
  // An element that was display: none had no style to transition from.
  bool wants_transitions = old != nullptr && !old->display().is_none();
  if (style->display().is_none()) {
    cancel_animations(animations_, e);
    // With all three flags off, the block below is skipped and cannot create a new set for the
    // entry just removed.
    animated = wants_animations = wants_transitions = false;
  }
  if (animations_ && (animated || wants_animations || wants_transitions)) {
    std::unique_lock lock(animations_->mutex);
    // Creates an empty set if there is none, and it is erased again below if the update leaves it
    // empty. The lock is held throughout because set refers into the shared map.
    ElementAnimationSet& set = animations_->sets[key];
    ComputeContext cx;
    cx.font_size = style->font_size();
    cx.viewport_width = styles_.device().viewport_width;
    cx.viewport_height = styles_.device().viewport_height;
    AnimatedValues values =
        update_animations(set, wants_transitions ? old.get() : nullptr, *style, styles_.cascade_data(), now_, cx);
    bool empty = set.empty();
    if (empty) animations_->sets.erase(key);
    lock.unlock();
    if (!values.animations.empty() || !values.transitions.empty()) {
      // The first cascade supplied the style that update_animations() works from. This second one,
      // over the same matched rules, adds the animated values.
      style = resolver_.cascade(e, PseudoElement::None, *data->matched, parent, is_root, &values);
    }
  }

  // Eager pseudo-elements.
  const CascadeData& cd = styles_.cascade_data();
  bool pseudo_changed = false;
  constexpr PseudoElement kEager[] = {PseudoElement::Before, PseudoElement::After, PseudoElement::Placeholder};
  for (int i = 0; i < 3; ++i) {
    StylePtr ps;
    if (!style->display().is_none() && cd.has_pseudo_rules(kEager[i])) {
      auto m = resolver_.match(e, kEager[i]);
      if (!m->blocks.empty()) {
        // Uses the element's final style as parent, which is why this runs after the animation
        // step: pseudo-elements inherit the animated values.
        ps = resolver_.cascade(e, kEager[i], *m, style.get(), false);
        if (kEager[i] != PseudoElement::Placeholder && !generates_box(*ps)) ps.reset();
      }
    }
    // Set when a pseudo-element appears or disappears, which calls for full damage below.
    if ((ps == nullptr) != (data->pseudos[i] == nullptr)) pseudo_changed = true;
    data->pseudos[i] = std::move(ps);
  }

  if (old) {
    // Damage is added to what is already recorded, so damage from an earlier pass is kept.
    data->damage |= tree_.compute_layout_damage(*old, *style);
    if (pseudo_changed) data->damage |= kDamageAll;
  } else {
    data->damage = kDamageAll;
  }
  // A rematch is handed on to the whole subtree, but a recascade is decided afresh here, so it
  // stops where the inherited values come out unchanged. The root font size flag overrides that,
  // since a rem may be used further down.
  for_children.rematch = (hint & kRestyleDescendants) || from_parent.rematch;
  for_children.recascade =
      inherited_changed(old.get(), *style) || (hint & kRecascadeDescendants) || root_font_size_changed_;
  if (old) {
    // Children depend on more than the inherited groups: blockification looks at the parent's
    // display, and `inherit` may name any property.
    if (!(old->display() == style->display())) {
      for_children.recascade = true;
    } else {
      recascade_children_inheriting_reset(tree_, e, *old, *style);
    }
  }
  data->primary = std::move(style);
  if (data->primary->display().is_none()) {
    for_children.skip = true;
    clear_subtree(tree_, animations_, e);
  }
}

bool needs_traversal(const ElementTree& tree, NodeId root) {
  const ElementStyleData* d = tree.style_data(root);
  return !d || !d->primary || d->restyle_hint != 0 || tree.dirty_descendants(root);
}

void traverse(StyleContext& cx, TraversalHook& hook, NodeId root) {
  ElementTree& tree = cx.tree();
  struct Item {
    NodeId node;
    ChildRestyle from_parent;
  };
  std::vector<Item> stack{{root, ChildRestyle{}}};
  while (!stack.empty()) {
    Item item = stack.back();
    stack.pop_back();
    // Both fields are set for every step. Without the reset, a hook that does not call
    // restyle_element() would pass on the previous element's requests.
    cx.from_parent = item.from_parent;
    cx.for_children = ChildRestyle{};
    bool element = tree.is_element(item.node);
    // Read before the hook runs, because the default hook clears this flag.
    bool dirty_below = tree.dirty_descendants(item.node);
    hook.process_preorder(cx, item.node);
    // The hook has run, but the walk does not go below a node that is not an element.
    if (!element) continue;
    ChildRestyle down = cx.for_children;
    if (down.skip) continue;
    // Pushed last to first so that the first child is popped first, which gives document order.
    for (std::size_t i = tree.child_count(item.node); i-- > 0;) {
      NodeId c = tree.child_at(item.node, i);
      if (!tree.is_element(c)) {
        continue;
      }
      const ElementStyleData* d = tree.style_data(c);
      bool needed = down.rematch || down.recascade || !d || !d->primary || d->restyle_hint || tree.dirty_descendants(c) ||
                    (dirty_below && !d->primary);
      if (needed) stack.push_back({c, down});
    }
  }
}

void DefaultTraversalHook::process_preorder(StyleContext& context, NodeId node) {
  ElementTree& tree = context.tree();
  if (!tree.is_element(node)) return;
  context.restyle_element(node);
  // Safe to clear before the children are visited, since traverse() looks at the flags and hints
  // of the children themselves.
  tree.set_dirty_descendants(node, false);
}

}  // namespace cressa
