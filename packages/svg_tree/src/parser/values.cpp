/*
 * Turns the text of SVG attributes into typed values: numbers, lengths, colours, paints,
 * references, transforms, path data and view boxes. Most parsers wrap a string_view in a Cursor
 * and let its methods advance one shared position, so each step continues where the previous one
 * stopped. Larger grammars are built from the smaller ones: paints use the reference and colour
 * parsers, and everything numeric ends in Cursor::number(). Bad input usually gives nullopt for
 * the whole value. Path data instead keeps the segments read before the error, and the aspect
 * ratio falls back to its default.
 */
#include "svg_tree/parser/values.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kestrin_common/ascii.h"
#include "svg_tree/parser/named_colors.h"

namespace svg_tree::parser {

using kestrin_common::ascii_lower;
using kestrin_common::equals_ignore_ascii_case;

// Unlike std::isspace, this does not depend on the locale and leaves out the vertical tab.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The result is a view into the caller's characters, so it must not outlive them.
std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

void Cursor::skip_spaces() {
  while (!at_end() && is_space(text_[pos_])) ++pos_;
}

// Takes at most one comma. In "1,,2" the second comma stays in place, and the next number() fails
// on it.
void Cursor::skip_separator() {
  skip_spaces();
  if (peek() == ',') {
    ++pos_;
    skip_spaces();
  }
}

bool Cursor::consume(char c) {
  if (peek() != c) return false;
  ++pos_;
  return true;
}

// Matches a prefix without regard to case and does not check that the word ends there. The size
// check comes first so that substr covers the full length; it relies on pos_ not exceeding the
// text size.
bool Cursor::consume_ident(std::string_view ident) {
  if (text_.size() - pos_ < ident.size()) return false;
  if (!equals_ignore_ascii_case(text_.substr(pos_, ident.size()), ident)) return false;
  pos_ += ident.size();
  return true;
}

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// The SVG number grammar: sign, digits, fraction, exponent. "1.5.5" reads 1.5, then .5.
std::optional<float> Cursor::number() {
  // Scanning runs on the local p, and pos_ moves only once a number has been recognised. Without
  // digits the position is unchanged, but a value rejected for its range has already been
  // consumed.
  const std::size_t start = pos_;
  std::size_t p = pos_;
  const std::size_t n = text_.size();
  double sign = 1;
  if (p < n && (text_[p] == '+' || text_[p] == '-')) {
    if (text_[p] == '-') sign = -1;
    ++p;
  }
  double value = 0;
  bool digits = false;
  while (p < n && is_digit(text_[p])) {
    value = value * 10 + (text_[p] - '0');
    ++p;
    digits = true;
  }
  // A dot counts when a digit follows it or digits came before it, so ".5" is 0.5 while a lone "."
  // is no number.
  if (p < n && text_[p] == '.' && p + 1 < n && is_digit(text_[p + 1])) {
    ++p;
    double scale = 0.1;
    while (p < n && is_digit(text_[p])) {
      value += (text_[p] - '0') * scale;
      scale *= 0.1;
      ++p;
    }
    digits = true;
  } else if (p < n && text_[p] == '.' && digits) {
    ++p;  // "5." is 5
  }
  if (!digits) {
    pos_ = start;
    return std::nullopt;
  }
  // An exponent only when digits follow ("1em" is 1 and a unit).
  if (p < n && (text_[p] == 'e' || text_[p] == 'E')) {
    // Looks ahead with q so that p can stay on the "e" if no exponent follows. For "1em" the
    // caller then still finds "em" as the unit.
    std::size_t q = p + 1;
    int exp_sign = 1;
    if (q < n && (text_[q] == '+' || text_[q] == '-')) {
      if (text_[q] == '-') exp_sign = -1;
      ++q;
    }
    if (q < n && is_digit(text_[q])) {
      int exponent = 0;
      while (q < n && is_digit(text_[q])) {
        // The guard stops the growth at five digits, so a long run of digits cannot overflow the
        // int. The pow() below then gives infinity or zero, and the finite check at the end
        // rejects the infinity.
        if (exponent < 10000) exponent = exponent * 10 + (text_[q] - '0');
        ++q;
      }
      value *= std::pow(10.0, exp_sign * exponent);
      p = q;
    }
  }
  pos_ = p;
  const double result = sign * value;
  // The limit lies just below the largest float, which keeps the narrowing cast within range.
  if (!std::isfinite(result) || std::abs(result) > 3.4e38) return std::nullopt;
  return float(result);
}

// Reads exactly one character, because path data may write arc flags with nothing between them and
// the next value.
std::optional<bool> Cursor::flag() {
  if (peek() == '0' || peek() == '1') {
    const bool value = peek() == '1';
    ++pos_;
    return value;
  }
  return std::nullopt;
}

// The number must fill the whole trimmed text, so "12px" gives nullopt.
std::optional<float> parse_number(std::string_view text) {
  Cursor c(trim(text));
  const auto value = c.number();
  if (!value || !c.at_end()) return std::nullopt;
  return value;
}

// Separators are optional, because number() stops where the next sign or second dot begins: "1-2"
// gives 1 and -2. Blank text gives an empty list, not nullopt, while one bad entry discards the
// whole list.
std::optional<std::vector<float>> parse_number_list(std::string_view text) {
  Cursor c(text);
  std::vector<float> out;
  c.skip_spaces();
  while (!c.at_end()) {
    const auto value = c.number();
    if (!value) return std::nullopt;
    out.push_back(*value);
    c.skip_separator();
  }
  return out;
}

namespace {
std::optional<Length::Unit> parse_unit(std::string_view unit) {
  struct Entry {
    std::string_view name;
    Length::Unit unit;
  };
  static constexpr Entry units[] = {
      {"", Length::Unit::None}, {"px", Length::Unit::Px}, {"pt", Length::Unit::Pt}, {"pc", Length::Unit::Pc},
      {"mm", Length::Unit::Mm}, {"cm", Length::Unit::Cm}, {"in", Length::Unit::In}, {"em", Length::Unit::Em},
      {"ex", Length::Unit::Ex}, {"%", Length::Unit::Percent},
  };
  for (const Entry& e : units) {
    if (equals_ignore_ascii_case(unit, e.name)) return e.unit;
  }
  return std::nullopt;
}

// Takes the full run of letters after the number as the unit, so "10pxx" fails instead of reading
// as 10px. A digit ends the run, which lets "10px20px" in a list split into two lengths. With an
// unknown unit the cursor is left after the number, and both callers then give up.
std::optional<Length> read_length(Cursor& c) {
  const auto number = c.number();
  if (!number) return std::nullopt;
  const std::string_view rest = c.rest();
  std::size_t len = 0;
  if (!rest.empty() && rest[0] == '%') {
    len = 1;
  } else {
    while (len < rest.size() && std::isalpha(static_cast<unsigned char>(rest[len]))) ++len;
  }
  const auto unit = parse_unit(rest.substr(0, len));
  if (!unit) return std::nullopt;
  c.advance(len);
  return Length{*number, *unit};
}
}  // namespace

std::optional<Length> parse_length(std::string_view text) {
  Cursor c(trim(text));
  auto length = read_length(c);
  if (!length || !c.at_end()) return std::nullopt;
  return length;
}

std::optional<std::vector<Length>> parse_length_list(std::string_view text) {
  Cursor c(text);
  std::vector<Length> out;
  c.skip_spaces();
  while (!c.at_end()) {
    const auto length = read_length(c);
    if (!length) return std::nullopt;
    out.push_back(*length);
    c.skip_separator();
  }
  return out;
}

// --- colours (CSS Color 3, with the CSS Color 4 space-separated forms) ---

namespace {
// Returns -1 for anything but a hex digit; parse_hex tests every character for this before it
// combines any.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = ascii_lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<ParsedColor> parse_hex(std::string_view hex) {
  for (char c : hex) {
    if (hex_value(c) < 0) return std::nullopt;
  }
  auto pair = [&](std::size_t i) { return std::uint8_t(hex_value(hex[i]) * 16 + hex_value(hex[i + 1])); };
  // Multiplying by 17 repeats the digit: "8" becomes 8 * 17 = 136, the same as "88".
  auto single = [&](std::size_t i) { return std::uint8_t(hex_value(hex[i]) * 17); };
  ParsedColor out;
  switch (hex.size()) {
    case 3: out.color = {single(0), single(1), single(2)}; return out;
    // Alpha is scaled to 0..1, so a fourth digit of "8" gives 136 / 255, about 0.53.
    case 4: out.color = {single(0), single(1), single(2)}; out.alpha = single(3) / 255.0f; return out;
    case 6: out.color = {pair(0), pair(2), pair(4)}; return out;
    case 8: out.color = {pair(0), pair(2), pair(4)}; out.alpha = pair(6) / 255.0f; return out;
    default: return std::nullopt;
  }
}

// Rounds first and then clamps, so 127.5 becomes 128 and 300 becomes 255.
std::uint8_t channel(double v) { return std::uint8_t(std::clamp(std::lround(v), 0l, 255l)); }

// The arguments of rgb()/hsl(): numbers or percentages, separated by commas or spaces, with an
// optional alpha after "/" or a fourth comma.
struct ColorArgs {
  float value[4] = {0, 0, 0, 1};
  bool percent[4] = {false, false, false, false};
  // Either 3 or 4 after a successful parse. parse_color looks at the fourth value only when this
  // is 4.
  int count = 0;
};

std::optional<ColorArgs> parse_color_args(std::string_view inside) {
  ColorArgs args;
  Cursor c(inside);
  c.skip_spaces();
  while (!c.at_end()) {
    // Checked before the write below, which keeps the index inside the four-element arrays.
    if (args.count == 4) return std::nullopt;
    auto number = c.number();
    if (!number) {
      // Hue units are not supported beyond plain degrees.
      if (c.consume_ident("none")) number = 0.0f;
      else return std::nullopt;
    }
    args.value[args.count] = *number;
    // The sign is only recorded here, since its meaning depends on the function: rgb scales a
    // percentage to 255 and alpha scales it to 1. A "deg" suffix is consumed without effect
    // because plain numbers are already degrees.
    if (c.consume('%')) args.percent[args.count] = true;
    else if (c.consume_ident("deg")) {
    }
    ++args.count;
    c.skip_spaces();
    if (c.consume(',') || c.consume('/')) c.skip_spaces();
  }
  if (args.count < 3) return std::nullopt;
  return args;
}

// Gives one channel for a hue h measured in turns, where m1 is the lowest and m2 the highest
// channel level. The level rises over the first sixth of a turn, stays at m2 up to one half, falls
// until two thirds and then stays at m1. A single wrap each way is enough because parse_color
// passes a hue within 0..1 shifted by at most a third.
float hue_to_rgb(float m1, float m2, float h) {
  if (h < 0) h += 1;
  if (h > 1) h -= 1;
  if (h * 6 < 1) return m1 + (m2 - m1) * h * 6;
  if (h * 2 < 1) return m2;
  if (h * 3 < 2) return m1 + (m2 - m1) * (2.0f / 3.0f - h) * 6;
  return m1;
}
}  // namespace

