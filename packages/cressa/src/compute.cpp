/*
 * Turns one specified value into its computed form, choosing the treatment by the property's
 * grammar. Font size, font weight, colour and line height have rules of their own, some of them
 * leaning on the parent style. Most other values go to a recursive walk that rewrites the lengths
 * inside lists, shadows, gradients, transforms and grid tracks. That walk first asks whether there
 * is anything to rewrite, so a value without such lengths comes back as it was. Lengths are
 * measured against the font size in the context, so an element's font-size has to be computed and
 * stored there before its other properties.
 */
#include "cressa/compute.h"

#include <algorithm>

#include "cressa/values/font.h"
#include "cressa/values/grid.h"
#include "cressa/values/image.h"
#include "cressa/values/shadow.h"
#include "cressa/values/text.h"
#include "cressa/values/transform.h"

namespace cressa {
namespace {

Value compute_lengths(const Value& v, const ComputeContext& cx);

std::vector<Value> compute_items(const std::vector<Value>& items, const ComputeContext& cx) {
  std::vector<Value> out;
  out.reserve(items.size());
  for (const auto& i : items) out.push_back(compute_lengths(i, cx));
  return out;
}

bool lp_needs_compute(const LengthPercentage& lp) {
  return lp.kind == LengthPercentage::Kind::Calc ? lp.calc != nullptr || lp.unit != LengthUnit::Px
                                                 : lp.unit != LengthUnit::Px;
}

// Whether a value holds a length that computing changes (a unit other than px, or calc()).
bool needs_compute(const Value& v) {
  // The second test makes every Calc count, even one with no tree and a px unit, which
  // lp_needs_compute alone would let pass.
  if (const auto* lp = std::get_if<LengthPercentage>(&v)) return lp_needs_compute(*lp) || lp->kind == LengthPercentage::Kind::Calc;
  if (const auto* l = std::get_if<Ptr<ValueList>>(&v)) {
    // One item that needs computing is enough: compute_lengths then rebuilds the whole list. An
    // empty list needs nothing.
    for (const auto& i : (*l)->items) {
      if (needs_compute(i)) return true;
    }
    return false;
  }
  if (const auto* sh = std::get_if<Ptr<Shadow>>(&v)) {
    return lp_needs_compute((*sh)->x) || lp_needs_compute((*sh)->y) || lp_needs_compute((*sh)->blur) ||
           lp_needs_compute((*sh)->spread);
  }
  // These types are reported without looking inside. compute_lengths makes the finer check itself
  // and still returns non-gradient images and transform functions without lengths unchanged.
  if (std::holds_alternative<Ptr<Image>>(v) || std::holds_alternative<Ptr<TransformFunction>>(v) ||
      std::holds_alternative<Ptr<TrackList>>(v) || std::holds_alternative<Ptr<TrackSize>>(v) ||
      std::holds_alternative<Ptr<TextIndent>>(v)) {
    return true;
  }
  return false;
}

// Computes every length inside a value, whatever its structure.
Value compute_lengths(const Value& v, const ComputeContext& cx) {
  // Besides saving work, this early return keeps a list or shadow of plain px values as the same
  // object instead of allocating an equal one.
  if (!needs_compute(v)) return v;
  if (const auto* lp = std::get_if<LengthPercentage>(&v)) return compute_length_percentage(*lp, cx);
  if (const auto* l = std::get_if<Ptr<ValueList>>(&v)) {
    return make_list(compute_items((*l)->items, cx));
  }
  if (const auto* img = std::get_if<Ptr<Image>>(&v)) {
    if ((*img)->kind != Image::Kind::Gradient) return v;
    return std::make_shared<const Image>(compute_image(**img, cx));
  }
  if (const auto* sh = std::get_if<Ptr<Shadow>>(&v)) return std::make_shared<const Shadow>(compute_shadow(**sh, cx));
  if (const auto* t = std::get_if<Ptr<TransformFunction>>(&v)) {
    if ((*t)->lengths.empty()) return v;
    return std::make_shared<const TransformFunction>(compute_transform_function(**t, cx));
  }
  if (const auto* tl = std::get_if<Ptr<TrackList>>(&v)) return std::make_shared<const TrackList>(compute_track_list(**tl, cx));
  if (const auto* ts = std::get_if<Ptr<TrackSize>>(&v)) return std::make_shared<const TrackSize>(compute_track_size(**ts, cx));
  if (const auto* ti = std::get_if<Ptr<TextIndent>>(&v)) {
    // The shared object is const, so a copy is changed: only its length is replaced and its other
    // fields carry over.
    TextIndent out = **ti;
    out.length = compute_length_percentage(out.length, cx);
    return std::make_shared<const TextIndent>(out);
  }
  return v;
}

float parent_font_size(const ComputedStyle* parent) { return parent ? parent->font_size() : 16.0f; }

// Starts from the parent's size, 16 without a parent, and keeps it when the value is neither a
// length nor a keyword handled here. With a 20px parent, larger gives 24px and smaller about
// 16.7px.
Value compute_font_size(const Value& v, const ComputeContext& cx, const ComputedStyle* parent) {
  float base = parent_font_size(parent);
  float px = base;
  if (const Keyword* k = std::get_if<Keyword>(&v)) {
    // Keywords scale from the default size of the family (13px for monospace).
    float medium = 16;
    // Only the first family counts, and only if it is generic: a list of a named font followed by
    // monospace keeps a medium of 16. Without a font style the medium is 16 too.
    const std::vector<FontFamily>* families = cx.font_style ? &cx.font_style->font_families() : nullptr;
    if (families && !families->empty() && (*families)[0].generic) {
      // CSS Fonts 4, 2.5: 13px for monospace, 16px otherwise, unless the fonts say otherwise.
      GenericFamily generic = (*families)[0].generic_family;
      medium = cx.metrics_provider ? cx.metrics_provider->base_size_for_generic(generic)
                                   : (generic == GenericFamily::Monospace ? 13.0f : 16.0f);
    }
    if (auto a = absolute_size_px(*k, medium)) px = *a;
    else if (*k == Keyword::Larger) px = base * 1.2f;
    else if (*k == Keyword::Smaller) px = base / 1.2f;
  } else if (const auto* lp = std::get_if<LengthPercentage>(&v)) {
    // em and % refer to the parent's font size here (CSS Fonts 4, 2.5).
    ComputeContext pcx = cx;
    // The context is const and may carry another size, so a copy gets the parent's. With a 20px
    // parent, 2em becomes 40px here, while 150% is resolved against base below and gives 30px.
    pcx.font_size = base;
    LengthPercentage c = compute_length_percentage(*lp, pcx);
    px = c.resolve(base);
  }
  // calc() can fall below zero: calc(10px - 1em) under a 20px parent gives -10, which is stored as
  // 0px.
  return LengthPercentage::px(std::max(px, 0.0f));
}

// Only bolder and lighter look at the parent's weight, taken as 400 when there is no parent. A
// numeric weight is returned unchanged.
Value compute_font_weight(const Value& v, const ComputedStyle* parent) {
  float p = parent ? parent->number(PropertyId::FontWeight) : 400;
  if (const Keyword* k = std::get_if<Keyword>(&v)) {
    switch (*k) {
      case Keyword::Normal: return 400.0f;
      case Keyword::Bold: return 700.0f;
      case Keyword::Bolder: return bolder_weight(p);
      case Keyword::Lighter: return lighter_weight(p);
      default: return 400.0f;
    }
  }
  return v;
}

// text-align: match-parent takes the parent's value with start and end turned into the side they
// mean in the parent's direction (CSS Text 3, 7.1).
Value compute_match_parent(const ComputedStyle* parent) {
  if (!parent) return Keyword::Start;
  const Keyword k = parent->keyword(PropertyId::TextAlign);
  // Sides that do not depend on direction, such as center, are taken over as they are.
  if (k != Keyword::Start && k != Keyword::End) return k;
  const bool rtl = parent->keyword(PropertyId::Direction) == Keyword::Rtl;
  // The comparison acts as an exclusive or: start in ltr and end in rtl give left, start in rtl
  // and end in ltr give right.
  return (k == Keyword::Start) != rtl ? Keyword::Left : Keyword::Right;
}

}  // namespace

// Outside font-size, cx.font_size must already be the element's own computed size. A null parent
// is allowed, and each branch that reads the parent has its own fallback.
Value compute_value(PropertyId id, const Value& sp, const ComputeContext& cx, const ComputedStyle* parent) {
  const PropertyInfo& info = property_info(id);
  if (id == PropertyId::TextAlign && is_keyword(sp, Keyword::MatchParent)) return compute_match_parent(parent);
  switch (info.grammar) {
    case Grammar::FontSize: return compute_font_size(sp, cx, parent);
    case Grammar::FontWeight: return compute_font_weight(sp, parent);
    case Grammar::Color:
      // currentcolor in `color` itself is the inherited colour (CSS Color 4, 4.4).
      if (id == PropertyId::Color) {
        const Color* c = std::get_if<Color>(&sp);
        // Without a parent there is no colour to inherit, so opaque black stands in.
        if (c && c->current_color) return parent ? parent->color() : Color::rgba(0, 0, 0, 1);
      }
      // Other colour properties keep currentcolor in the computed value.
      // ComputedStyle::resolved_color replaces it when read, so it follows the color of the style
      // that holds it.
      return sp;
    case Grammar::LineHeight:
      // A percentage computes to a length of the element's font size; numbers stay numbers.
      if (const auto* lp = std::get_if<LengthPercentage>(&sp)) {
        // With a 20px font, 150% is stored as 30px, and descendants inherit those 30px. A plain
        // 1.5 takes the return below and is inherited as a factor, applied to each descendant's
        // own font size.
        LengthPercentage c = compute_length_percentage(*lp, cx);
        return LengthPercentage::px(c.resolve(cx.font_size));
      }
      return sp;
    case Grammar::NumberOrPercentage:
      // Only a bare number of a property flagged kClampUnit is clamped: 1.5 becomes 1 and -0.2
      // becomes 0.
      if (const float* f = std::get_if<float>(&sp); f && (info.flags & kClampUnit)) return std::clamp(*f, 0.0f, 1.0f);
      return sp;
    case Grammar::LengthKeywords:
      if (id == PropertyId::LetterSpacing || id == PropertyId::WordSpacing) {
        // Percentages of letter- and word-spacing stay percentages of the font size.
        return compute_lengths(sp, cx);
      }
      return compute_lengths(sp, cx);
    default: return compute_lengths(sp, cx);
  }
}

}  // namespace cressa
