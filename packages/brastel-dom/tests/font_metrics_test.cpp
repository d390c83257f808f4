#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "brastel_dom/cressa_to_pelvar/query_font_family.h"
#include "brastel_dom/font_metrics/font_metrics.h"

namespace {

using namespace brastel_dom;
using brastel_dom::cressa::FontFamily;
using brastel_dom::cressa::GenericFontFamily;

text::SharedFontContext shared_fonts() {
  static const auto fonts = text::make_default_font_context();
  return fonts;
}

brastel_dom::cressa::FontQuery query_for(std::vector<FontFamily> families) {
  brastel_dom::cressa::FontQuery q;
  q.families = std::move(families);
  return q;
}

FontFamily named(const char* name) { return FontFamily{false, GenericFontFamily::SansSerif, name}; }
FontFamily generic(GenericFontFamily g) { return FontFamily{true, g, ""}; }

std::vector<std::uint8_t> read_font(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t be32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return (std::uint32_t(d[at]) << 24) | (std::uint32_t(d[at + 1]) << 16) | (std::uint32_t(d[at + 2]) << 8) | d[at + 3];
}

// The offset of a table in an sfnt file, or 0 when it has none.
std::size_t table_offset(const std::vector<std::uint8_t>& font, const char (&tag)[5]) {
  const std::size_t count = (std::size_t(font[4]) << 8) | font[5];
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 12 + i * 16;
    if (std::equal(tag, tag + 4, font.begin() + std::ptrdiff_t(record))) return be32(font, record + 8);
  }
  return 0;
}

// Registers font bytes under a family name of their own in a fresh font context with the system fonts.
text::SharedFontContext fonts_with(std::vector<std::uint8_t> bytes, const char* family) {
  auto fonts = text::make_default_font_context();
  const std::scoped_lock lock(fonts->mutex);
  EXPECT_TRUE(fonts->context.collection.register_fonts(pelvar::Blob(std::move(bytes)), family).has_value());
  return fonts;
}

constexpr const char* kLiberationSans = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

TEST(FontMetricsProvider, BaseSizesOfGenericFamilies) {
  const font_metrics::BrastelFontMetricsProvider provider(shared_fonts());
  EXPECT_FLOAT_EQ(provider.base_size_for_generic(GenericFontFamily::Monospace), 13.0f);
  for (const auto g : {GenericFontFamily::Serif, GenericFontFamily::SansSerif, GenericFontFamily::Cursive,
                       GenericFontFamily::Fantasy, GenericFontFamily::SystemUi}) {
    EXPECT_FLOAT_EQ(provider.base_size_for_generic(g), 16.0f);
  }
  EXPECT_EQ(font_metrics::BrastelFontMetricsProvider::debug_name(), "BrastelFontMetricsProvider");
}

TEST(FontMetricsProvider, MeasuresTheFirstFontThatHasTheCharacters) {
  const font_metrics::BrastelFontMetricsProvider provider(shared_fonts());
  // A family that does not exist is passed over for the next one.
  const auto m = provider.query_font_metrics(query_for({named("No Such Font"), named("DejaVu Sans Mono")}), 20);
  ASSERT_TRUE(m.zero_advance_measure.has_value());
  EXPECT_NEAR(*m.zero_advance_measure, 20.0f * 1233 / 2048, 0.01);  // every DejaVu Sans Mono glyph is 1233 units
  ASSERT_TRUE(m.x_height && m.cap_height);
  EXPECT_GT(*m.cap_height, *m.x_height);
  EXPECT_NEAR(m.ascent, 20.0f * 1901 / 2048, 0.05);
  EXPECT_FALSE(m.script_percent_scale_down.has_value());
  // Nothing matches: no lengths and an ascent of 0.
  const auto none = provider.query_font_metrics(query_for({named("No Such Font")}), 16);
  EXPECT_FALSE(none.zero_advance_measure || none.x_height || none.cap_height || none.ic_width);
  EXPECT_EQ(none.ascent, 0.0f);
}

