/*
 * Parses, mixes and prints colours. parse_color looks at the next token and sends it down one of
 * three paths: hex digits, a name looked up in a sorted table, or the arguments of an rgb() or
 * hsl() function, which are read channel by channel and converted to sRGB. Each path ends in a
 * Color with components from 0 to 1, and a failed parse puts the stream back where it was.
 * interpolate and serialize work on the finished colours and treat currentcolor apart, since it
 * has no components of its own.
 */
#include "cressa/values/color.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "cressa/atom.h"
#include "cressa/parser.h"
#include "cressa/values/length.h"
#include "cressa/values/numeric.h"

namespace cressa {
namespace {

// One table entry; rgb packs the channels as 0xRRGGBB, with red in the high byte.
struct NamedColor {
  std::string_view name;
  std::uint32_t rgb;
};

// The named colours of CSS Color 4, 6.1, sorted by name.
constexpr NamedColor kNamed[] = {
    {"aliceblue", 0xf0f8ff}, {"antiquewhite", 0xfaebd7}, {"aqua", 0x00ffff},
    {"aquamarine", 0x7fffd4}, {"azure", 0xf0ffff}, {"beige", 0xf5f5dc}, {"bisque", 0xffe4c4},
    {"black", 0x000000}, {"blanchedalmond", 0xffebcd}, {"blue", 0x0000ff},
    {"blueviolet", 0x8a2be2}, {"brown", 0xa52a2a}, {"burlywood", 0xdeb887},
    {"cadetblue", 0x5f9ea0}, {"chartreuse", 0x7fff00}, {"chocolate", 0xd2691e},
    {"coral", 0xff7f50}, {"cornflowerblue", 0x6495ed}, {"cornsilk", 0xfff8dc},
    {"crimson", 0xdc143c}, {"cyan", 0x00ffff}, {"darkblue", 0x00008b}, {"darkcyan", 0x008b8b},
    {"darkgoldenrod", 0xb8860b}, {"darkgray", 0xa9a9a9}, {"darkgreen", 0x006400},
    {"darkgrey", 0xa9a9a9}, {"darkkhaki", 0xbdb76b}, {"darkmagenta", 0x8b008b},
    {"darkolivegreen", 0x556b2f}, {"darkorange", 0xff8c00}, {"darkorchid", 0x9932cc},
    {"darkred", 0x8b0000}, {"darksalmon", 0xe9967a}, {"darkseagreen", 0x8fbc8f},
    {"darkslateblue", 0x483d8b}, {"darkslategray", 0x2f4f4f}, {"darkslategrey", 0x2f4f4f},
    {"darkturquoise", 0x00ced1}, {"darkviolet", 0x9400d3}, {"deeppink", 0xff1493},
    {"deepskyblue", 0x00bfff}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1e90ff}, {"firebrick", 0xb22222}, {"floralwhite", 0xfffaf0},
    {"forestgreen", 0x228b22}, {"fuchsia", 0xff00ff}, {"gainsboro", 0xdcdcdc},
    {"ghostwhite", 0xf8f8ff}, {"gold", 0xffd700}, {"goldenrod", 0xdaa520}, {"gray", 0x808080},
    {"green", 0x008000}, {"greenyellow", 0xadff2f}, {"grey", 0x808080}, {"honeydew", 0xf0fff0},
    {"hotpink", 0xff69b4}, {"indianred", 0xcd5c5c}, {"indigo", 0x4b0082}, {"ivory", 0xfffff0},
    {"khaki", 0xf0e68c}, {"lavender", 0xe6e6fa}, {"lavenderblush", 0xfff0f5},
    {"lawngreen", 0x7cfc00}, {"lemonchiffon", 0xfffacd}, {"lightblue", 0xadd8e6},
    {"lightcoral", 0xf08080}, {"lightcyan", 0xe0ffff}, {"lightgoldenrodyellow", 0xfafad2},
    {"lightgray", 0xd3d3d3}, {"lightgreen", 0x90ee90}, {"lightgrey", 0xd3d3d3},
    {"lightpink", 0xffb6c1}, {"lightsalmon", 0xffa07a}, {"lightseagreen", 0x20b2aa},
    {"lightskyblue", 0x87cefa}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xb0c4de}, {"lightyellow", 0xffffe0}, {"lime", 0x00ff00},
    {"limegreen", 0x32cd32}, {"linen", 0xfaf0e6}, {"magenta", 0xff00ff}, {"maroon", 0x800000},
    {"mediumaquamarine", 0x66cdaa}, {"mediumblue", 0x0000cd}, {"mediumorchid", 0xba55d3},
    {"mediumpurple", 0x9370db}, {"mediumseagreen", 0x3cb371}, {"mediumslateblue", 0x7b68ee},
    {"mediumspringgreen", 0x00fa9a}, {"mediumturquoise", 0x48d1cc},
    {"mediumvioletred", 0xc71585}, {"midnightblue", 0x191970}, {"mintcream", 0xf5fffa},
    {"mistyrose", 0xffe4e1}, {"moccasin", 0xffe4b5}, {"navajowhite", 0xffdead},
    {"navy", 0x000080}, {"oldlace", 0xfdf5e6}, {"olive", 0x808000}, {"olivedrab", 0x6b8e23},
    {"orange", 0xffa500}, {"orangered", 0xff4500}, {"orchid", 0xda70d6},
    {"palegoldenrod", 0xeee8aa}, {"palegreen", 0x98fb98}, {"paleturquoise", 0xafeeee},
    {"palevioletred", 0xdb7093}, {"papayawhip", 0xffefd5}, {"peachpuff", 0xffdab9},
    {"peru", 0xcd853f}, {"pink", 0xffc0cb}, {"plum", 0xdda0dd}, {"powderblue", 0xb0e0e6},
    {"purple", 0x800080}, {"rebeccapurple", 0x663399}, {"red", 0xff0000},
    {"rosybrown", 0xbc8f8f}, {"royalblue", 0x4169e1}, {"saddlebrown", 0x8b4513},
    {"salmon", 0xfa8072}, {"sandybrown", 0xf4a460}, {"seagreen", 0x2e8b57},
    {"seashell", 0xfff5ee}, {"sienna", 0xa0522d}, {"silver", 0xc0c0c0}, {"skyblue", 0x87ceeb},
    {"slateblue", 0x6a5acd}, {"slategray", 0x708090}, {"slategrey", 0x708090},
    {"snow", 0xfffafa}, {"springgreen", 0x00ff7f}, {"steelblue", 0x4682b4}, {"tan", 0xd2b48c},
    {"teal", 0x008080}, {"thistle", 0xd8bfd8}, {"tomato", 0xff6347}, {"turquoise", 0x40e0d0},
    {"violet", 0xee82ee}, {"wheat", 0xf5deb3}, {"white", 0xffffff}, {"whitesmoke", 0xf5f5f5},
    {"yellow", 0xffff00}, {"yellowgreen", 0x9acd32},
};

