/*
 * Compares and prints the Value variant. Equality goes by content: values_equal matches the held
 * type first and then the payload, and list equality calls back into it for each pair of items, so
 * nested lists are compared in depth. Printing has the same shape: serialize picks a branch by
 * held type, recurses for lists and hands most structured types to overloads of their own. All
 * output is appended to the caller's string, so a nested call continues where the outer one
 * stopped; to_css wraps this with a fresh string.
 */
#include "cressa/value.h"

#include <charconv>

#include "cressa/tokenizer.h"
#include "cressa/values/display.h"
#include "cressa/values/font.h"
#include "cressa/values/grid.h"
#include "cressa/values/image.h"
#include "cressa/values/shadow.h"
#include "cressa/values/text.h"
#include "cressa/values/timing.h"
#include "cressa/values/transform.h"

namespace cressa {

// Order counts: the lists {1, 2} and {2, 1} differ. The size check comes first so that b.items[i]
// stays in range.
bool operator==(const ValueList& a, const ValueList& b) {
  if (a.items.size() != b.items.size()) return false;
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    if (!values_equal(a.items[i], b.items[i])) return false;
  }
  return true;
}
bool operator==(const StringValue& a, const StringValue& b) { return a.text == b.text; }
bool operator==(const Ratio& a, const Ratio& b) {
  return a.width == b.width && a.height == b.height && a.has_auto == b.has_auto;
}
bool operator==(const FontFamilyList& a, const FontFamilyList& b) { return a.families == b.families; }
bool operator==(const FontVariationList& a, const FontVariationList& b) { return a.settings == b.settings; }
bool operator==(const ContentList& a, const ContentList& b) { return a.items == b.items; }

bool values_equal(const Value& a, const Value& b) {
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        // std::get cannot throw here, because the index check above has already shown that b holds
        // the same alternative as a.
        const T& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return true;
        } else if constexpr (requires { typename T::element_type; }) {
          // For shared values the same pointer, or two nulls, settles it without looking at the
          // content. One null against a non-null is unequal, and that test must come before the
          // dereference.
          if (x == y) return true;
          if (!x || !y) return false;
          return *x == *y;
        } else {
          return x == y;
        }
      },
      a);
}

Ptr<ValueList> make_list(std::vector<Value> items) {
  return std::make_shared<const ValueList>(ValueList{std::move(items)});
}

Value keyword_value(Keyword k) { return Value(k); }

const std::vector<Value>& list_items(const Value& v) {
  // The static empty list lets the function return a reference for a null pointer or another type
  // too. For a real list the reference points into shared data, so it lasts only as long as some
  // owner keeps that list alive.
  static const std::vector<Value> empty;
  const auto* p = std::get_if<Ptr<ValueList>>(&v);
  return p && *p ? (*p)->items : empty;
}

void serialize_number(std::string& out, float v) {
  char buf[32];
  // Negative zero compares equal to 0.0f and is replaced by it, so "-0" is never written. to_chars
  // adds no terminator, which is why the append runs up to r.ptr.
  auto r = std::to_chars(buf, buf + sizeof buf, v == 0.0f ? 0.0f : v);
  out.append(buf, r.ptr);
}

void serialize(std::string& out, const Value& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
        } else if constexpr (std::is_same_v<T, Keyword>) {
          out += keyword_name(x);
        } else if constexpr (std::is_same_v<T, float>) {
          serialize_number(out, x);
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          out += std::to_string(x);
        } else if constexpr (std::is_same_v<T, LengthPercentage> || std::is_same_v<T, Color>) {
          cressa::serialize(out, x);
        } else if constexpr (std::is_same_v<T, Time>) {
          serialize_number(out, x.seconds);
          out += 's';
        } else if constexpr (std::is_same_v<T, Angle>) {
          serialize_number(out, x.degrees);
          out += "deg";
        } else if constexpr (std::is_same_v<T, Atom>) {
          out += x.view();
        } else if constexpr (std::is_same_v<T, Display>) {
          out += display_css(x);
        } else if (!x) {
          // All types held inline are handled above, so x is a shared pointer from here on. This
          // null test must stay ahead of the branches below, which all dereference x.
          out += "none";
        } else if constexpr (std::is_same_v<T, Ptr<ValueList>>) {
          for (std::size_t i = 0; i < x->items.size(); ++i) {
            if (i) out += ' ';
            // Items are joined by single spaces without marking nesting, so {1, {2, 3}} prints as
            // "1 2 3". An empty list prints nothing.
            serialize(out, x->items[i]);
          }
        } else if constexpr (std::is_same_v<T, Ptr<StringValue>>) {
          serialize_string(out, x->text);
        } else if constexpr (std::is_same_v<T, Ptr<Shadow>>) {
          // The colour comes first, then the two offsets, blur and spread, each written even when
          // zero, and "inset" last.
          serialize(out, Value(x->color));
          for (const auto* lp : {&x->x, &x->y, &x->blur, &x->spread}) {
            out += ' ';
            cressa::serialize(out, *lp);
          }
          if (x->inset) out += " inset";
        } else if constexpr (std::is_same_v<T, Ptr<Image>>) {
          if (x->kind == Image::Kind::Url) {
            out += "url(";
            serialize_string(out, x->url);
            out += ')';
          } else if (x->kind == Image::Kind::Gradient) {
            cressa::serialize(out, x->gradient);
          } else {
            out += "none";
          }
        } else if constexpr (std::is_same_v<T, Ptr<Ratio>>) {
          // A ratio of 16 by 9 with has_auto set prints as "auto 16 / 9".
          if (x->has_auto) out += "auto ";
          serialize_number(out, x->width);
          out += " / ";
          serialize_number(out, x->height);
        } else {
          // Every other family has its own serialiser beside its parser.
          cressa::serialize(out, *x);
        }
      },
      v);
}

std::string to_css(const Value& v) {
  std::string out;
  serialize(out, v);
  return out;
}

}  // namespace cressa