TEST(FontMetricsProvider, ConvertsTheEngineUnits) {
  brastel_dom::cressa::FontQuery q;
  q.weight_x64 = 700 * 64;
  q.stretch_x64 = 75 * 64;
  const auto bold = font_metrics::font_attributes(q);
  EXPECT_FLOAT_EQ(bold.weight, 700);
  EXPECT_FLOAT_EQ(bold.width, 0.75f);
  EXPECT_EQ(bold.style, pelvar::FontStyle::normal());
  q.style_x256 = brastel_dom::cressa::kItalicStyle;
  EXPECT_EQ(font_metrics::font_attributes(q).style, pelvar::FontStyle::italic());
  q.style_x256 = 20 * 256;
  EXPECT_EQ(font_metrics::font_attributes(q).style, pelvar::FontStyle::oblique(20));
  q.variations = {{pelvar::Tag::from_chars('w', 'g', 'h', 't').value, 650}};
  const auto v = font_metrics::font_variations(q);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].tag, pelvar::Tag::from_chars('w', 'g', 'h', 't'));
  EXPECT_FLOAT_EQ(v[0].value, 650);
}

TEST(FontMetricsProvider, AnswersQueriesFromSeveralThreads) {
  const font_metrics::BrastelFontMetricsProvider provider(shared_fonts());
  const auto expected = provider.query_font_metrics(query_for({generic(GenericFontFamily::Serif)}), 16);
  std::vector<std::thread> threads;
  std::vector<float> ascents(4);
  for (std::size_t i = 0; i < ascents.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int k = 0; k < 50; ++k) {
        ascents[i] = provider.query_font_metrics(query_for({generic(GenericFontFamily::Serif)}), 16).ascent;
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const float a : ascents) EXPECT_FLOAT_EQ(a, expected.ascent);
}

TEST(QueryFontFamily, MapsGenericsAndPlatformNames) {
  using pelvar::GenericFamily;
  using pelvar::QueryFamily;
  struct Case {
    FontFamily in;
    QueryFamily out;
  };
  const Case cases[] = {
      {generic(GenericFontFamily::Serif), QueryFamily::generic(GenericFamily::Serif)},
      {generic(GenericFontFamily::Monospace), QueryFamily::generic(GenericFamily::Monospace)},
      {generic(GenericFontFamily::Cursive), QueryFamily::generic(GenericFamily::Cursive)},
      {generic(GenericFontFamily::Fantasy), QueryFamily::generic(GenericFamily::Fantasy)},
      {generic(GenericFontFamily::SystemUi), QueryFamily::generic(GenericFamily::SystemUi)},
      {generic(GenericFontFamily::None), QueryFamily::generic(GenericFamily::SansSerif)},
      {named("-apple-system"), QueryFamily::generic(GenericFamily::SystemUi)},
      {named("BlinkMacSystemFont"), QueryFamily::generic(GenericFamily::SystemUi)},
      {named("-Apple-System"), QueryFamily::named("-Apple-System")},
      {named("Helvetica"), QueryFamily::named("Helvetica")},
  };
  for (const auto& c : cases) EXPECT_EQ(cressa_to_pelvar::query_font_family(c.in), c.out) << c.in.name;
}

TEST(FontMetricsProvider, MeasuresChInTheNextFontWhenTheFirstLacksTheDigit) {
  // Liberation Sans with its character map renamed: the face is there, but it maps no character.
  auto bytes = read_font(kLiberationSans);
  const std::size_t count = (std::size_t(bytes[4]) << 8) | bytes[5];
  for (std::size_t i = 0; i < count; ++i) {
    if (std::equal(bytes.begin() + std::ptrdiff_t(12 + i * 16), bytes.begin() + std::ptrdiff_t(16 + i * 16), "cmap")) {
      bytes[15 + i * 16] = 'X';
    }
  }
  const font_metrics::BrastelFontMetricsProvider provider(fonts_with(std::move(bytes), "No Digits"));
  const auto m = provider.query_font_metrics(query_for({named("No Digits"), named("DejaVu Sans Mono")}), 20);
  ASSERT_TRUE(m.zero_advance_measure.has_value());
  EXPECT_NEAR(*m.zero_advance_measure, 20.0f * 1233 / 2048, 0.01);  // the monospace digit, not Liberation's
  EXPECT_NEAR(m.ascent, 20.0f * 1901 / 2048, 0.05);                 // nor does it have a space
}