std::optional<ParsedColor> parse_color(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  if (text[0] == '#') return parse_hex(text.substr(1));
  if (equals_ignore_ascii_case(text, "currentcolor")) return ParsedColor{{}, 1, true};
  if (equals_ignore_ascii_case(text, "transparent")) return ParsedColor{{0, 0, 0}, 0, false};
  const std::size_t open = text.find('(');
  if (open != std::string_view::npos) {
    if (text.back() != ')') return std::nullopt;
    const std::string name = kestrin_common::ascii_lowercase(trim(text.substr(0, open)));
    // Leaves out both parentheses. The last character is known to be ")", so it lies after the "("
    // and the length cannot go below zero.
    const auto args = parse_color_args(text.substr(open + 1, text.size() - open - 2));
    if (!args) return std::nullopt;
    ParsedColor out;
    if (args->count == 4) {
      out.alpha = std::clamp(args->percent[3] ? args->value[3] / 100.0f : args->value[3], 0.0f, 1.0f);
    }
    if (name == "rgb" || name == "rgba") {
      for (int i = 0; i < 3; ++i) {
        // A percentage is taken of 255: 50% gives 127.5, which channel() rounds to 128.
        const double v = args->percent[i] ? double(args->value[i]) / 100.0 * 255.0 : args->value[i];
        (i == 0 ? out.color.red : i == 1 ? out.color.green : out.color.blue) = channel(v);
      }
      return out;
    }
    if (name == "hsl" || name == "hsla") {
      // fmod keeps the sign of its input, so -120 gives -1/3, and the next line moves it to 2/3.
      float h = std::fmod(args->value[0], 360.0f) / 360.0f;
      if (h < 0) h += 1;
      const float s = std::clamp(args->value[1] / 100.0f, 0.0f, 1.0f);
      const float l = std::clamp(args->value[2] / 100.0f, 0.0f, 1.0f);
      // For hsl(120, 100%, 50%) m2 is 1 and m1 is 0. The hues 2/3, 1/3 and 0 for red, green and
      // blue then give 0, 255 and 0.
      const float m2 = l <= 0.5f ? l * (s + 1) : l + s - l * s;
      const float m1 = l * 2 - m2;
      out.color = {channel(hue_to_rgb(m1, m2, h + 1.0f / 3.0f) * 255.0), channel(hue_to_rgb(m1, m2, h) * 255.0),
                   channel(hue_to_rgb(m1, m2, h - 1.0f / 3.0f) * 255.0)};
      return out;
    }
    return std::nullopt;
  }
  if (const auto named = named_color(text)) return ParsedColor{*named, 1, false};
  return std::nullopt;
}