std::optional<Color> named_color(std::string_view name) {
  // The longest name in the table has 20 characters, so longer identifiers can be turned away
  // before a lowercase copy is made.
  if (name.size() > 24) return std::nullopt;
  std::string lower = ascii_lower(name);
  // These two keywords have no 0xRRGGBB form and are therefore matched ahead of the table.
  if (lower == "transparent") return Color::transparent();
  if (lower == "currentcolor") return Color::current();
  // The binary search relies on kNamed staying sorted by name; an entry added out of order could
  // make itself or others unfindable. lower_bound gives the first name not less than the key,
  // hence the equality test that follows.
  auto it = std::lower_bound(std::begin(kNamed), std::end(kNamed), lower,
                             [](const NamedColor& c, const std::string& n) { return c.name < n; });
  if (it == std::end(kNamed) || it->name != lower) return std::nullopt;
  // For "tomato", 0xff6347 splits into 255, 99 and 71.
  return Color::rgba8((it->rgb >> 16) & 0xff, (it->rgb >> 8) & 0xff, it->rgb & 0xff);
}

// Takes digits in either case, so 'b' and 'B' both give 11. The result -1 marks a character that
// is not a hex digit, and callers must test for it before doing arithmetic.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One channel of a colour function: a number, a percentage or "none" (as 0), or a calc() number.
struct Channel {
  // Percentages are stored as written, so 50% is 50 with percent set, and the reader of the
  // channel divides by 100. For "none" the value stays 0.
  float value = 0;
  bool percent = false;
  bool is_none = false;
};

