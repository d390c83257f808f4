/*
 * Turns the rules that match an element into its computed style. Matching gathers candidate rules
 * from the indexed rule lists and sorts them into ascending cascade order; the cascade then walks
 * them backwards, so the first declaration offered for a property wins. Custom properties are
 * resolved before the rest because var() needs them, then font properties, then the longhands
 * whose units depend on the font, and last come animated values and adjustments between
 * properties. Styles of elements with no hints or style attribute are cached by parent, root flag
 * and matched blocks.
 */
#include "cressa/cascade.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>

#include "cressa/compute.h"
#include "cressa/custom_properties.h"
#include "cressa/declaration.h"
#include "cressa/parser.h"
#include "cressa/property_parse.h"
#include "cressa/selector.h"
#include "cressa/values/display.h"

namespace cressa {

std::shared_ptr<const MatchedRules> StyleResolver::match(NodeId e, PseudoElement pseudo) const {
  auto out = std::make_shared<MatchedRules>();
  // Records which generation of the resolver the result was matched against.
  out->generation = generation_;
  const CascadeData& data = styles_.cascade_data();
  auto consider = [&](const std::vector<RuleEntry>* rules) {
    if (!rules) return;
    for (const RuleEntry& r : *rules) {
      // The pseudo-element test is a plain comparison, so it runs before the full selector match.
      // A rule for another pseudo-element, or for the element itself when one is asked for, is
      // dropped here.
      if (r.selector->pseudo != pseudo) continue;
      if (matches(*r.selector, tree_, e)) out->blocks.push_back({r.block, r.origin, r.specificity, r.order});
    }
  };
  // Each lookup only narrows the candidates by one feature of the element; consider still runs the
  // whole selector against it. A null list means no rule is indexed under that key.
  if (auto id = tree_.id(e)) consider(data.id_rules(*id));
  tree_.each_class(e, [&](const Atom& c) { consider(data.class_rules(c)); });
  consider(data.type_rules(tree_.local_name(e)));
  // Walking the attribute names is skipped when no rule is indexed by attribute.
  if (data.has_attribute_rules()) tree_.each_attr_name(e, [&](const Atom& a) { consider(data.attribute_rules(a)); });
  consider(&data.universal_rules());
  // Ascending cascade order: origin, then specificity, then source order.
  std::sort(out->blocks.begin(), out->blocks.end(), [](const MatchedBlock& a, const MatchedBlock& b) {
    // Equal origins fall through to specificity and equal specificities to order, so both copies
    // of a rule found twice compare equal and end up next to each other, which the std::unique
    // step relies on.
    if (a.origin != b.origin) return a.origin < b.origin;
    if (a.specificity != b.specificity) return a.specificity < b.specificity;
    return a.order < b.order;
  });
  // A class listed twice on an element finds its rules twice.
  out->blocks.erase(std::unique(out->blocks.begin(), out->blocks.end(),
                                [](const MatchedBlock& a, const MatchedBlock& b) { return a.order == b.order && a.block == b.block; }),
                    out->blocks.end());
  return out;
}

namespace {

// Collects winners on a first-come basis: a later offer for a longhand already taken is refused,
// so callers must visit blocks from highest precedence to lowest. It stores pointers only, so the
// visited blocks must outlive it.
struct Winners {
  std::array<const PropertyDeclaration*, kLonghandCount> longhands{};
  std::array<bool, kLonghandCount> important{};
  // `revert` in the author origin rolls the property back to the user-agent origin's cascade
  // (CSS Cascade 4, 7.3.4): the rest of the author origin is passed over for it.
  std::array<bool, kLonghandCount> author_reverted{};
  // Kept apart from the longhands because custom names are open-ended and have no index.
  std::vector<const PropertyDeclaration*> custom;  // first one per name wins
  std::size_t count = 0;