std::optional<std::string> parse_func_iri(std::string_view text) {
  text = trim(text);
  if (text.size() < 5 || !equals_ignore_ascii_case(text.substr(0, 4), "url(")) return std::nullopt;
  // The first ")" ends the reference, and text after it is ignored here; parse_paint reads a
  // fallback from there itself.
  const std::size_t close = text.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inside = trim(text.substr(4, close - 4));
  // Quotes are removed only as a matching pair, so url('#a') and url("#a") both give "a".
  if (inside.size() >= 2 && (inside.front() == '\'' || inside.front() == '"') && inside.back() == inside.front()) {
    inside = trim(inside.substr(1, inside.size() - 2));
  }
  return parse_iri(inside);
}

// Returns the id without its "#". A "#" with nothing after it gives nullopt.
std::optional<std::string> parse_iri(std::string_view text) {
  text = trim(text);
  // Only references into the same document are followed.
  if (text.size() < 2 || text[0] != '#') return std::nullopt;
  return std::string(text.substr(1));
}

std::optional<ParsedPaint> parse_paint(std::string_view text) {
  text = trim(text);
  ParsedPaint paint;
  // The default-constructed ParsedPaint stands for "none"; the branches below change its kind.
  if (equals_ignore_ascii_case(text, "none")) return paint;
  if (equals_ignore_ascii_case(text, "context-fill")) {
    paint.kind = ParsedPaint::Kind::ContextFill;
    return paint;
  }
  if (equals_ignore_ascii_case(text, "context-stroke")) {
    paint.kind = ParsedPaint::Kind::ContextStroke;
    return paint;
  }
  // Has to come before parse_color, which would take "url(" for an unknown colour function and
  // fail.
  if (text.size() >= 4 && equals_ignore_ascii_case(text.substr(0, 4), "url(")) {
    const std::size_t close = text.find(')');
    if (close == std::string_view::npos) return std::nullopt;
    auto id = parse_func_iri(text.substr(0, close + 1));
    paint.kind = ParsedPaint::Kind::Url;
    // A reference that parse_func_iri rejects does not fail the paint. The kind stays Url and the
    // fallback is still read, so "url(other.svg#a) red" keeps red.
    paint.url = id.value_or("");
    const std::string_view fallback = trim(text.substr(close + 1));
    // An explicit "none" gets its own flag so that it can be told apart from a missing fallback.
    if (equals_ignore_ascii_case(fallback, "none")) paint.fallback_none = true;
    else if (!fallback.empty()) paint.fallback = parse_color(fallback);
    return paint;
  }
  const auto color = parse_color(text);
  if (!color) return std::nullopt;
  paint.kind = ParsedPaint::Kind::Color;
  paint.color = *color;
  return paint;
}