// Tries the plain token types first and falls back to an angle, then to calc(). Because a bare
// number is matched before the angle, a hue of 120 and one of 120deg give the same channel.
// allow_angle is set just for that hue.
std::optional<Channel> parse_channel(TokenStream& s, bool allow_angle) {
  const Token& t = s.peek_skip_ws();
  Channel c;
  if (t.type == TokenType::Number) {
    s.next();
    c.value = static_cast<float>(t.number);
    return c;
  }
  if (t.type == TokenType::Percentage) {
    s.next();
    c.value = static_cast<float>(t.number);
    c.percent = true;
    return c;
  }
  if (t.is_ident("none")) {
    s.next();
    c.is_none = true;
    return c;
  }
  if (allow_angle) {
    if (auto a = parse_angle(s)) {
      c.value = *a;
      return c;
    }
  }
  if (auto n = parse_calc_number(s)) {
    c.value = *n;
    return c;
  }
  return std::nullopt;
}

// std::clamp would pass a NaN straight through, as its comparisons are all false, so NaN is turned
// into 0 first. Later code relies on this when it rounds components to integers.
float clamp01(float v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0f, 1.0f); }

// Reads three channels and an optional alpha, then converts them. The separator after the first
// channel fixes the syntax for the rest: a comma selects the legacy form, in which the next
// separator must be a comma too and "none" is refused for the three channels. Text left over after
// the alpha makes the whole function invalid.
std::optional<Color> parse_color_function(TokenStream& args, bool hsl) {
  std::vector<Channel> ch;
  bool legacy = false;
  std::optional<Channel> alpha;
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      const Token& sep = args.peek_skip_ws();
      if (i == 1 && sep.type == TokenType::Comma) legacy = true;
      if (legacy) {
        if (sep.type != TokenType::Comma) return std::nullopt;
        args.next();
      }
    }
    auto c = parse_channel(args, hsl && i == 0);
    if (!c || (legacy && c->is_none)) return std::nullopt;
    ch.push_back(*c);
  }
  const Token& sep = args.peek_skip_ws();
  // Alpha follows a comma in the legacy form and a slash in the modern one. A mismatch, as in
  // rgb(1 2 3, 0.5), is not consumed here and fails the leftover check below.
  if (legacy ? sep.type == TokenType::Comma : sep.is_delim('/')) {
    args.next();
    alpha = parse_channel(args, false);
    if (!alpha) return std::nullopt;
  }
  if (!args.only_ws_left()) return std::nullopt;
  float a = 1;
  // Without an alpha the colour is opaque. 50% and 0.5 both give 0.5, values outside 0 to 1 are
  // clamped, and "none" means fully transparent.
  if (alpha && !alpha->is_none) a = clamp01(alpha->percent ? alpha->value / 100 : alpha->value);
  if (alpha && alpha->is_none) a = 0;
  if (!hsl) {
    // Legacy rgb() takes either all numbers or all percentages.
    if (legacy && (ch[0].percent != ch[1].percent || ch[1].percent != ch[2].percent)) return std::nullopt;
    float rgb[3];
    for (int i = 0; i < 3; ++i) {
      // Both notations end on the same scale: 100% and 255 become 1. Clamping follows, so 300 also
      // becomes 1 and -20 becomes 0.
      rgb[i] = ch[i].percent ? ch[i].value / 100 : ch[i].value / 255;
      rgb[i] = clamp01(rgb[i]);
    }
    return Color::rgba(rgb[0], rgb[1], rgb[2], a);
  }
  // hsl(): the hue is a number of degrees, saturation and lightness percentages (numbers are
  // accepted in the modern syntax as percentages' values).
  if (ch[0].percent) return std::nullopt;
  if (legacy && (!ch[1].percent || !ch[2].percent)) return std::nullopt;
  // fmod keeps the sign of its first argument, so a negative hue needs one more turn: -390 gives
  // -30 and then 330.
  float h = std::fmod(ch[0].value, 360.0f);
  if (h < 0) h += 360;
  float sat = clamp01(ch[1].value / 100), light = clamp01(ch[2].value / 100);
  // CSS Color 4, 7.1: hsl to rgb.
  auto f = [&](float n) {
    // Worked for hsl(120 100% 50%): amount is 0.5. For red (n = 0) k is 4, the inner minimum is 1
    // and the result 0. For green (n = 8) k wraps from 12 to 0, the minimum of -3 is raised to -1
    // and the result is 1. Blue (n = 4) has k = 8 and gives 0, so the colour is pure green.
    float k = std::fmod(n + h / 30, 12.0f);
    float amount = sat * std::min(light, 1 - light);
    return light - amount * std::max(-1.0f, std::min({k - 3, 9 - k, 1.0f}));
  };
  return Color::rgba(clamp01(f(0)), clamp01(f(8)), clamp01(f(4)), a);
}

}  // namespace

