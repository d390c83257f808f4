/*
 * Checks that a family name, a set of attributes or a character leads to the expected font face,
 * and that a font context reads and releases font files as it should. A name is turned into a
 * family id, the id and the wanted attributes into an index within that family's fonts, and the
 * entry there tells which file the face came from. Queries lead to font data instead, from which
 * metrics, glyphs and advances are read. Tests that only look fonts up share one context. Those
 * that count cached sources or faces, change the fontconfig environment or need an empty
 * collection build their own, so earlier tests cannot affect them.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "pelvar/font_context.h"
#include "pelvar/layout_context.h"
#include "test_fonts.h"

namespace {

using namespace pelvar;
using pelvar_test::read_file;

// Built at the first call and kept until the process ends. Whatever one test loads stays for the
// next, so no test may expect this context to be fresh.
FontContext& shared_fonts() {
  static FontContext fonts;
  return fonts;
}

// match_face answers an index into the family's fonts, which is why the family is looked up again
// for the result. The callers use the returned reference at once, while the context is alive.
const FontInfo& matched(FontContext& fonts, const char* family, FontAttributes wanted) {
  const auto id = fonts.collection.family_id(family);
  EXPECT_TRUE(id.has_value()) << family;
  const auto face = fonts.collection.match_face(*id, wanted);
  EXPECT_TRUE(face.has_value());
  return fonts.collection.family(*id)->fonts[*face];
}

// std::get throws std::bad_variant_access if the source holds something other than a path, so this
// works for faces that come from files.
std::string file_of(const FontInfo& info) { return std::get<std::string>(info.source.location); }

TEST(FontCollection, SystemFamiliesAndGenericsComeFromFontconfig) {
  auto& fonts = shared_fonts();
  for (const auto generic : all_generic_families) {
    EXPECT_FALSE(fonts.collection.generic_families(generic).empty()) << generic_family_name(generic);
  }
  const auto mono = fonts.collection.generic_families(GenericFamily::Monospace);
  // Which monospace family comes first depends on the machine's configuration, so the check asks
  // for a part of the name, not for one exact family.
  EXPECT_NE(fonts.collection.family(mono.front())->name.find("Mono"), std::string::npos);
  // A generic stands for the families the configuration prefers, not for every installed family.
  EXPECT_EQ(std::find(mono.begin(), mono.end(), *fonts.collection.family_id("DejaVu Serif")), mono.end());
  // CSS family names match without regard to ASCII case.
  EXPECT_EQ(fonts.collection.family_id("dejavu SANS"), fonts.collection.family_id("DejaVu Sans"));
  // An unknown name gives no family at all, unlike fontconfig's own matching, which answers with a
  // substitute.
  EXPECT_FALSE(fonts.collection.family_id("No Such Family").has_value());
}

TEST(FontCollection, ProprietaryFamiliesAnswerTheirMetricCompatibleStandIns) {
  auto& fonts = shared_fonts();
  if (!fonts.collection.family_id("Liberation Sans")) GTEST_SKIP() << "fonts-liberation2 is not installed";
  const auto names = fonts.collection.family_names();
  if (std::find(names.begin(), names.end(), "Arial") != names.end()) GTEST_SKIP() << "Arial itself is installed";
  EXPECT_EQ(fonts.collection.family_id("ARIAL"), fonts.collection.family_id("Liberation Sans"));
  EXPECT_EQ(fonts.collection.family_id("Times New Roman"), fonts.collection.family_id("Liberation Serif"));
  EXPECT_EQ(fonts.collection.family_id("Courier New"), fonts.collection.family_id("Liberation Mono"));
  // Only metric twins: Helvetica is another design.
  EXPECT_FALSE(fonts.collection.family_id("Helvetica").has_value());
}

// A font of the stack is read only when text is set in it: a generic family stands for every
// family the system names for it, and a desktop with many fonts installed names many.
TEST(FontCollection, AGenericStackReadsOnlyTheFontFilesItUses) {
  struct Case {
    std::vector<QueryFamily> stack;
    const char* text;
    // The number of entries the source cache must hold once the text has been built.
    std::size_t files;
  };
  const std::vector<QueryFamily> liberation_then_dejavu{QueryFamily::named("Liberation Sans"),
                                                        QueryFamily::named("DejaVu Sans")};
  const Case cases[] = {
      {TextStyle{}.font_stack, "plain latin text", 1},  // sans-serif
      {liberation_then_dejavu, "plain latin text", 1},
      // Liberation Sans has no Arabic: the meem is set in DejaVu Sans.
      {liberation_then_dejavu, "latin and \u0645", 2},
  };
  for (const Case& c : cases) {
    // A new context for each case starts with an empty source cache, so the count comes from this
    // text alone.
    FontContext fonts;
    LayoutContext layouts;
    Layout layout;
    TextStyle style;
    style.font_stack = c.stack;
    auto& builder = layouts.tree_builder(fonts, 1, style);
    builder.push_text(c.text);
    builder.build_into(layout);
    // Building the layout is enough to choose and read the fonts; the lines need not be broken
    // first. In the second case DejaVu Sans is in the stack but stays unread, because Liberation
    // Sans covers the whole text.
    EXPECT_EQ(fonts.source_cache.size(), c.files) << c.text;
  }
}

TEST(FontCollection, MatchesWidthStyleAndWeightInCssOrder) {
  auto& fonts = shared_fonts();
  struct Case {
    const char* family;
    FontAttributes wanted;
    const char* file_suffix;
  };
  // The wanted attributes are weight, width as a fraction of normal, and style. Where no face fits
  // exactly, a near one is taken: 900 settles for bold, and a width of 0.7 for the condensed face.
  const Case cases[] = {
      {"DejaVu Sans", {400, 1, FontStyle::normal()}, "/DejaVuSans.ttf"},
      {"DejaVu Sans", {700, 1, FontStyle::normal()}, "/DejaVuSans-Bold.ttf"},
      {"DejaVu Sans", {900, 1, FontStyle::normal()}, "/DejaVuSans-Bold.ttf"},
      // Below 400 lighter faces come first: 300 takes the 200 face, not 400.
      {"DejaVu Sans", {300, 1, FontStyle::normal()}, "/DejaVuSans-ExtraLight.ttf"},
      // Italic falls back to oblique when the family has no italic face.
      {"DejaVu Sans", {400, 1, FontStyle::italic()}, "/DejaVuSans-Oblique.ttf"},
      {"DejaVu Sans", {400, 0.875f, FontStyle::normal()}, "/DejaVuSansCondensed.ttf"},
      {"DejaVu Sans", {700, 0.7f, FontStyle::oblique(20)}, "/DejaVuSansCondensed-BoldOblique.ttf"},
      {"Liberation Serif", {400, 1, FontStyle::italic()}, "/LiberationSerif-Italic.ttf"},
      {"Liberation Serif", {600, 1, FontStyle::oblique(20)}, "/LiberationSerif-BoldItalic.ttf"},
      // Values far outside the scales still find the nearest face; not-a-number counts as normal.
      {"DejaVu Sans", {-1e30f, 1, FontStyle::normal()}, "/DejaVuSans-ExtraLight.ttf"},
      {"DejaVu Sans", {1e30f, 1, FontStyle::normal()}, "/DejaVuSans-Bold.ttf"},
      {"DejaVu Sans", {std::numeric_limits<float>::infinity(), 1, FontStyle::normal()}, "/DejaVuSans-Bold.ttf"},
      {"DejaVu Sans", {std::nanf(""), std::nanf(""), FontStyle::normal()}, "/DejaVuSans.ttf"},
      {"DejaVu Sans", {400, 1e30f, FontStyle::normal()}, "/DejaVuSans.ttf"},
      {"DejaVu Sans", {400, -1e30f, FontStyle::normal()}, "/DejaVuSansCondensed.ttf"},
  };
  for (const auto& c : cases) {
    const auto file = file_of(matched(fonts, c.family, c.wanted));
    // Each suffix starts with a slash so that the whole file name has to match, while the folder
    // may differ between systems.
    EXPECT_TRUE(file.ends_with(c.file_suffix)) << c.family << " " << c.wanted.weight << " got " << file;
  }
}

// The font's bytes with its revision (the head table's fontRevision, 16.16 fixed point) set.
std::vector<std::uint8_t> with_revision(std::vector<std::uint8_t> font, std::uint32_t revision) {
  // Font files store numbers with the high byte first, so they are put together by shifts,
  // whatever the byte order of the machine. Nothing checks the bounds: the caller must pass a
  // complete font file.
  const auto u16 = [&](std::size_t at) { return std::uint32_t(font[at]) << 8 | font[at + 1]; };
  const auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
  for (std::size_t table = 0, count = u16(4); table < count; ++table) {
    // The table directory starts at byte 12 with 16 bytes per record: tag, checksum, offset,
    // length. For table 2 the record is at 44 and its offset field at 52. The revision lies 4
    // bytes into the head table, after the version.
    const std::size_t record = 12 + 16 * table;
    if (std::string(font.begin() + std::ptrdiff_t(record), font.begin() + std::ptrdiff_t(record + 4)) != "head") continue;
    const std::size_t at = u32(record + 8) + 4;
    // The highest byte goes first: 0x00020000 is written as 0, 2, 0, 0. The table's checksum is
    // left as it was.
    for (int i = 0; i < 4; ++i) font[at + std::size_t(i)] = std::uint8_t(revision >> (24 - 8 * i));
  }
  return font;
}

// Two packages can install one family twice (fonts-liberation and fonts-liberation2 both hold
// Liberation Sans): the newer revision sets the text, as fontconfig (and so every other program on
// the machine) chooses, wherever the files lie.
TEST(FontCollection, OfTwoInstalledCopiesOfAFaceTheNewerRevisionIsUsed) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("pelvar-revisions-" + std::to_string(::getpid()));
  const std::vector<std::uint8_t> dejavu = read_file(pelvar_test::kDejaVuSans);
  ASSERT_FALSE(dejavu.empty());
  const char* const previous = std::getenv("FONTCONFIG_FILE");
  // The text is copied because setenv may invalidate the pointer that getenv returned. Afterwards
  // the pointer only tells whether the variable was set at all.
  const std::string kept = previous ? previous : "";
  // The newer revision lies in folder a in the first round and in folder b in the second, so the
  // order of the folders cannot explain the result.
  for (const auto& [first, second] : {std::pair{0x00010000u, 0x00020000u}, std::pair{0x00020000u, 0x00010000u}}) {
    // This also removes the fontconfig cache of the previous round, which describes files that are
    // about to be replaced.
    fs::remove_all(folder);
    for (const auto& [name, revision] : {std::pair{"a", first}, std::pair{"b", second}}) {
      fs::create_directories(folder / name);
      const auto bytes = with_revision(dejavu, revision);
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before the context scans the folders.
      std::ofstream(folder / name / "DejaVuSans.ttf", std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Only the two folders are listed, so a DejaVu Sans installed on the system cannot be chosen,
    // and the cache stays inside the temporary folder.
    std::ofstream(folder / "fonts.conf") << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (folder / "a").string()
                                         << "</dir><dir>" << (folder / "b").string() << "</dir><cachedir>"
                                         << (folder / "cache").string() << "</cachedir></fontconfig>\n";
    // This has to come before the context is built, because the context finds its fonts through
    // this configuration.
    setenv("FONTCONFIG_FILE", (folder / "fonts.conf").c_str(), 1);
    FontContext fonts;
    const fs::path newer = folder / (first > second ? "a" : "b") / "DejaVuSans.ttf";
    EXPECT_EQ(file_of(matched(fonts, "DejaVu Sans", {400, 1, FontStyle::normal()})), newer.string());
  }
  // Contexts built by later tests in this process need the system's fonts again. A variable that
  // was unset before is removed, not set to an empty string.
  if (previous) {
    setenv("FONTCONFIG_FILE", kept.c_str(), 1);
  } else {
    unsetenv("FONTCONFIG_FILE");
  }
  fs::remove_all(folder);
}

TEST(FontCollection, SynthesisCoversWhatTheFaceLacks) {
  const FontAttributes regular{400, 1, FontStyle::normal()};
  // The first argument is the face at hand, the second what is wanted. Italic carries no angle of
  // its own and gets 14 degrees, while oblique passes on the angle it asks for.
  EXPECT_EQ(synthesis_for(regular, {400, 1, FontStyle::italic()}).skew_degrees, 14.0f);
  EXPECT_EQ(synthesis_for(regular, {400, 1, FontStyle::oblique(20)}).skew_degrees, 20.0f);
  EXPECT_TRUE(synthesis_for(regular, {700, 1, FontStyle::normal()}).embolden);
  EXPECT_EQ(synthesis_for({400, 1, FontStyle::italic()}, {400, 1, FontStyle::italic()}), Synthesis{});
}

TEST(FontCollection, RegistersFontsFromMemoryAndRefusesOtherBytes) {
  // With this option false the collection starts without the system's fonts, so every family found
  // below was registered here.
  FontContext fonts(FontCollection(FontCollection::Options{false}));
  EXPECT_TRUE(fonts.collection.family_names().empty());
  const auto before = fonts.collection.generation();

  const Blob bytes(read_file(pelvar_test::kDejaVuSans));
  const auto registered = fonts.collection.register_fonts(bytes);
  ASSERT_TRUE(registered.has_value());
  ASSERT_EQ(registered->size(), 1u);
  EXPECT_EQ(fonts.collection.family(registered->front().family)->name, "DejaVu Sans");
  EXPECT_GT(fonts.collection.generation(), before);

  // The same bytes may be registered again under another name. The given name and attributes
  // replace those in the file, so this regular face reports a weight of 700.
  const auto renamed = fonts.collection.register_fonts(bytes, "Web Face", FontAttributes{700, 1, FontStyle::italic()});
  ASSERT_TRUE(renamed.has_value());
  const auto id = fonts.collection.family_id("web face");
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(fonts.collection.family(*id)->fonts.front().attributes.weight, 700);
  EXPECT_TRUE(fonts.collection.family(*id)->fonts.front().has_char(U'A'));

  // No bytes, bytes without any font signature, and a valid TrueType signature that announces 255
  // tables in a file of 12 bytes, which has no room for even one table record.
  for (const auto& junk : {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>(100, 0x41),
                           std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0}}) {
    const auto result = fonts.collection.register_fonts(Blob(junk));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), FontError::NotAFont);
  }
  // A truncated font file is refused or yields faces that can still be asked about safely.
  auto truncated = read_file(pelvar_test::kDejaVuSans);
  // The start of the file survives, but table data beyond 4096 bytes is gone although the
  // directory still points to it.
  truncated.resize(4096);
  const Blob cut(truncated);
  if (fonts.collection.register_fonts(cut)) {
    (void)fonts.metrics(FontData{cut, 0}, 16);
    (void)fonts.glyph_for(FontData{cut, 0}, U'A');
  }
}

TEST(FontCollection, CoverageIsWhatShapingCanMap) {
  // A font whose character map is gone maps no character, although FreeType would make one up from
  // the glyph names: its text must fall back to other fonts instead of drawing missing glyphs.
  auto bytes = read_file(pelvar_test::kDejaVuSans);
  const std::size_t count = (std::size_t(bytes[4]) << 8) | bytes[5];
  for (std::size_t i = 0; i < count; ++i) {
    auto tag = bytes.begin() + std::ptrdiff_t(12 + i * 16);
    // Changing only the tag hides the table from a lookup by name while all offsets and sizes stay
    // valid, so the file still registers as a font.
    if (std::equal(tag, tag + 4, "cmap")) tag[3] = 'X';
  }
  FontContext fonts(FontCollection(FontCollection::Options{false}));
  const Blob blob(std::move(bytes));
  const auto registered = fonts.collection.register_fonts(blob, "No Map");
  ASSERT_TRUE(registered.has_value());
  const auto& face = registered->front().fonts.front();
  EXPECT_FALSE(face.has_char(U'A'));
  // The recorded coverage and the actual glyph lookup have to agree; otherwise a face could be
  // chosen for text it cannot map.
  EXPECT_FALSE(fonts.glyph_for(FontData{blob, 0}, U'A').has_value());
  // The unchanged file is the counter-check: it shows that the missing table, and nothing else,
  // took the coverage away.
  const auto regular = fonts.collection.register_fonts(Blob(read_file(pelvar_test::kDejaVuSans)));
  ASSERT_TRUE(regular.has_value());
  EXPECT_TRUE(regular->front().fonts.front().has_char(U'A'));
}

TEST(FontCollection, FallbackFindsAFontWithTheCharacter) {
  auto& fonts = shared_fonts();
  // The result is a pair of family id and index into that family's fonts.
  const auto found = fonts.collection.fallback_for(U'\u0645', FontAttributes{});  // Arabic meem
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(fonts.collection.family(found->first)->fonts[found->second].has_char(U'\u0645'));
  // A private-use character that no installed font is expected to cover: the answer is empty, not
  // an arbitrary font.
  EXPECT_FALSE(fonts.collection.fallback_for(U'\U0010FFFD', FontAttributes{}).has_value());
}

TEST(FontContext, MetricsAndAdvancesAtASize) {
  auto& fonts = shared_fonts();
  auto query = fonts.query();
  const QueryFamily family = QueryFamily::named("DejaVu Sans");
  query.set_families({&family, 1});
  std::optional<QueryFont> font;
  // Candidates arrive one by one; Stop ends the search, so this keeps the first match.
  query.matches_with([&](const QueryFont& f) {
    font = f;
    return QueryStatus::Stop;
  });
  ASSERT_TRUE(font.has_value());
  const auto m = fonts.metrics(font->data, 20);
  ASSERT_TRUE(m.has_value());
  EXPECT_GT(m->ascent, 15);
  EXPECT_GT(m->descent, 3);
  ASSERT_TRUE(m->x_height.has_value());
  // Dividing by the size gives a fraction of the em: about 11 pixels at size 20, give or take one.
  EXPECT_NEAR(*m->x_height / 20, 0.55, 0.05);
  ASSERT_TRUE(m->cap_height.has_value());
  EXPECT_GT(*m->cap_height, *m->x_height);
  // Offsets count upwards from the baseline, so an underline is negative and a strikethrough
  // positive. The descent above is a positive distance downwards.
  EXPECT_LT(m->underline_offset, 0);
  EXPECT_GT(m->strikethrough_offset, 0);
  const auto zero = fonts.glyph_for(font->data, U'0');
  ASSERT_TRUE(zero.has_value());
  const auto advance = fonts.advance(font->data, *zero, 20);
  ASSERT_TRUE(advance.has_value());
  EXPECT_NEAR(*advance, 20 * 0.636, 0.1);  // DejaVu Sans digits are 1303 of 2048 units wide
  EXPECT_FALSE(fonts.glyph_for(font->data, U'\u6C34').has_value());
  EXPECT_TRUE(fonts.normalize(font->data, {}).empty());  // not a variable font
}

TEST(FontContext, FacesOfReleasedFontFilesDoNotPileUp) {
  FontContext fonts;
  const QueryFamily family = QueryFamily::named("DejaVu Sans");
  auto dejavu = [&] {
    auto query = fonts.query();
    query.set_families({&family, 1});
    std::optional<FontData> data;
    query.matches_with([&](const QueryFont& f) {
      data = f.data;
      return QueryStatus::Stop;
    });
    return *data;
  };
  // Each round reads the file again after the source cache let it go, as pruning does over time.
  for (int round = 0; round < 4; ++round) {
    // The font data is a temporary that ends with this statement, so the prune that follows gives
    // up the cache's hold on the file and the next round reads it anew.
    EXPECT_TRUE(fonts.metrics(dejavu(), 16).has_value());
    fonts.source_cache.prune(0, true);
  }
  // Four rounds read four separate copies, yet only one face is left: those of released copies
  // were dropped along the way.
  EXPECT_EQ(fonts.faces().size(), 1u);
  // Bytes that a layout still holds keep their face.
  const FontData held = dejavu();
  EXPECT_TRUE(fonts.metrics(held, 16).has_value());
  fonts.source_cache.prune(0, true);
  EXPECT_TRUE(fonts.metrics(dejavu(), 16).has_value());
  // One face belongs to the copy in held, the other to the copy read after the prune. Both come
  // from the same file but from different bytes, so they do not share a face.
  EXPECT_EQ(fonts.faces().size(), 2u);
  EXPECT_TRUE(fonts.metrics(held, 16).has_value());
}

}  // namespace