// --- transforms ---

std::optional<Transform> parse_transform(std::string_view text) {
  Cursor c(text);
  Transform out;
  c.skip_spaces();
  while (!c.at_end()) {
    // The position in this array is the kind used by the switch below, so the two must change
    // together. Names are matched with exact case, and none is a prefix of another, so their order
    // does not affect the match.
    static constexpr std::string_view names[] = {"matrix", "translate", "scale", "rotate", "skewX", "skewY"};
    int kind = -1;
    for (int i = 0; i < 6; ++i) {
      if (c.rest().starts_with(names[i])) {
        kind = i;
        c.advance(names[i].size());
        break;
      }
    }
    if (kind < 0) return std::nullopt;
    c.skip_spaces();
    if (!c.consume('(')) return std::nullopt;
    c.skip_spaces();
    float v[6];
    int n = 0;
    while (!c.at_end() && c.peek() != ')') {
      // Stops a seventh argument before it could be written past the end of v.
      if (n == 6) return std::nullopt;
      const auto number = c.number();
      if (!number) return std::nullopt;
      v[n++] = *number;
      c.skip_separator();
    }
    if (!c.consume(')')) return std::nullopt;
    Transform t;
    switch (kind) {
      case 0:
        if (n != 6) return std::nullopt;
        t = {v[0], v[1], v[2], v[3], v[4], v[5]};
        break;
      case 1:
        if (n != 1 && n != 2) return std::nullopt;
        t = Transform::translate(v[0], n == 2 ? v[1] : 0);
        break;
      case 2:
        if (n != 1 && n != 2) return std::nullopt;
        // A single factor applies to both axes, whereas a single translate value leaves y at 0.
        t = Transform::scale(v[0], n == 2 ? v[1] : v[0]);
        break;
      case 3:
        // With three values the rotation is about the point (v[1], v[2]): the rightmost factor
        // moves that point to the origin, and the leftmost moves it back.
        if (n == 1) t = Transform::rotate(v[0]);
        else if (n == 3) t = Transform::translate(v[1], v[2]) * Transform::rotate(v[0]) * Transform::translate(-v[1], -v[2]);
        else return std::nullopt;
        break;
      case 4:
        if (n != 1) return std::nullopt;
        t = Transform::skew_x(v[0]);
        break;
      case 5:
        if (n != 1) return std::nullopt;
        t = Transform::skew_y(v[0]);
        break;
    }
    // Multiplying on the right keeps the written order, so the last transform in the list acts on
    // a point first.
    out = out * t;
    c.skip_separator();
  }
  return out;
}