  void offer(const PropertyDeclaration& d, bool author) {
    if (d.is_custom()) {
      for (const auto* c : custom) {
        if (c->custom_name == d.custom_name) return;
      }
      custom.push_back(&d);
      return;
    }
    auto i = index_of(d.id);
    // Once the author origin has reverted a longhand, its remaining author declarations are
    // refused while user-agent ones still get in. With an author `display: revert` above an author
    // `display: flex` and a user-agent `display: block`, the first sets the flag, flex is refused
    // and block wins.
    if (longhands[i] || (author && author_reverted[i])) return;
    if (author && d.kind == PropertyDeclaration::Kind::Revert) {
      author_reverted[i] = true;
      return;
    }
    longhands[i] = &d;
    // Remembered so that animation values can be kept from overriding an important declaration.
    important[i] = d.important;
    ++count;
  }
  // Visits a block's declarations of one importance, latest first.
  void visit(const DeclarationBlock& b, bool imp, bool author = false) {
    const auto& decls = b.declarations();
    // Reverse order makes the later declaration win: in `color: red; color: blue`, blue is offered
    // first and red is then refused.
    for (auto it = decls.rbegin(); it != decls.rend(); ++it) {
      if (it->important == imp) offer(*it, author);
    }
  }
};

// Names of the custom properties a value refers to.
void referenced_names(std::string_view css, std::vector<Atom>& out) {
  if (!has_var_reference(css)) return;
  auto tokens = tokenize(css);
  // The scan is flat and ignores nesting, so references inside fallbacks are found too: `var(--a,
  // var(--b))` yields both --a and --b. A name used twice is listed twice.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (!tokens[i].is_function("var")) continue;
    std::size_t k = i + 1;
    while (k < tokens.size() && tokens[k].type == TokenType::Whitespace) ++k;
    if (k < tokens.size() && tokens[k].type == TokenType::Ident) out.emplace_back(tokens[k].value);
  }
}

// Computes the custom properties of an element: inherited ones plus its own winners, with var()
// substituted; references in a cycle make every property of the cycle invalid.
std::shared_ptr<const CustomProperties> resolve_custom(const Winners& w, const ComputedStyle* parent) {
  auto inherited = parent ? parent->custom_properties() : ComputedStyle::initial()->custom_properties();
  // Without custom declarations of its own, the element shares the inherited map instead of
  // copying it.
  if (w.custom.empty()) return inherited;
  // Starting from a copy lets a reference to a name the element does not declare find the
  // inherited value.
  auto out = std::make_shared<CustomProperties>(*inherited);
  enum class State : std::uint8_t { Pending, Resolving, Done };
  std::unordered_map<Atom, std::pair<const PropertyDeclaration*, State>> own;
  for (const auto* d : w.custom) own[d->custom_name] = {d, State::Pending};
  std::vector<Atom> stack;
  std::vector<Atom> cyclic;
  // Depth-first: references are resolved before the property that uses them, so substitution reads
  // finished values from `out`. Pending means not visited, Resolving means on the stack, and Done
  // stops a second visit.
  std::function<void(const Atom&)> resolve = [&](const Atom& name) {
    // The iterator stays valid across the recursive calls because nothing is inserted into `own`
    // once resolving starts.
    auto it = own.find(name);
    if (it == own.end() || it->second.second == State::Done) return;
    if (it->second.second == State::Resolving) {
      // Every property from `name` to the top of the stack is in the cycle.
      auto from = std::find(stack.begin(), stack.end(), name);
      // For `--a: var(--b); --b: var(--a)`, resolving --a pushes --a and then --b, whose reference
      // finds --a still Resolving; the range from --a to the top marks both. A --c that merely
      // refers to --a is below that range and is not marked.
      cyclic.insert(cyclic.end(), from, stack.end());
      return;
    }
    it->second.second = State::Resolving;
    stack.push_back(name);
    const PropertyDeclaration* d = it->second.first;
    switch (d->kind) {
      case PropertyDeclaration::Kind::Unparsed: {
        std::vector<Atom> refs;
        referenced_names(d->unparsed->css, refs);
        for (const Atom& r : refs) resolve(r);
        // Tested only after the references are resolved, since a cycle through this name is
        // discovered during those calls.
        bool in_cycle = std::find(cyclic.begin(), cyclic.end(), name) != cyclic.end();
        std::optional<std::string> value;
        if (!in_cycle) value = refs.empty() ? std::optional<std::string>(d->unparsed->css) : substitute_var(d->unparsed->css, *out);
        // A cyclic property or a failed substitution has no value, and the erase also removes the
        // inherited one that came with the copy.
        if (value) out->set(name, std::move(*value));
        else out->erase(name);
        break;
      }
      case PropertyDeclaration::Kind::Initial: out->erase(name); break;
      // Custom properties inherit by default, so unset has the same result as inherit; revert is
      // treated the same way here.
      case PropertyDeclaration::Kind::Inherit:
      case PropertyDeclaration::Kind::Unset:
      case PropertyDeclaration::Kind::Revert:
      case PropertyDeclaration::Kind::Value: {
        const std::string* p = inherited->find(name);
        if (p) out->set(name, *p);
        else out->erase(name);
        break;
      }
    }
    stack.pop_back();
    it->second.second = State::Done;
  };
  for (const auto* d : w.custom) resolve(d->custom_name);
  return out;
}

// Applies one winning declaration to the builder.
void apply(PropertyId id, const PropertyDeclaration& d, const ComputedStyle* parent, StyleBuilder& b,
           const ComputeContext& cx, const CustomProperties& custom) {
  const PropertyInfo& info = property_info(id);
  auto inherit_value = [&]() {
    // Reached only when a property that does not inherit by default takes its parent's value
    // explicitly.
    if (!info.inherited) b.mark_inherits_reset();
    // With no parent, inheriting falls back to the initial value.
    b.set(id, parent ? parent->get(id) : initial_value(id));
  };
  switch (d.kind) {
    case PropertyDeclaration::Kind::Inherit: inherit_value(); return;
    case PropertyDeclaration::Kind::Initial: b.set(id, initial_value(id)); return;
    // A revert that gets this far was visited without the author flag, because offer consumes the
    // author ones; no lower origin is left, so it acts as unset.
    case PropertyDeclaration::Kind::Unset:
    case PropertyDeclaration::Kind::Revert:
      if (info.inherited) inherit_value();
      else b.set(id, initial_value(id));
      return;
    case PropertyDeclaration::Kind::Value: b.set(id, compute_value(id, d.value, cx, parent)); return;
    case PropertyDeclaration::Kind::Unparsed: {
      auto v = specified_from_declaration(d, custom);
      if (!v) {
        // Invalid at computed-value time: the property behaves as unset (CSS Variables 1, 3.1).
        if (info.inherited) inherit_value();
        else b.set(id, initial_value(id));
        return;
      }
      b.set(id, compute_value(id, *v, cx, parent));
      return;
    }
  }
}

// The order matters: the family is set before the size, whose computation in the cascade reads the
// builder's font. Color is included so that it is already in the builder when the remaining
// properties are computed.
PropertyId kEarly[] = {PropertyId::FontFamily, PropertyId::FontSize, PropertyId::FontWeight,
                       PropertyId::FontStyle, PropertyId::FontStretch, PropertyId::FontVariationSettings,
                       PropertyId::Color};

bool is_early(PropertyId id) {
  return std::find(std::begin(kEarly), std::end(kEarly), id) != std::end(kEarly);
}

const LengthPercentage& lp_of(const Value& v) { return std::get<LengthPercentage>(v); }

// Paired by index with kLineStyles, so an entry added or moved in one array needs the same change
// in the other.
constexpr PropertyId kLineWidths[] = {PropertyId::BorderTopWidth, PropertyId::BorderRightWidth,
                                        PropertyId::BorderBottomWidth, PropertyId::BorderLeftWidth,
                                        PropertyId::OutlineWidth};
constexpr PropertyId kLineStyles[] = {PropertyId::BorderTopStyle, PropertyId::BorderRightStyle,
                                        PropertyId::BorderBottomStyle, PropertyId::BorderLeftStyle,
                                        PropertyId::OutlineStyle};

// The initial style holds 0 for border and outline widths, as their style is none there; a box
// that gives a side a style but no width gets the initial width, medium.
void give_undeclared_border_widths_medium(StyleBuilder& b, const Winners& w) {
  for (std::size_t i = 0; i < std::size(kLineWidths); ++i) {
    // Any declared width is left alone, even a declared 0. With only `border-top-style: solid`,
    // the top width still holds 0 here and becomes medium.
    if (w.longhands[index_of(kLineWidths[i])]) continue;
    const Keyword style = as_keyword(b.get(kLineStyles[i]));
    if (style != Keyword::None && style != Keyword::Hidden) b.set(kLineWidths[i], initial_value(kLineWidths[i]));
  }
}

// A border width is snapped to whole device pixels, rounding down, but to at least one device
// pixel when it is above 0 (CSS Values 4, "snap as a border width").
float snap_border_width(float px, float device_pixel_ratio) {
  // Written as a negated comparison so that NaN also gives 0.
  if (!(px > 0.0f)) return 0.0f;
  const float ratio = device_pixel_ratio > 0.0f ? device_pixel_ratio : 1.0f;
  const float device = px * ratio;
  // At a ratio of 2, 0.3px is 0.6 device pixels, which is raised to one device pixel, or 0.5px.
  if (device < 1.0f) return 1.0f / ratio;
  // The small addition keeps a product that float rounding left just under a whole number from
  // losing a pixel: 2.9995 counts as 3. At a ratio of 2, 1.3px is 2.6 device pixels, rounds down
  // to 2 and gives 1px.
  return std::floor(device + 1e-3f) / ratio;
}

// Adjustments between properties of one element (CSS 2.1 9.7, CSS Backgrounds 3 for border
// widths, CSS Overflow 3 for overflow pairs, CSS Display 3 for blockification).
void fix_up(StyleBuilder& b, const ComputedStyle* parent, bool is_root, PseudoElement pseudo, float device_pixel_ratio) {
  Keyword pos = as_keyword(b.get(PropertyId::Position));
  bool out_of_flow = pos == Keyword::Absolute || pos == Keyword::Fixed;
  // An absolutely positioned or fixed box cannot float, so its float value is dropped.
  if (out_of_flow && !is_keyword(b.get(PropertyId::Float), Keyword::None)) b.set(PropertyId::Float, Keyword::None);
  Display d = std::get<Display>(b.get(PropertyId::Display));
  bool parent_is_flex_or_grid = false;
  if (parent && pseudo != PseudoElement::AnonymousBlock) {
    Display pd = parent->display();
    parent_is_flex_or_grid = pd.inside == DisplayInside::Flex || pd.inside == DisplayInside::Grid;
  }
  // Display none is left alone, since it generates no box to blockify. A contents child of a flex
  // or grid parent is also not blockified on that account.
  if (!d.is_none() && (out_of_flow || !is_keyword(b.get(PropertyId::Float), Keyword::None) || is_root ||
                       (parent_is_flex_or_grid && !d.is_contents()))) {
    Display blk = blockify(d);
    // On the root, contents becomes an ordinary block whatever blockify returned.
    if (is_root && d.is_contents()) blk = Display{DisplayOutside::Block, DisplayInside::Flow, false};
    if (!(blk == d)) b.set(PropertyId::Display, blk);
  }
  for (std::size_t i = 0; i < std::size(kLineWidths); ++i) {
    const Keyword st = as_keyword(b.get(kLineStyles[i]));
    // outline-style has no hidden value.
    const bool hidden = st == Keyword::None || (st == Keyword::Hidden && kLineWidths[i] != PropertyId::OutlineWidth);
    const float width = lp_of(b.get(kLineWidths[i])).length;
    // A side without a visible style has a used width of 0 even if a width was declared, which is
    // why the widths for undeclared sides must be filled in before this runs.
    const float used = hidden ? 0.0f : snap_border_width(width, device_pixel_ratio);
    if (used != width) b.set(kLineWidths[i], LengthPercentage::px(used));
  }
  Keyword ox = as_keyword(b.get(PropertyId::OverflowX)), oy = as_keyword(b.get(PropertyId::OverflowY));
  auto scrolls = [](Keyword k) { return k == Keyword::Hidden || k == Keyword::Scroll || k == Keyword::Auto; };
  auto adjust = [](Keyword k) { return k == Keyword::Visible ? Keyword::Auto : k == Keyword::Clip ? Keyword::Hidden : k; };
  // Only a mix of scrolling and non-scrolling axes is adjusted. `visible` with `scroll` becomes
  // `auto` with `scroll`, and `clip` with `auto` becomes `hidden` with `auto`; `visible` with
  // `clip` stays as it is.
  if (scrolls(ox) != scrolls(oy)) {
    b.set(PropertyId::OverflowX, adjust(ox));
    b.set(PropertyId::OverflowY, adjust(oy));
  }
}

}  // namespace

