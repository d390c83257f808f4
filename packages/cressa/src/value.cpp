#include "cressa/value.h"

#include <charconv>

#include "cressa/values/display.h"
#include "cressa/values/font.h"
#include "cressa/values/grid.h"
#include "cressa/values/image.h"
#include "cressa/values/shadow.h"
#include "cressa/values/text.h"
#include "cressa/values/timing.h"
#include "cressa/values/transform.h"

namespace cressa {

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
        const T& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return true;
        } else if constexpr (requires { typename T::element_type; }) {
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
  static const std::vector<Value> empty;
  const auto* p = std::get_if<Ptr<ValueList>>(&v);
  return p && *p ? (*p)->items : empty;
}

namespace {

void append_float(std::string& out, float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

void serialize(std::string& out, const Value& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Keyword>) {
          out += keyword_name(x);
        } else if constexpr (std::is_same_v<T, float>) {
          append_float(out, x);
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          out += std::to_string(x);
        } else if constexpr (std::is_same_v<T, LengthPercentage> || std::is_same_v<T, Color>) {
          cressa::serialize(out, x);
        } else if constexpr (std::is_same_v<T, Time>) {
          append_float(out, x.seconds);
          out += 's';
        } else if constexpr (std::is_same_v<T, Angle>) {
          append_float(out, x.degrees);
          out += "deg";
        } else if constexpr (std::is_same_v<T, Atom>) {
          out += x.view();
        } else if constexpr (std::is_same_v<T, Ptr<ValueList>>) {
          for (std::size_t i = 0; i < x->items.size(); ++i) {
            if (i) out += ' ';
            serialize(out, x->items[i]);
          }
        } else if constexpr (std::is_same_v<T, Ptr<StringValue>>) {
          out += '"';
          out += x->text;
          out += '"';
        } else if constexpr (std::is_same_v<T, Ptr<Shadow>>) {
          serialize(out, Value(x->color));
          for (const auto* lp : {&x->x, &x->y, &x->blur, &x->spread}) {
            out += ' ';
            cressa::serialize(out, *lp);
          }
          if (x->inset) out += " inset";
        } else if constexpr (std::is_same_v<T, Ptr<FontFamilyList>>) {
          for (std::size_t i = 0; i < x->families.size(); ++i) {
            if (i) out += ", ";
            const FontFamily& f = x->families[i];
            out += f.generic ? std::string(generic_family_name(f.generic_family)) : f.name;
          }
        } else if constexpr (std::is_same_v<T, Ptr<Image>>) {
          if (x->kind == Image::Kind::Url) out += "url(\"" + x->url + "\")";
          else if (x->kind == Image::Kind::Gradient) out += "gradient";
          else out += "none";
        } else if constexpr (std::is_same_v<T, Display>) {
          out += display_css(x);
        } else if constexpr (std::is_same_v<T, Ptr<Ratio>>) {
          if (x->has_auto) out += "auto ";
          append_float(out, x->width);
          out += " / ";
          append_float(out, x->height);
        } else if constexpr (std::is_same_v<T, Ptr<TextIndent>>) {
          cressa::serialize(out, x->length);
        } else if constexpr (std::is_same_v<T, Ptr<GridLine>>) {
          if (x->is_auto()) out += "auto";
          else {
            if (x->span) out += "span ";
            out += std::to_string(x->integer);
            if (!x->name.empty()) out += " " + x->name.str();
          }
        } else {
          out += "<value>";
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