// --- path data ---

namespace {
// Signed angle from u to v, between -pi and pi: acos gives the size and the sign of the cross
// product gives the direction. The clamp keeps rounding from pushing the cosine outside the domain
// of acos, and a zero-length vector gives angle 0.
float vector_angle(float ux, float uy, float vx, float vy) {
  const double dot = double(ux) * vx + double(uy) * vy;
  const double len = std::hypot(ux, uy) * std::hypot(vx, vy);
  double a = std::acos(std::clamp(len > 0 ? dot / len : 1.0, -1.0, 1.0));
  if (double(ux) * vy - double(uy) * vx < 0) a = -a;
  return float(a);
}
}  // namespace

// SVG 1.1 implementation notes F.6.5 (radii correction, F.6.6) and F.6.5's centre
// parameterisation; each piece of at most 90 degrees becomes one cubic.
void append_arc(PathData& path, Point from, float rx, float ry, float x_axis_rotation, bool large_arc, bool sweep,
                Point to) {
  if (from == to) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  if (rx == 0 || ry == 0 || !std::isfinite(rx) || !std::isfinite(ry)) {
    path.line_to(to);
    return;
  }
  const double phi = x_axis_rotation * std::numbers::pi / 180.0;
  const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
  // Half the chord, then turned by -phi into the ellipse's own axes, with the chord's midpoint as
  // origin.
  const double dx2 = (double(from.x) - to.x) / 2, dy2 = (double(from.y) - to.y) / 2;
  const double x1p = cos_phi * dx2 + sin_phi * dy2;
  const double y1p = -sin_phi * dx2 + cos_phi * dy2;
  double rxd = rx, ryd = ry;
  // Above 1, the ellipse is too small to reach both points, and scaling by the square root makes
  // it just fit. From (0,0) to (20,0) with radii 5, lambda is 100 / 25 = 4, so both radii double
  // to 10.
  const double lambda = (x1p * x1p) / (rxd * rxd) + (y1p * y1p) / (ryd * ryd);
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rxd *= s;
    ryd *= s;
  }
  const double num = rxd * rxd * ryd * ryd - rxd * rxd * y1p * y1p - ryd * ryd * x1p * x1p;
  const double den = rxd * rxd * y1p * y1p + ryd * ryd * x1p * x1p;
  // After the scaling above, num should be zero but can come out slightly negative; the max()
  // keeps sqrt from returning NaN.
  double coef = den > 0 ? std::sqrt(std::max(0.0, num / den)) : 0;
  // Two ellipses of this size pass through both points, and the sign selects the centre that suits
  // the two flags.
  if (large_arc == sweep) coef = -coef;
  const double cxp = coef * rxd * y1p / ryd;
  const double cyp = -coef * ryd * x1p / rxd;
  const double cx = cos_phi * cxp - sin_phi * cyp + (double(from.x) + to.x) / 2;
  const double cy = sin_phi * cxp + cos_phi * cyp + (double(from.y) + to.y) / 2;
  const double ux = (x1p - cxp) / rxd, uy = (y1p - cyp) / ryd;
  const double vx = (-x1p - cxp) / rxd, vy = (-y1p - cyp) / ryd;
  const double theta1 = vector_angle(1, 0, float(ux), float(uy));
  double dtheta = vector_angle(float(ux), float(uy), float(vx), float(vy));
  // vector_angle returns the shorter way round. A full turn is added or removed when that runs
  // against the sweep flag: pi/2 without sweep becomes -3pi/2.
  if (!sweep && dtheta > 0) dtheta -= 2 * std::numbers::pi;
  if (sweep && dtheta < 0) dtheta += 2 * std::numbers::pi;
  if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(dtheta)) {
    path.line_to(to);
    return;
  }
  // One piece for each started quarter turn. The small subtraction keeps rounding from giving a
  // half circle a third piece, and the minimum of 1 avoids dividing by zero when the angle is 0.
  const int pieces = std::max(1, int(std::ceil(std::abs(dtheta) / (std::numbers::pi / 2) - 1e-6)));
  const double step = dtheta / pieces;
  // Length of the control handles relative to the radius, about 0.5523 for a quarter turn. Its
  // sign follows step, so the handles also point the right way for negative sweeps.
  const double k = 4.0 / 3.0 * std::tan(step / 4);
  auto point = [&](double angle, double ex, double ey) {
    // (ex, ey) on the unit circle's ellipse before rotation.
    (void)angle;
    return Point{float(cx + cos_phi * ex - sin_phi * ey), float(cy + sin_phi * ex + cos_phi * ey)};
  };
  double angle = theta1;
  for (int i = 0; i < pieces; ++i) {
    const double a1 = angle, a2 = angle + step;
    const double c1 = std::cos(a1), s1 = std::sin(a1), c2 = std::cos(a2), s2 = std::sin(a2);
    const Point p1 = point(a1, rxd * (c1 - k * s1), ryd * (s1 + k * c1));
    const Point p2 = point(a2, rxd * (c2 + k * s2), ryd * (s2 - k * c2));
    // The last piece ends on the exact target, not on a computed point, so rounding leaves no gap
    // before the next segment.
    const Point end = i + 1 == pieces ? to : point(a2, rxd * c2, ryd * s2);
    path.cubic_to(p1, p2, end);
    angle = a2;
  }
}