std::optional<Value> specified_from_declaration(const PropertyDeclaration& d, const CustomProperties& custom) {
  if (d.kind == PropertyDeclaration::Kind::Value) return d.value;
  // The inherit, initial, unset and revert kinds have no specified value of their own, so they
  // yield none.
  if (d.kind != PropertyDeclaration::Kind::Unparsed || !d.unparsed) return std::nullopt;
  auto text = substitute_var(d.unparsed->css, custom);
  if (!text) return std::nullopt;
  auto tokens = tokenize(*text);
  TokenStream s(tokens);
  if (is_longhand(d.unparsed->property)) return parse_longhand(d.id, s);
  LonghandValues values;
  // A declaration can hold the text of a whole shorthand while standing for one longhand. The
  // substituted text is parsed as that shorthand and only the value for d.id is taken; a parse
  // failure yields none.
  if (!parse_shorthand(d.unparsed->property, s, values)) return std::nullopt;
  for (auto& [id, v] : values) {
    if (id == d.id) return std::move(v);
  }
  return std::nullopt;
}

std::size_t StyleResolver::SharingHash::operator()(const SharingKey& k) const {
  std::size_t h = std::hash<const void*>()(k.parent) ^ (k.is_root ? 0x9e3779b9 : 0);
  // Blocks are hashed by address and in sequence, so the same blocks in another order normally
  // hash differently, as their order decides the winners.
  for (const auto* b : k.blocks) h = h * 1099511628211ull ^ std::hash<const void*>()(b);
  return h;
}