// Liberation Sans with a character map of one entry, U+6C34 to the glyph of its digit zero.
std::vector<std::uint8_t> font_with_only_water() {
  auto bytes = read_font(kLiberationSans);
  pelvar::FontContext fonts(pelvar::FontCollection(pelvar::FontCollection::Options{false}));
  const auto zero = fonts.glyph_for(pelvar::FontData{pelvar::Blob(bytes), 0}, U'0');
  EXPECT_TRUE(zero.has_value());
  // cmap version 0 with one encoding record (Windows, Unicode BMP) and a format 4 subtable of two
  // segments: U+6C34 alone, and the closing U+FFFF.
  const std::uint16_t delta = static_cast<std::uint16_t>(zero.value_or(0) - 0x6C34);
  const std::uint16_t words[] = {0, 1, 3, 1, 0, 12,  // header; record: platform, encoding, offset (32 bits)
                                 4, 32, 0, 4, 4, 1, 0,  // format, length, language, segCountX2, search fields
                                 0x6C34, 0xFFFF, 0,     // end codes, pad
                                 0x6C34, 0xFFFF,        // start codes
                                 delta, 1, 0, 0};       // deltas, range offsets
  const std::size_t count = (std::size_t(bytes[4]) << 8) | bytes[5];
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t record = 12 + i * 16;
    if (!std::equal(bytes.begin() + std::ptrdiff_t(record), bytes.begin() + std::ptrdiff_t(record + 4), "cmap")) continue;
    const std::size_t at = be32(bytes, record + 8);
    EXPECT_GE(be32(bytes, record + 12), sizeof words);
    for (std::size_t w = 0; w < std::size(words); ++w) {
      bytes[at + 2 * w] = static_cast<std::uint8_t>(words[w] >> 8);
      bytes[at + 2 * w + 1] = static_cast<std::uint8_t>(words[w]);
    }
    for (int b = 0; b < 4; ++b) bytes[record + 12 + std::size_t(b)] = static_cast<std::uint8_t>(sizeof words >> (24 - 8 * b));
  }
  return bytes;
}

TEST(FontMetricsProvider, MeasuresTheIdeographOnlyInAFontOfTheStack) {
  const font_metrics::BrastelFontMetricsProvider provider(fonts_with(font_with_only_water(), "Water"));
  // A stack whose fonts lack U+6C34 has no ic, whatever other font on the machine has it: the font
  // given here, and the CJK fonts of desktops that have them.
  EXPECT_FALSE(provider.query_font_metrics(query_for({named("DejaVu Sans Mono")}), 20).ic_width.has_value());
  const auto m = provider.query_font_metrics(query_for({named("DejaVu Sans Mono"), named("Water")}), 20);
  ASSERT_TRUE(m.ic_width.has_value());
  EXPECT_NEAR(*m.ic_width, 20.0f * 1139 / 2048, 0.01);  // the advance of Liberation Sans' digits
  ASSERT_TRUE(m.zero_advance_measure.has_value());
  EXPECT_NEAR(*m.zero_advance_measure, 20.0f * 1233 / 2048, 0.01);  // still DejaVu Sans Mono's
}

TEST(FontMetricsProvider, ReadsOnlyTheFontFilesItMeasures) {
  // The ideograph is in neither font: neither file needs reading for it, and the digit and the
  // space are in the first.
  const auto fonts = text::make_default_font_context();
  const font_metrics::BrastelFontMetricsProvider provider(fonts);
  const auto m = provider.query_font_metrics(query_for({named("DejaVu Sans Mono"), named("Liberation Sans")}), 20);
  EXPECT_TRUE(m.zero_advance_measure.has_value());
  EXPECT_FALSE(m.ic_width.has_value());
  const std::scoped_lock lock(fonts->mutex);
  EXPECT_EQ(fonts->context.source_cache.size(), 1u);
}

TEST(FontMetricsProvider, AnXHeightRecordedAsZeroIsLeftOut) {
  auto bytes = read_font(kLiberationSans);
  const std::size_t os2 = table_offset(bytes, "OS/2");
  ASSERT_NE(os2, 0u);
  ASSERT_GE((bytes[os2] << 8) | bytes[os2 + 1], 2);  // version 2 and later record sxHeight and sCapHeight
  const auto plain = font_metrics::BrastelFontMetricsProvider(fonts_with(bytes, "Plain"))
                         .query_font_metrics(query_for({named("Plain")}), 20);
  ASSERT_TRUE(plain.x_height.has_value());
  EXPECT_NEAR(*plain.x_height, 20.0f * 1082 / 2048, 0.01);
  bytes[os2 + 86] = bytes[os2 + 87] = 0;  // sxHeight
  const auto m = font_metrics::BrastelFontMetricsProvider(fonts_with(std::move(bytes), "Zero X Height"))
                     .query_font_metrics(query_for({named("Zero X Height")}), 20);
  EXPECT_FALSE(m.x_height.has_value());
  ASSERT_TRUE(m.cap_height.has_value());
  EXPECT_NEAR(*m.cap_height, 20.0f * 1409 / 2048, 0.01);
  EXPECT_NEAR(m.ascent, plain.ascent, 0.001);
}

}  // namespace