// Has no failure result: reading stops at the first error and the segments completed so far are
// returned. The outer loop handles one segment per pass, and a command letter stays in force while
// more numbers follow it.
PathData parse_path_data(std::string_view text) {
  PathData path;
  Cursor c(text);
  Point current{};
  Point start{};
  Point last_control{};  // reflected by S/s and T/t
  // Command of the last completed segment, or 0 before the first. S and T consult it to see
  // whether last_control belongs to a curve of their own family, which is why lines and moves need
  // not reset that point.
  char previous = 0;
  char command = 0;
  c.skip_spaces();
  while (!c.at_end()) {
    const char next = c.peek();
    if (std::isalpha(static_cast<unsigned char>(next))) {
      command = next;
      c.advance();
      c.skip_spaces();
    } else if (command == 0) {
      break;  // numbers before the first command
    } else if (command == 'M') {
      command = 'L';  // implicit repeats of a move are lines
    } else if (command == 'm') {
      command = 'l';
    } else if (command == 'Z' || command == 'z') {
      break;  // numbers after a close
    }
    if (previous == 0 && command != 'M' && command != 'm') break;  // data must start with a move
    const bool rel = std::islower(static_cast<unsigned char>(command));
    // Taken once, before current changes, so every point of a relative curve is measured from the
    // segment's start.
    const float ox = rel ? current.x : 0, oy = rel ? current.y : 0;
    auto num = [&]() -> std::optional<float> {
      auto v = c.number();
      if (v) c.skip_separator();
      return v;
    };
    auto pair = [&]() -> std::optional<Point> {
      auto x = num();
      if (!x) return std::nullopt;
      auto y = num();
      if (!y) return std::nullopt;
      return Point{*x, *y};
    };
    bool ok = true;
    switch (std::tolower(static_cast<unsigned char>(command))) {
      case 'm': {
        auto p = pair();
        if (!(ok = p.has_value())) break;
        current = start = {ox + p->x, oy + p->y};
        path.move_to(current);
        break;
      }
      case 'l': {
        auto p = pair();
        if (!(ok = p.has_value())) break;
        current = {ox + p->x, oy + p->y};
        path.line_to(current);
        break;
      }
      case 'h': {
        auto x = num();
        if (!(ok = x.has_value())) break;
        current = {ox + *x, current.y};
        path.line_to(current);
        break;
      }
      case 'v': {
        auto y = num();
        if (!(ok = y.has_value())) break;
        current = {current.x, oy + *y};
        path.line_to(current);
        break;
      }
      case 'c': {
        // Each read depends on the one before it, so a value in p proves that p1 and p2 are set
        // too.
        auto p1 = pair(), p2 = p1 ? pair() : std::nullopt, p = p2 ? pair() : std::nullopt;
        if (!(ok = p.has_value())) break;
        const Point c1{ox + p1->x, oy + p1->y}, c2{ox + p2->x, oy + p2->y};
        current = {ox + p->x, oy + p->y};
        path.cubic_to(c1, c2, current);
        last_control = c2;
        break;
      }
      case 's': {
        auto p2 = pair(), p = p2 ? pair() : std::nullopt;
        if (!(ok = p.has_value())) break;
        const char prev = char(std::tolower(static_cast<unsigned char>(previous)));
        // Mirrors the previous control point through the current point: (8,4) seen from (10,0)
        // gives (12,-4). This must be worked out before current moves to the new end.
        const Point c1 = (prev == 'c' || prev == 's')
                             ? Point{2 * current.x - last_control.x, 2 * current.y - last_control.y}
                             : current;
        const Point c2{ox + p2->x, oy + p2->y};
        current = {ox + p->x, oy + p->y};
        path.cubic_to(c1, c2, current);
        last_control = c2;
        break;
      }
      case 'q': {
        auto p1 = pair(), p = p1 ? pair() : std::nullopt;
        if (!(ok = p.has_value())) break;
        const Point q{ox + p1->x, oy + p1->y};
        current = {ox + p->x, oy + p->y};
        path.quad_to(q, current);
        last_control = q;
        break;
      }
      case 't': {
        auto p = pair();
        if (!(ok = p.has_value())) break;
        const char prev = char(std::tolower(static_cast<unsigned char>(previous)));
        const Point q = (prev == 'q' || prev == 't')
                            ? Point{2 * current.x - last_control.x, 2 * current.y - last_control.y}
                            : current;
        current = {ox + p->x, oy + p->y};
        path.quad_to(q, current);
        // Stores the derived control point, so a run of T commands keeps reflecting from one to
        // the next.
        last_control = q;
        break;
      }
      case 'a': {
        auto rx = num(), ry = rx ? num() : std::nullopt, rot = ry ? num() : std::nullopt;
        std::optional<bool> large, sweep;
        if (rot) {
          // Flags are read with flag() because num() would join them to what follows. In "a5 5 0
          // 0110 0" the tail gives flags 0 and 1, then the end point (10, 0).
          large = c.flag();
          if (large) c.skip_separator();
        }
        if (large) {
          sweep = c.flag();
          if (sweep) c.skip_separator();
        }
        auto p = sweep ? pair() : std::nullopt;
        if (!(ok = p.has_value())) break;
        const Point to{ox + p->x, oy + p->y};
        append_arc(path, current, *rx, *ry, *rot, *large, *sweep, to);
        current = to;
        break;
      }
      case 'z':
        path.close();
        // Closing returns to the start of the subpath, so a relative command after it is measured
        // from there.
        current = start;
        c.skip_separator();
        break;
      default: ok = false; break;
    }
    // Each drawing case reads all its arguments before touching the path, so a segment cut short
    // leaves nothing behind.
    if (!ok) break;
    previous = command;
  }
  path.shrink_to_fit();
  return path;
}