StylePtr StyleResolver::cascade_shared(NodeId e, const MatchedRules& rules, const StylePtr& parent, bool is_root) {
  std::vector<DeclarationBlock> hints;
  tree_.synthesize_presentational_hints(e, hints);
  // The key covers neither hints nor the style attribute, so such elements bypass the cache;
  // sharing them would give one element's own declarations to another.
  if (!hints.empty() || tree_.style_attribute(e)) return cascade(e, PseudoElement::None, rules, parent.get(), is_root);
  SharingKey key{parent.get(), is_root, {}};
  key.blocks.reserve(rules.blocks.size());
  for (const auto& b : rules.blocks) key.blocks.push_back(b.block);
  auto it = sharing_.find(key);
  if (it != sharing_.end()) return it->second.style;
  StylePtr style = cascade(e, PseudoElement::None, rules, parent.get(), is_root);
  // The cache is emptied as a whole rather than entry by entry once it has grown past 4096 styles.
  if (sharing_.size() > 4096) sharing_.clear();
  // The parent is stored beside the style because the key holds only its raw address; while the
  // entry keeps it alive, a new style cannot appear at that address and match by mistake.
  sharing_.emplace(std::move(key), SharedEntry{style, parent});
  return style;
}

StylePtr StyleResolver::cascade(NodeId e, PseudoElement pseudo, const MatchedRules& rules, const ComputedStyle* parent,
                                bool is_root, const AnimatedValues* animated) const {
  Winners w;
  std::vector<DeclarationBlock> hints;
  const DeclarationBlock* style_attr = nullptr;
  // Hints and the style attribute belong to the element itself, so its pseudo-elements do not
  // receive them.
  if (pseudo == PseudoElement::None) {
    tree_.synthesize_presentational_hints(e, hints);
    style_attr = tree_.style_attribute(e);
  }
  const auto& blocks = rules.blocks;
  // Transitions are above every declaration; each one is applied last below.
  // Important declarations: user-agent important wins over author important, which wins over
  // every normal declaration (CSS Cascade 5, 6.2); the style attribute is the most specific
  // author declaration.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    if (it->origin == Origin::UserAgent) w.visit(*it->block, true);
  }
  if (style_attr) w.visit(*style_attr, true, true);
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    if (it->origin == Origin::Author) w.visit(*it->block, true, true);
  }
  if (style_attr) w.visit(*style_attr, false, true);
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    if (it->origin == Origin::Author) w.visit(*it->block, false, true);
  }
  // Hints rank below author rules and above normal user-agent ones. They are visited as author
  // declarations, so an author revert passes over them too.
  for (auto it = hints.rbegin(); it != hints.rend(); ++it) w.visit(*it, false, true);
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
    if (it->origin == Origin::UserAgent) w.visit(*it->block, false);
  }

  StyleBuilder b(parent, pseudo);
  auto custom = resolve_custom(w, parent);
  b.set_custom_properties(custom);

  ComputeContext cx;
  cx.root_font_size = root_font_size_;
  cx.viewport_width = styles_.device().viewport_width;
  cx.viewport_height = styles_.device().viewport_height;
  cx.metrics_provider = styles_.device().font_metrics.get();
  // While the font properties are computed, the font size in the context is the parent's:
  // `font-size: 2em` under a 20px parent gives 40px.
  cx.font_size = parent ? parent->font_size() : styles_.device().default_font_size;
  cx.font_style = parent;
  // Font properties first: every font-relative unit of the other properties depends on them.
  for (PropertyId id : kEarly) {
    if (const auto* d = w.longhands[index_of(id)]) {
      // font-size keywords scale from the default of the element's own family.
      if (id == PropertyId::FontSize) cx.font_style = &b.peek();
      apply(id, *d, parent, b, cx, *custom);
    }
  }
  // From here em units use the element's own size, so `1em` in the example above is 40px. The
  // metrics cached for the earlier font are cleared for the same reason.
  cx.font_size = b.peek().font_size();
  cx.font_style = &b.peek();
  cx.metrics.reset();
  // On the root, rem units in the remaining properties refer to the size just computed.
  if (is_root) cx.root_font_size = cx.font_size;
  for (std::size_t i = 0; i < kLonghandCount && w.count; ++i) {
    const PropertyDeclaration* d = w.longhands[i];
    if (!d) continue;
    auto id = static_cast<PropertyId>(i);
    if (is_early(id)) continue;
    apply(id, *d, parent, b, cx, *custom);
  }
  give_undeclared_border_widths_medium(b, w);
  if (animated) {
    for (const auto& [id, v] : animated->animations) {
      // Animations override normal declarations but not important ones, while the transitions
      // below override both.
      if (!w.important[index_of(id)]) b.set(id, v);
    }
    for (const auto& [id, v] : animated->transitions) b.set(id, v);
  }
  // Runs after the animated values are in, so they go through the same snapping and adjustments as
  // declared ones.
  fix_up(b, parent, is_root, pseudo, styles_.device().device_pixel_ratio);
  return b.build();
}

}  // namespace cressa

