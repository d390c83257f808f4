/*
 * Blends two computed values at a progress p. animate_value tries interpolate_values for
 * properties marked interpolable and falls back to a discrete switch when that yields nothing.
 * Both values must hold the same kind of data, and lists recurse item by item. Progress is not
 * clamped here, so numbers can overshoot: 10 to 20 at 1.2 gives 22.
 */
#include "cressa/interpolate.h"

#include <cmath>

#include "cressa/values/shadow.h"

namespace cressa {

std::optional<Value> interpolate_values(const Value& a, const Value& b, double p) {
  auto fp = static_cast<float>(p);
  if (const float* x = std::get_if<float>(&a)) {
    if (const float* y = std::get_if<float>(&b)) return *x + (*y - *x) * fp;
    return std::nullopt;
  }
  if (const auto* x = std::get_if<std::int32_t>(&a)) {
    if (const auto* y = std::get_if<std::int32_t>(&b)) {
      // Rounds to the nearest integer, halves away from zero: 1 to 4 at 0.5 is 2.5 and gives 3.
      return static_cast<std::int32_t>(std::lround(*x + (double(*y) - *x) * p));
    }
    return std::nullopt;
  }
  if (const auto* x = std::get_if<LengthPercentage>(&a)) {
    if (const auto* y = std::get_if<LengthPercentage>(&b)) return interpolate(*x, *y, fp);
    return std::nullopt;
  }
  if (const auto* x = std::get_if<Color>(&a)) {
    if (const auto* y = std::get_if<Color>(&b)) return interpolate(*x, *y, fp);
    return std::nullopt;
  }
  if (const auto* x = std::get_if<Ptr<Shadow>>(&a)) {
    if (const auto* y = std::get_if<Ptr<Shadow>>(&b)) {
      if ((*x)->inset != (*y)->inset) return std::nullopt;
      return std::make_shared<const Shadow>(interpolate(**x, **y, fp));
    }
    return std::nullopt;
  }
  if (const auto* x = std::get_if<Ptr<ValueList>>(&a)) {
    const auto* y = std::get_if<Ptr<ValueList>>(&b);
    if (!y || (*x)->items.size() != (*y)->items.size()) return std::nullopt;
    std::vector<Value> items;
    for (std::size_t i = 0; i < (*x)->items.size(); ++i) {
      const Value& ai = (*x)->items[i];
      const Value& bi = (*y)->items[i];
      // Equal items are copied as they are, so a list may contain kinds that cannot blend as long
      // as they match. Any other pair that fails makes the whole list fail.
      if (values_equal(ai, bi)) {
        items.push_back(ai);
        continue;
      }
      auto v = interpolate_values(ai, bi, p);
      if (!v) return std::nullopt;
      items.push_back(std::move(*v));
    }
    return Value(make_list(std::move(items)));
  }
  if (values_equal(a, b)) return a;
  return std::nullopt;
}

Value animate_value(PropertyId id, const Value& a, const Value& b, double p) {
  if (property_info(id).animation == Animation::Interpolable) {
    if (auto v = interpolate_values(a, b, p)) return std::move(*v);
  }
  // The switch falls at the midpoint: 0.49 still gives a, 0.5 already gives b.
  return p < 0.5 ? a : b;
}

}  // namespace cressa