// --- viewBox and preserveAspectRatio ---

std::optional<Rect> parse_view_box(std::string_view text) {
  const auto numbers = parse_number_list(text);
  if (!numbers || numbers->size() != 4) return std::nullopt;
  const auto& v = *numbers;
  if (!(v[2] > 0) || !(v[3] > 0)) return std::nullopt;  // zero, negative or NaN sizes disable it
  const Rect r = Rect::from_xywh(v[0], v[1], v[2], v[3]);
  if (!r.is_finite()) return std::nullopt;
  return r;
}

// Falls back to the default AspectRatio when the alignment is unknown or is followed by anything
// but "meet" or "slice". Alignment names must match in case, while a leading "defer" need not and
// is dropped.
AspectRatio parse_aspect_ratio(std::string_view text) {
  Cursor c(trim(text));
  AspectRatio out;
  (void)c.consume_ident("defer");
  c.skip_spaces();
  static constexpr std::pair<std::string_view, AspectRatio::Align> aligns[] = {
      {"none", AspectRatio::Align::None},         {"xMinYMin", AspectRatio::Align::XMinYMin},
      {"xMidYMin", AspectRatio::Align::XMidYMin}, {"xMaxYMin", AspectRatio::Align::XMaxYMin},
      {"xMinYMid", AspectRatio::Align::XMinYMid}, {"xMidYMid", AspectRatio::Align::XMidYMid},
      {"xMaxYMid", AspectRatio::Align::XMaxYMid}, {"xMinYMax", AspectRatio::Align::XMinYMax},
      {"xMidYMax", AspectRatio::Align::XMidYMax}, {"xMaxYMax", AspectRatio::Align::XMaxYMax},
  };
  bool found = false;
  for (const auto& [name, align] : aligns) {
    if (c.rest().starts_with(name)) {
      out.align = align;
      c.advance(name.size());
      found = true;
      break;
    }
  }
  if (!found) return AspectRatio{};
  c.skip_spaces();
  if (c.rest() == "slice") out.slice = true;
  else if (!c.at_end() && c.rest() != "meet") return AspectRatio{};
  return out;
}