namespace cressa {

// Computes a style from a single block without selectors, origins or a device. The important pass
// comes first because the first offer wins, and revert acts as unset since nothing is visited as
// author.
StylePtr style_from_declarations(const DeclarationBlock& block, const ComputedStyle* parent) {
  Winners w;
  w.visit(block, true);
  w.visit(block, false);
  StyleBuilder b(parent, PseudoElement::None);
  auto custom = resolve_custom(w, parent);
  b.set_custom_properties(custom);
  ComputeContext cx;
  // Without a parent, font-relative sizes start from 16px.
  cx.font_size = parent ? parent->font_size() : 16;
  cx.font_style = parent;
  for (PropertyId id : kEarly) {
    if (const auto* d = w.longhands[index_of(id)]) apply(id, *d, parent, b, cx, *custom);
  }
  // As in the full cascade, the context moves to the element's own font before the other longhands
  // are computed.
  cx.font_size = b.peek().font_size();
  cx.font_style = &b.peek();
  for (std::size_t i = 0; i < kLonghandCount; ++i) {
    const PropertyDeclaration* d = w.longhands[i];
    if (d && !is_early(static_cast<PropertyId>(i))) apply(static_cast<PropertyId>(i), *d, parent, b, cx, *custom);
  }
  give_undeclared_border_widths_medium(b, w);
  // A ratio of 1 snaps borders to whole CSS pixels, so 2.5px becomes 2px.
  fix_up(b, parent, false, PseudoElement::None, 1.0f);
  return b.build();
}

}  // namespace cressa
