/*
 * Exercises reading and writing JSON by means of tables that describe structs and enums. Each
 * sample type has a specialization with its keys or variant names, and read_document and
 * write_document work from it. The table thus decides which keys may be missing, what each
 * position of the array form means and in which order fields are written. The tests go from
 * accepted forms through refused records and broken syntax to the written text, which is read
 * back.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "kestrin_common/json_record.h"

namespace {

enum class Shape { Round, Square };

struct Corner {
  std::string label;
  std::uint64_t weight = 0;
  // Lets the tests compare whole records; a field added later is compared without further change.
  bool operator==(const Corner&) const = default;
};

// The initial values here matter: they are what a field keeps when its optional key is missing.
struct Sample {
  std::uint32_t version = 0;
  std::string name;
  std::optional<Corner> corner;
  std::vector<std::string> tags;
  std::set<std::string> members;
  bool flag = false;
  Shape shape = Shape::Round;
  bool operator==(const Sample&) const = default;
};

}  // namespace

// A specialization has to stand in a namespace that encloses the template, so the unnamed
// namespace is closed before these and opened again after them. They must also come before the
// first read_document or write_document that uses them.
template <>
struct kestrin_common::json::JsonEnum<Shape> {
  static constexpr std::string_view name = "Shape";
  // The position is the enumerator's value: "round" is 0 and "square" is 1. A new enumerator needs
  // its name at the same place.
  static constexpr std::array<std::string_view, 2> names = {"round", "square"};
};

template <>
struct kestrin_common::json::JsonRecord<Corner> {
  // Shown in messages such as "expected struct Corner with 2 elements".
  static constexpr std::string_view name = "Corner";
  // No presence is given, so both keys are required. The order is also that of the array form,
  // where ["c", 3] is the label and then the weight.
  static constexpr FieldInfo fields[] = {
      field<&Corner::label>("label"),
      field<&Corner::weight>("weight"),
  };
};

template <>
struct kestrin_common::json::JsonRecord<Sample> {
  static constexpr std::string_view name = "Sample";
  // Only the first two fields are required, so an array may stop after them: [2, "p"] is accepted
  // and [1] is not. Moving a line changes both the meaning of arrays and the order of the output.
  static constexpr FieldInfo fields[] = {
      field<&Sample::version>("version"),
      field<&Sample::name>("name"),
      field<&Sample::corner>("corner", Presence::Optional),
      field<&Sample::tags>("tags", Presence::Optional),
      field<&Sample::members>("members", Presence::Optional),
      field<&Sample::flag>("flag", Presence::Optional),
      field<&Sample::shape>("shape", Presence::Optional),
  };
};

namespace {

using kestrin_common::json::read_document;
using kestrin_common::json::write_document;

TEST(JsonRecord, ReadsObjectsWithDefaultsAndSkipsUnknownKeys) {
  // The two large numbers are the highest u32 and u64 values; the second would be rounded to 2^64
  // on its way through a double. -1e400 is beyond the range of a double but sits under an unknown
  // key, so it does no harm. The keys of "corner" are in reverse order, and white space may follow
  // the document.
  const auto sample = read_document<Sample>(
      R"({"name":"n","extra":{"deep":[1,{"x":null}]},"huge":-1e400,"version":4294967295,"tags":["b","a","b"],)"
      R"("members":["b","a","b"],"corner":{"weight":18446744073709551615,"label":"c"},"shape":"square"} )"
      "\n\t");
  ASSERT_TRUE(sample) << sample.error();
  EXPECT_EQ(sample->version, 4294967295u);
  EXPECT_EQ(sample->corner, (Corner{"c", 18446744073709551615u}));
  // The vector keeps order and duplicates, the set below drops both.
  EXPECT_EQ(sample->tags, (std::vector<std::string>{"b", "a", "b"}));
  EXPECT_EQ(sample->members, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(sample->shape, Shape::Square);

  // A null for the optional corner reads as no value, just like a missing key.
  const auto minimal = read_document<Sample>(R"({"version":1,"name":"","corner":null})");
  ASSERT_TRUE(minimal) << minimal.error();
  Sample expected;
  expected.version = 1;
  EXPECT_EQ(*minimal, expected);
}

TEST(JsonRecord, AcceptsPositionalRecordsAndOneKeyEnumObjects) {
  // Every position is filled here, with the nested record as an array too and the enum as an
  // object whose only value is null.
  const auto sample = read_document<Sample>(R"([2, "p", ["c", 3], [], [], true, {"round": null}])");
  ASSERT_TRUE(sample) << sample.error();
  EXPECT_EQ(*sample, (Sample{2, "p", Corner{"c", 3}, {}, {}, true, Shape::Round}));
  const auto short_form = read_document<Sample>(R"([2, "p"])");
  ASSERT_TRUE(short_form) << short_form.error();
  EXPECT_FALSE(short_form->corner);
}

TEST(JsonRecord, RefusesMalformedRecordsWithNamedErrors) {
  // Numbers are quoted as they were written, so 1.0 and 1e400 keep their form, and 4294967296 is
  // one above the highest u32. The path to the value comes last, as in corner.weight or tags[1],
  // and is left out at the top level. A repeated key is refused even if it is unknown. For arrays
  // the message gives the full number of fields, 7, although two would do.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"name":"n"})", "missing field `version`"},
      {R"({"version":1,"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"version":1,"name":"a","x":1,"x":2})", "duplicate field `x`"},
      {R"({"version":-1,"name":"a"})", "invalid value: integer `-1`, expected u32 at version"},
      {R"({"version":4294967296,"name":"a"})", "invalid value: integer `4294967296`, expected u32 at version"},
      {R"({"version":1.0,"name":"a"})", "invalid type: floating point `1.0`, expected u32 at version"},
      {R"({"version":1e400,"name":"a"})", "invalid type: floating point `1e400`, expected u32 at version"},
      {R"({"version":1,"name":"a","corner":{"label":"c","weight":18446744073709551616}})",
       "invalid value: integer `18446744073709551616`, expected u64 at corner.weight"},
      {R"({"version":"1","name":"a"})", "invalid type: string \"1\", expected u32 at version"},
      {R"({"version":1,"name":"a","corner":{}})", "missing field `label` at corner"},
      {R"({"version":1,"name":"a","tags":["x",7]})", "invalid type: integer `7`, expected a string at tags[1]"},
      {R"({"version":1,"name":"a","flag":"yes"})", "invalid type: string \"yes\", expected a boolean at flag"},
      {R"({"version":1,"name":"a","shape":"oval"})",
       "unknown variant \"oval\", expected one of `round`, `square` at shape"},
      {R"({"version":1,"name":"a","shape":{"round":1}})",
       "invalid type: integer `1`, expected unit variant at shape.round"},
      {R"({"version":1,"name":"a","shape":{}})", "invalid value: map, expected map with a single key at shape"},
      {R"({"version":1,"name":"a","shape":3})", "invalid type: integer `3`, expected enum Shape at shape"},
      {R"("text")", "invalid type: string \"text\", expected struct Sample"},
      {R"([1])", "invalid length 1, expected struct Sample with 7 elements"},
      {R"([1,"a",null,[],[],false,"round",0])", "invalid length 8, expected struct Sample with 7 elements"},
      {R"({"version":1,"name":"a","corner":["c"]})", "invalid length 1, expected struct Corner with 2 elements at corner"},
  };
  for (const auto& [text, message] : cases) {
    const auto sample = read_document<Sample>(text);
    ASSERT_FALSE(sample) << text;
    EXPECT_EQ(sample.error(), message) << text;
  }
}

TEST(JsonRecord, RefusesBrokenDocuments) {
  // Among these are text after the end, a trailing comma, half a surrogate pair, a byte that is
  // not UTF-8, deep nesting and a comment. The loop asks only for some message, not for a certain
  // wording.
  const std::vector<std::string> broken = {
      "",
      R"({"version":1,"name":"a"} x)",
      R"({"version":1,"name":"a"}{})",
      R"({"version":1,"name":"a",})",
      R"({"version":1,"name":"a\ud800"})",
      "{\"version\":1,\"name\":\"\xff\"}",
      std::string(200, '[') + std::string(200, ']'),
      R"({"version":1,"name":"a", // comment
         })",
  };
  for (const auto& text : broken) {
    const auto sample = read_document<Sample>(text);
    ASSERT_FALSE(sample) << text;
    EXPECT_FALSE(sample.error().empty());
  }
  // These brackets are never closed, yet the depth is what is reported: the limit is met before
  // the end of the text.
  EXPECT_EQ(read_document<Sample>(std::string(200, '[')).error(), "nesting deeper than 128 levels");
  // A NUL byte does not end the document: what follows it is not white space.
  const std::string valid = R"({"version":1,"name":"a"})";
  // The lengths are given because a string made from a plain literal would end at its first NUL.
  // The three cases put the NUL right at the end, before further text, and inside a string value,
  // where 25 counts all characters.
  for (const auto& text : {valid + std::string(1, '\0'), valid + std::string("\0 {\"x\"", 6),
                           std::string("{\"version\":1,\"name\":\"a\0\"}", 25)}) {
    const auto sample = read_document<Sample>(text);
    ASSERT_FALSE(sample) << text;
    EXPECT_TRUE(sample.error().starts_with("syntax error: NUL byte at offset")) << sample.error();
  }
}

TEST(JsonRecord, WritesTwoSpacePrettyJsonInTableOrder) {
  // The members are given as b, a and come out sorted because they are a set. No line break
  // follows the last brace.
  const Sample sample{1, "n", Corner{"c", 2}, {"t"}, {"b", "a"}, true, Shape::Square};
  const auto text = write_document(sample);
  ASSERT_TRUE(text) << text.error();
  EXPECT_EQ(*text,
            "{\n"
            "  \"version\": 1,\n"
            "  \"name\": \"n\",\n"
            "  \"corner\": {\n"
            "    \"label\": \"c\",\n"
            "    \"weight\": 2\n"
            "  },\n"
            "  \"tags\": [\n"
            "    \"t\"\n"
            "  ],\n"
            "  \"members\": [\n"
            "    \"a\",\n"
            "    \"b\"\n"
            "  ],\n"
            "  \"flag\": true,\n"
            "  \"shape\": \"square\"\n"
            "}");
  EXPECT_EQ(read_document<Sample>(*text).value(), sample);
  Sample not_utf8;
  not_utf8.name = "\xff";
  // Invalid UTF-8 makes writing fail; it is neither replaced nor passed on into a document that
  // the reader would refuse.
  EXPECT_FALSE(write_document(not_utf8));
}

}  // namespace