// Divides by the view box size, so both sides must be non-zero; parse_view_box accepts only
// positive ones.
Transform view_box_transform(const Rect& view_box, const AspectRatio& aspect, Size size) {
  const float sx = size.width / view_box.width();
  const float sy = size.height / view_box.height();
  if (aspect.align == AspectRatio::Align::None) {
    return Transform::scale(sx, sy) * Transform::translate(-view_box.x(), -view_box.y());
  }
  // The smaller scale fits the whole view box inside, and the larger one covers the area. A 100 by
  // 50 box in 200 by 200 has scales 2 and 4, so it becomes 200 by 100, or 400 by 200 with slice.
  const float s = aspect.slice ? std::max(sx, sy) : std::min(sx, sy);
  const float w = view_box.width() * s, h = view_box.height() * s;
  // Relies on None being enumerator 0 and on the other nine following row by row, with x changing
  // fastest. For XMidYMid the index is 4, giving column 1 and row 1, so half of the leftover space
  // goes on each side. With slice the leftover is negative: (200 - 400) * 1 / 2 = -100.
  const int index = int(aspect.align) - 1;  // 0..8, x in index % 3, y in index / 3
  const float x = (size.width - w) * float(index % 3) / 2.0f;
  const float y = (size.height - h) * float(index / 3) / 2.0f;
  return Transform::translate(x, y) * Transform::scale(s, s) * Transform::translate(-view_box.x(), -view_box.y());
}

}  // namespace svg_tree::parser
