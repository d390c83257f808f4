#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "cressa/atom.h"
#include "cressa/keyword.h"
#include "cressa/values/color.h"
#include "cressa/values/length.h"

namespace cressa {

template <class T>
using Ptr = std::shared_ptr<const T>;

struct Time {
  float seconds = 0;
  friend bool operator==(const Time&, const Time&) = default;
};
struct Angle {
  float degrees = 0;
  friend bool operator==(const Angle&, const Angle&) = default;
};

// The outer and inner display types of CSS Display 3 plus the list-item flag.
enum class DisplayOutside : std::uint8_t { None, Inline, Block, TableCaption, InternalTable };
enum class DisplayInside : std::uint8_t {
  None, Contents, Flow, FlowRoot, Flex, Grid, Table, TableRowGroup, TableColumn,
  TableColumnGroup, TableHeaderGroup, TableFooterGroup, TableRow, TableCell,
};
struct Display {
  DisplayOutside outside = DisplayOutside::Inline;
  DisplayInside inside = DisplayInside::Flow;
  bool list_item = false;

  [[nodiscard]] bool is_none() const { return outside == DisplayOutside::None && inside == DisplayInside::None; }
  [[nodiscard]] bool is_contents() const { return inside == DisplayInside::Contents; }
  friend bool operator==(const Display&, const Display&) = default;
};

struct ValueList;
struct Image;
struct Shadow;
struct TransformFunction;
struct FontFamilyList;
struct FontVariationList;
struct TrackList;
struct TrackSize;
struct GridAreas;
struct GridLine;
struct TimingFunction;
struct ContentList;
struct Ratio;
struct TextIndent;
struct StringValue;
struct Rotate;

// One value of one longhand, specified or computed. Simple values are held inline; lists and
// structured values are shared, immutable and compared by content.
using Value = std::variant<std::monostate, Keyword, float, std::int32_t, LengthPercentage, Color,
                           Display, Time, Angle, Atom, Ptr<ValueList>, Ptr<Image>, Ptr<Shadow>,
                           Ptr<TransformFunction>, Ptr<FontFamilyList>, Ptr<FontVariationList>,
                           Ptr<TrackList>, Ptr<TrackSize>, Ptr<GridAreas>, Ptr<GridLine>,
                           Ptr<TimingFunction>, Ptr<ContentList>, Ptr<Ratio>, Ptr<TextIndent>,
                           Ptr<StringValue>, Ptr<Rotate>>;

// A list of values: layers of a background property, the functions of a transform, the
// entries of an animation property, pairs such as the two radii of a corner.
struct ValueList {
  std::vector<Value> items;
};

struct StringValue {
  std::string text;
};

struct Ratio {
  float width = 0, height = 1;
  bool has_auto = false;  // "auto && <ratio>"
};

[[nodiscard]] bool values_equal(const Value& a, const Value& b);
[[nodiscard]] Ptr<ValueList> make_list(std::vector<Value> items);
[[nodiscard]] Value keyword_value(Keyword k);

// Typed reads of a value; a value of another type gives the fallback.
[[nodiscard]] inline Keyword as_keyword(const Value& v, Keyword fallback = Keyword::Normal) {
  const Keyword* k = std::get_if<Keyword>(&v);
  return k ? *k : fallback;
}
[[nodiscard]] inline bool is_keyword(const Value& v, Keyword k) {
  const Keyword* p = std::get_if<Keyword>(&v);
  return p && *p == k;
}
[[nodiscard]] const std::vector<Value>& list_items(const Value& v);

void serialize(std::string& out, const Value& v);
// A number as CSS writes it (the shortest form that reads back the same float).
void serialize_number(std::string& out, float v);
[[nodiscard]] std::string to_css(const Value& v);

}  // namespace cressa