std::optional<Color> parse_hex_digits(std::string_view d) {
  int v[8];
  // The length test also protects v, which has room for eight digits, from the loop below.
  if (d.size() != 3 && d.size() != 4 && d.size() != 6 && d.size() != 8) return std::nullopt;
  for (std::size_t i = 0; i < d.size(); ++i) {
    v[i] = hex_value(d[i]);
    if (v[i] < 0) return std::nullopt;
  }
  if (d.size() <= 4) {
    // A single digit stands for itself doubled, and multiplying by 17 does just that: 8 becomes
    // 136, which is 0x88, and f becomes 255.
    float a = d.size() == 4 ? v[3] * 17 / 255.0f : 1;
    return Color::rgba8(v[0] * 17, v[1] * 17, v[2] * 17, a);
  }
  float a = d.size() == 8 ? (v[6] * 16 + v[7]) / 255.0f : 1;
  return Color::rgba8(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5], a);
}

std::optional<Color> parse_color(TokenStream& s) {
  // The position is saved before whitespace is skipped, so a caller whose colour fails to parse
  // can try another grammar from exactly the same place.
  std::uint32_t save = s.position();
  const Token& t = s.peek_skip_ws();
  std::optional<Color> out;
  if (t.type == TokenType::Hash) {
    s.next();
    out = parse_hex_digits(t.value);
  } else if (t.type == TokenType::Ident) {
    s.next();
    out = named_color(t.value);
  } else if (t.type == TokenType::Function) {
    bool rgb = t.is_function("rgb") || t.is_function("rgba");
    bool hsl = t.is_function("hsl") || t.is_function("hsla");
    if (rgb || hsl) {
      // The arguments get a stream of their own, so parse_color_function can insist that nothing
      // is left over inside the parentheses without looking at what follows the function in s.
      TokenStream args = s.enter(t);
      s.next();
      out = parse_color_function(args, hsl);
    }
  }
  if (!out) s.set_position(save);
  return out;
}

Color interpolate(const Color& a, const Color& b, float p) {
  // currentcolor has no components to mix until it is resolved, so the result switches from a to b
  // at the halfway point; p = 0.5 already gives b.
  if (a.current_color || b.current_color) return p < 0.5f ? a : b;
  // Interpolation in premultiplied sRGB (CSS Color 4, 12.3).
  float alpha = a.a + (b.a - a.a) * p;
  // Guards the division by alpha in mix, and also covers a p outside 0 to 1 that drives alpha
  // below zero.
  if (alpha <= 0) return Color::transparent();
  // Weighting by alpha keeps a fade from darkening. From opaque red to transparent black at p =
  // 0.5, alpha is 0.5 and red is (1 + (0 - 1) * 0.5) / 0.5 = 1, so the colour stays red while it
  // fades.
  auto mix = [&](float ca, float cb) { return (ca * a.a + (cb * b.a - ca * a.a) * p) / alpha; };
  return Color::rgba(clamp01(mix(a.r, b.r)), clamp01(mix(a.g, b.g)), clamp01(mix(a.b, b.b)),
                     clamp01(alpha));
}

void serialize(std::string& out, const Color& c) {
  if (c.current_color) {
    out += "currentcolor";
    return;
  }
  auto byte = [](float v) { return static_cast<int>(std::lround(clamp01(v) * 255)); };
  char buf[80];
  int n;
  if (c.a >= 1) {
    n = std::snprintf(buf, sizeof buf, "rgb(%d, %d, %d)", byte(c.r), byte(c.g), byte(c.b));
  } else {
    // Alpha with the fewest digits that round-trip through a byte (CSS OM colour serialisation).
    int ab = byte(c.a);
    // Two decimals are kept if they lead back to the same byte. Alpha 0.5 is byte 128, and 0.5
    // maps to 128 again, so it prints as 0.5. Byte 1 would round to 0, so it takes three decimals
    // and prints as 0.004.
    float two = std::round(ab / 255.0f * 100) / 100;
    float alpha = byte(two) == ab ? two : std::round(ab / 255.0f * 1000) / 1000;
    n = std::snprintf(buf, sizeof buf, "rgba(%d, %d, %d, %g)", byte(c.r), byte(c.g), byte(c.b), alpha);
  }
  out.append(buf, static_cast<std::size_t>(n));
}

}  // namespace cressa
