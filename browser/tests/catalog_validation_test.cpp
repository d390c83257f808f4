/*
 * Builds catalog manifests as JSON, changes one aspect at a time and checks what the reader, the
 * validator and the manifest's own helpers make of them. Reading and validating are separate
 * stages: the reader turns text into a CatalogManifest and rejects wrong shapes, while the
 * validator judges values that were read without trouble. The validation cases therefore pass
 * through both stages, and the reader's error cases stop at the first. The table-driven tests take
 * a fresh valid manifest for each case, so no change carries over into the next one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kestrin_browser/catalog/catalog_manifest.h"
#include "kestrin_browser/catalog/validation.h"
#include "test_signing.h"

namespace {

using namespace kestrin_browser::catalog;
using kestrin_browser::testing::valid_experience;
using kestrin_browser::testing::valid_manifest;
using Json = nlohmann::ordered_json;

// Reads a manifest that the test expects to be readable. A failed read marks the test as failed
// but lets it go on with a default manifest, so later checks may fail as a consequence; the first
// message is the one to look at.
CatalogManifest read(const Json& manifest) {
  auto read = read_catalog_manifest(manifest.dump());
  EXPECT_TRUE(read) << read.error();
  return read.value_or(CatalogManifest{});
}

TEST(CatalogDocuments, ReadsOptionalFieldsSetsAndAlternativeForms) {
  auto manifest = valid_manifest();
  manifest["allowedClientIds"] = {"b", "a", "b"};
  // This reference is used only before the push_back below, which can reallocate the array and
  // leave it dangling.
  auto& experience = manifest["experiences"][0];
  experience["tags"] = {"space", "calm", "space"};
  experience["requiredEntitlements"] = {"beta", "beta"};
  experience["icon"] = nullptr;
  // The two-character digest is deliberate: the reader accepts it, because digest length is a
  // matter for the validator.
  experience["cover"] = {{"url", "https://cdn.example.test/c.png"}, {"sizeBytes", 5}, {"sha256Hex", "ab"}};
  // A single-key object holding null is another spelling of the plain string "character".
  experience["category"] = {{"character", nullptr}};
  experience["unknownKey"] = {{"anything", {1, 2, 3}}};
  // An experience in positional form, members in table order.
  manifest["experiences"].push_back(Json::array(
      {"second", "2", "Second", "", "application",
       Json::array({"kestrin-local://second.wasm", 1, std::string(64, 'b'), "k", std::string(128, '1')})}));

  const auto read_back = read(manifest);
  EXPECT_EQ(read_back.allowed_client_ids, (std::set<std::string>{"a", "b"}));
  // Asserted rather than expected, since the checks below index both entries.
  ASSERT_EQ(read_back.experiences.size(), 2u);
  const auto& first = read_back.experiences[0];
  // Tags keep their order and repeats, whereas the client ids and entitlements are sets: "b", "a",
  // "b" became two entries.
  EXPECT_EQ(first.tags, (std::vector<std::string>{"space", "calm", "space"}));
  EXPECT_EQ(first.required_entitlements, (std::set<std::string>{"beta"}));
  EXPECT_FALSE(first.icon);
  ASSERT_TRUE(first.cover);
  EXPECT_EQ(first.cover->size_bytes, 5u);
  EXPECT_EQ(first.category, ExperienceCategory::Character);
  EXPECT_FALSE(first.curated);
  EXPECT_EQ(read_back.experiences[1].category, ExperienceCategory::Application);
  EXPECT_EQ(read_back.experiences[1].artifact.url, "kestrin-local://second.wasm");
}

TEST(CatalogDocuments, ReaderErrorsNameTheKeyOrValue) {
  // Each case pairs a change with the exact message. Errors inside the document end in a path such
  // as experiences[0].icon; a key missing at the top level has no path to add.
  const std::vector<std::pair<std::function<void(Json&)>, std::string>> cases = {
      {[](Json& m) { m["experiences"][0]["icon"] = Json::object(); }, "missing field `url` at experiences[0].icon"},
      {[](Json& m) { m["experiences"][0]["category"] = "robot"; },
       "unknown variant \"robot\", expected one of `object`, `place`, `character`, `application` at "
       "experiences[0].category"},
      {[](Json& m) { m.erase("experiences"); }, "missing field `experiences`"},
      {[](Json& m) { m["revision"] = -3; }, "invalid value: integer `-3`, expected u64 at revision"},
      {[](Json& m) { m["experiences"][0]["curated"] = 1; },
       "invalid type: integer `1`, expected a boolean at experiences[0].curated"},
  };
  for (const auto& [mutate, message] : cases) {
    auto manifest = valid_manifest();
    mutate(manifest);
    // Calls the reader directly, because the read helper would count the expected failure as a
    // test failure.
    const auto read_back = read_catalog_manifest(manifest.dump());
    ASSERT_FALSE(read_back) << manifest.dump();
    EXPECT_EQ(read_back.error(), message);
  }
  // Written as raw text because a Json object holds one value per key, so dump() could not produce
  // the repetition.
  EXPECT_FALSE(read_catalog_manifest(R"({"schemaVersion":1,"schemaVersion":1})"));
}

// Validation yields a single message, so the order of the rules matters: with schema 2 and the id
// "BAD" together, only the schema is reported.
TEST(CatalogValidation, ReportsTheFirstRuleBroken) {
  const std::string artifact_invalid = "artifact metadata is incomplete or invalid";
  const std::string media_invalid = "media URL, size, or digest is invalid";
  // Shared by version and title, whose rules differ: a version of one space passes, while a title
  // made only of whitespace, including the wide space U+3000, does not. The NUL case passes its
  // length of 7 explicitly, or the string would end after "1".
  const std::string names_invalid = "version and title must be valid";
  const auto experience_error = [](std::string id, const std::string& message) {
    return "invalid experience " + id + ": " + message;
  };
  // The returned change copies key and value, since it runs after this call has ended. The cases
  // sit on both sides of each limit: a digest of 63 or 65 digits fails, and 64 passes in either
  // letter case.
  const auto artifact = [](const char* key, Json value) {
    return [=](Json& m) { m["experiences"][0]["artifact"][key] = value; };
  };
  const auto icon = [](const char* key, Json value) {
    return [=](Json& m) {
      auto& icon = m["experiences"][0]["icon"];
      // Fills in a complete valid icon before replacing one key, so only that key can break a
      // rule. A size of 33554432 passes and one more byte fails.
      icon = {{"url", "https://cdn.example.test/i.png"}, {"sizeBytes", 10}, {"sha256Hex", std::string(64, 'c')}};
      icon[key] = value;
    };
  };
  const auto experience = [](const char* key, Json value) {
    return [=](Json& m) { m["experiences"][0][key] = value; };
  };
  // Appends after the base experience, so adding "orbit-garden" again makes a duplicate, while
  // "Orbit-garden" fails on its capital letter instead.
  const auto add = [](Json e) { return [=](Json& m) { m["experiences"].push_back(e); }; };

  // An empty expected text means the manifest is valid.
  const std::vector<std::pair<std::function<void(Json&)>, std::string>> cases = {
      {[](Json&) {}, ""},
      {[](Json& m) { m["experiences"] = Json::array(); }, ""},
      {[](Json& m) { m["schemaVersion"] = 2, m["catalogId"] = "BAD"; }, "unsupported catalog schema: 2"},
      {[](Json& m) { m["catalogId"] = std::string(96, 'c'); }, ""},
      {[](Json& m) { m["catalogId"] = std::string(97, 'c'); }, "invalid catalog: catalogId must be a lowercase identifier"},
      {[](Json& m) { m["catalogId"] = "Kestrin"; }, "invalid catalog: catalogId must be a lowercase identifier"},
      {[](Json& m) { m["catalogId"] = ""; }, "invalid catalog: catalogId must be a lowercase identifier"},
      {experience("id", "Orbit"),
       experience_error("Orbit", "id must contain lowercase ASCII letters, digits, or hyphens")},
      {experience("id", "orbit.garden"),
       experience_error("orbit.garden", "id must contain lowercase ASCII letters, digits, or hyphens")},
      {add(valid_experience("orbit-garden")), experience_error("orbit-garden", "duplicate id")},
      {add(valid_experience("Orbit-garden")),
       experience_error("Orbit-garden", "id must contain lowercase ASCII letters, digits, or hyphens")},
      {experience("version", "1/0"), experience_error("orbit-garden", names_invalid)},
      {experience("version", "1\\0"), experience_error("orbit-garden", names_invalid)},
      {experience("version", std::string("1\0.wasm", 7)), experience_error("orbit-garden", names_invalid)},
      {experience("version", ""), experience_error("orbit-garden", names_invalid)},
      {experience("version", " "), ""},
      {experience("title", " \t\xE3\x80\x80"), experience_error("orbit-garden", names_invalid)},
      {artifact("sizeBytes", 0), experience_error("orbit-garden", artifact_invalid)},
      {artifact("url", "http://cdn.example.test/a.wasm"), experience_error("orbit-garden", artifact_invalid)},
      {artifact("url", "HTTPS://cdn.example.test/a.wasm"), experience_error("orbit-garden", artifact_invalid)},
      {artifact("url", "kestrin-local://orbit.wasm"), ""},
      {artifact("sha256Hex", std::string(63, 'a')), experience_error("orbit-garden", artifact_invalid)},
      {artifact("sha256Hex", std::string(65, 'a')), experience_error("orbit-garden", artifact_invalid)},
      {artifact("sha256Hex", std::string(63, 'A') + "g"), experience_error("orbit-garden", artifact_invalid)},
      {artifact("sha256Hex", std::string(64, 'F')), ""},
      {artifact("keyId", " \n"), experience_error("orbit-garden", artifact_invalid)},
      {artifact("signatureHex", std::string(126, '0')), experience_error("orbit-garden", artifact_invalid)},
      {artifact("signatureHex", std::string(130, '0')), experience_error("orbit-garden", artifact_invalid)},
      {artifact("signatureHex", std::string(127, '0')), experience_error("orbit-garden", artifact_invalid)},
      {artifact("signatureHex", std::string(128, 'E')), ""},
      {icon("sizeBytes", 0), experience_error("orbit-garden", media_invalid)},
      {icon("sizeBytes", 33554433), experience_error("orbit-garden", media_invalid)},
      {icon("sizeBytes", 33554432), ""},
      {icon("url", "http://cdn.example.test/i.png"), experience_error("orbit-garden", media_invalid)},
      {icon("url", "kestrin-local://i.png"), ""},
      {icon("sha256Hex", "abc"), experience_error("orbit-garden", media_invalid)},
      {[](Json& m) {
         // The cover obeys the same media rule as the icon; size and digest are valid here,
         // leaving the URL scheme as the cause.
         m["experiences"][0]["cover"] = {{"url", "ftp://x"}, {"sizeBytes", 1}, {"sha256Hex", std::string(64, '0')}};
       },
       experience_error("orbit-garden", media_invalid)},
  };
  for (const auto& [mutate, expected] : cases) {
    auto manifest = valid_manifest();
    mutate(manifest);
    const auto result = validate_catalog(read(manifest));
    if (expected.empty()) {
      // The streamed text is evaluated only when the check fails, so error() is not called on a
      // successful result.
      EXPECT_TRUE(result) << manifest.dump() << ": " << display_text(result.error());
    } else {
      ASSERT_FALSE(result) << manifest.dump();
      EXPECT_EQ(display_text(result.error()), expected);
    }
  }
}

TEST(CatalogDocuments, EqualityComparesEveryFieldExactly) {
  const auto base = read(valid_manifest());
  auto other = base;
  EXPECT_EQ(base, other);
  other.generated_at_unix_ms += 1;
  EXPECT_NE(base, other);
  // Starting again from base gives each inequality a single cause.
  other = base;
  other.experiences[0].artifact.sha256_hex = std::string(64, 'A');  // same digest, other case
  EXPECT_NE(base, other);
  other = base;
  other.experiences[0].tags = {"x"};
  EXPECT_NE(base, other);
}

// Initials win once trimmed, cut to three characters; blank ones fall back to the first letters of
// up to three title words, with ASCII letters capitalised. In the accented case, three characters
// take five bytes.
TEST(CatalogDocuments, FallbackInitials) {
  struct Case {
    std::string initials, title, expected;
  };
  const std::vector<Case> cases = {
      {"  ab ", "Ignored Title", "ab"},
      {"abcd", "Ignored", "abc"},
      {"\xC3\xA9t\xC3\xA9s", "", "\xC3\xA9t\xC3\xA9"},       // three characters, not three bytes
      {"", "orbit garden of light and sound", "OGO"},
      {"", "\xC3\xA9toile  polaire", "\xC3\xA9P"},             // non-ASCII stays as it is
      {"\t", "solo", "S"},
      {" ", " \n", ""},
  };
  for (const auto& c : cases) {
    ExperienceManifest manifest;
    manifest.initials = c.initials;
    manifest.title = c.title;
    EXPECT_EQ(manifest.fallback_initials(), c.expected) << c.title;
  }
}

}  // namespace
