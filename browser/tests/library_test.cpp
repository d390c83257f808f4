/*
 * Exercises the experience library: building it from entries, merging a remote catalog into it for
 * a given audience, and finding entries by id, name or search text. Small helpers make shipped
 * entries and catalog manifests, which the tests pass to create or with_remote_catalog and then
 * compare by id order. A merge returns a new library and leaves its input as it was, so several
 * merges here start from the same shipped one. Search and name lookup share a fixture whose
 * titles, ids and tag lines overlap on purpose.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin_browser/library/browser_library.h"
#include "test_signing.h"

namespace {

using namespace kestrin_browser::library;
using kestrin_browser::catalog::CatalogAudience;
using kestrin_browser::catalog::CatalogManifest;
using kestrin_browser::catalog::ExperienceManifest;

// Each entry gets the same summary, so a search that looked there would return them all. The
// bundle path is built from entry.id, since the id parameter has already been moved from: "alpha"
// gives /opt/kestrin/alpha.wasm.
PublishedExperience bundled(std::string id, std::string title, std::string tag_line = "") {
  PublishedExperience entry;
  entry.id = std::move(id);
  entry.title = std::move(title);
  entry.tag_line = std::move(tag_line);
  entry.summary = "unique summary words";
  entry.source = ExperienceSource{ExperienceSource::Bundled{"/opt/kestrin/" + entry.id + ".wasm"}};
  return entry;
}

// Goes through the real catalog reader with a one-entry document, so the manifest has the form the
// library gets in use. The title is set afterwards and is not checked by the reader.
ExperienceManifest experience(std::string id, std::string title) {
  auto read = kestrin_browser::catalog::read_catalog_manifest(
      nlohmann::ordered_json{{"schemaVersion", 1},
                             {"catalogId", "c"},
                             {"revision", 1},
                             {"generatedAtUnixMs", 0},
                             {"experiences", {kestrin_browser::testing::valid_experience(id)}}}
          .dump());
  auto manifest = std::move(read.value().experiences.front());
  manifest.title = std::move(title);
  return manifest;
}

// Keeps the library's own order, so comparisons with this list check positions as well as
// membership.
std::vector<std::string> ids(const BrowserLibrary& library) {
  std::vector<std::string> out;
  for (const auto& entry : library.entries()) out.push_back(entry.id);
  return out;
}

TEST(BrowserLibrary, AnEmptyLibraryFindsNothing) {
  const BrowserLibrary library;
  EXPECT_EQ(library.get("orbit"), nullptr);
  EXPECT_EQ(library.resolve_name_or_id("orbit"), std::nullopt);
  EXPECT_TRUE(library.search("", 6).empty());
  EXPECT_TRUE(library.search("orbit", 6).empty());
}

TEST(BrowserLibrary, CreateValidatesIds) {
  EXPECT_TRUE(BrowserLibrary::create({bundled("a", "A"), bundled("b", "B")}));
  // The duplicate pair differs in title, so the id alone decides. The reported message includes
  // the offending id, which leaves nothing after the colon for the empty one.
  const std::vector<std::pair<std::vector<PublishedExperience>, std::string>> cases = {
      {{bundled("a", "A"), bundled("a", "Again")}, "duplicate experience id: a"},
      {{bundled(std::string(97, 'a'), "Long")}, "invalid experience id: " + std::string(97, 'a')},
      {{bundled("Upper", "Upper")}, "invalid experience id: Upper"},
      {{bundled("", "Empty")}, "invalid experience id: "},
  };
  for (const auto& [entries, message] : cases) {
    const auto library = BrowserLibrary::create(entries);
    ASSERT_FALSE(library);
    EXPECT_EQ(display_text(library.error()), message);
  }
}

TEST(BrowserLibrary, RemoteExperienceEntries) {
  // The expected initials take one capital per word, so "orbit garden deluxe" gives OGD. The tags
  // are upper-cased and joined with " / " into the tag line.
  auto manifest = experience("orbit-garden", "orbit garden deluxe");
  manifest.tags = {"space", "Calm"};
  manifest.curated = true;
  manifest.cover = kestrin_browser::catalog::MediaAsset{"https://cdn.example.test/c.png", 3, ""};
  const auto entry = remote_experience(manifest, std::filesystem::path("/opt/orbit.wasm"));
  EXPECT_EQ(entry.id, "orbit-garden");
  EXPECT_EQ(entry.tag_line, "SPACE / CALM");
  EXPECT_EQ(entry.initials, "OGD");
  EXPECT_EQ(entry.visual_class, "demo-visual visual-remote");
  EXPECT_EQ(entry.icon_url, std::nullopt);
  EXPECT_EQ(entry.cover_url, "https://cdn.example.test/c.png");
  EXPECT_TRUE(entry.curated);
  // get_if returns null when the variant holds another alternative, so the assertion below must
  // stop the test before the pointer is used.
  const auto* source = std::get_if<ExperienceSource::Catalog>(&entry.source.value);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->manifest, manifest);
  EXPECT_EQ(source->bundled_path, std::filesystem::path("/opt/orbit.wasm"));
}

TEST(BrowserLibrary, RemoteCatalogReplacesInPlaceAndAppendsForTheAudience) {
  const auto shipped = BrowserLibrary::create({bundled("alpha", "Alpha"), bundled("beta", "Beta")}).value();
  CatalogManifest manifest;
  manifest.experiences = {experience("gamma", "Gamma"), experience("alpha", "Alpha Remote"),
                          experience("delta", "Delta")};
  // Without this entitlement in the audience, delta must be left out while the rest of the catalog
  // still applies.
  manifest.experiences[2].required_entitlements = {"beta-access"};

  const auto library = BrowserLibrary::with_remote_catalog(shipped, manifest, CatalogAudience{}).value();
  // alpha keeps its first place although the catalog lists it second; gamma has no shipped entry,
  // so it goes to the end.
  EXPECT_EQ(ids(library), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  EXPECT_EQ(library.get("alpha")->title, "Alpha Remote");
  const auto* replaced = std::get_if<ExperienceSource::Catalog>(&library.get("alpha")->source.value);
  ASSERT_NE(replaced, nullptr);
  // Replacing the entry keeps the path of the shipped bundle next to the new manifest. gamma had
  // no bundle to inherit, so its path stays empty.
  EXPECT_EQ(replaced->bundled_path, std::filesystem::path("/opt/kestrin/alpha.wasm"));
  EXPECT_EQ(std::get_if<ExperienceSource::Catalog>(&library.get("gamma")->source.value)->bundled_path, std::nullopt);
  EXPECT_EQ(ids(shipped), (std::vector<std::string>{"alpha", "beta"}));  // unchanged

  // A second catalog replacing a catalog entry keeps the shipped path it carried.
  const auto again = BrowserLibrary::with_remote_catalog(library, manifest, CatalogAudience{}).value();
  EXPECT_EQ(std::get_if<ExperienceSource::Catalog>(&again.get("alpha")->source.value)->bundled_path,
            std::filesystem::path("/opt/kestrin/alpha.wasm"));

  // No client id, but the needed entitlement plus an unrelated one, which does no harm.
  const CatalogAudience entitled{std::nullopt, {"beta-access", "other"}};
  EXPECT_EQ(ids(BrowserLibrary::with_remote_catalog(shipped, manifest, entitled).value()),
            (std::vector<std::string>{"alpha", "beta", "gamma", "delta"}));

  // A client list applies to the whole catalog: an audience without a listed id gets just the
  // shipped entries, whatever its entitlements.
  manifest.allowed_client_ids = {"desk-1"};
  EXPECT_EQ(ids(BrowserLibrary::with_remote_catalog(shipped, manifest, entitled).value()),
            (std::vector<std::string>{"alpha", "beta"}));
  // Client ids compare with case, so "Desk-1" does not match "desk-1".
  EXPECT_EQ(ids(BrowserLibrary::with_remote_catalog(shipped, manifest, CatalogAudience{"Desk-1", {}}).value()),
            (std::vector<std::string>{"alpha", "beta"}));
  // Passing the client list does not replace the per-entry check: delta is still missing for lack
  // of beta-access.
  EXPECT_EQ(ids(BrowserLibrary::with_remote_catalog(shipped, manifest, CatalogAudience{"desk-1", {}}).value()),
            (std::vector<std::string>{"alpha", "beta", "gamma"}));
}

TEST(BrowserLibrary, RemoteCatalogRevalidatesIds) {
  CatalogManifest manifest;
  manifest.experiences = {experience("fine", "Fine"), experience("fine", "Twice")};
  // Set after the reader has run, so the merge itself has to catch the bad id.
  manifest.experiences[1].id = "Not_Valid";
  const auto library = BrowserLibrary::with_remote_catalog(BrowserLibrary(), manifest, CatalogAudience{});
  ASSERT_FALSE(library);
  EXPECT_EQ(display_text(library.error()), "invalid experience id: Not_Valid");
}

class LibrarySearch : public ::testing::Test {
 protected:
  // "garden" meets each rank here: the whole title of garden-walk, the start of the id gardener,
  // the inside of orbit-garden and, for deep-sea, just the tag line.
  BrowserLibrary library = BrowserLibrary::create({
                                                      bundled("orbit-garden", "Orbit Garden", "SPACE / CALM"),
                                                      bundled("garden-walk", "Garden", "OUTDOORS"),
                                                      bundled("deep-sea", "Deep-Sea Lab", "OCEAN / GARDEN"),
                                                      bundled("gardener", "The Gardener", ""),
                                                  })
                               .value();
};

TEST_F(LibrarySearch, RanksExactThenPrefixThenSubstringInLibraryOrder) {
  const std::vector<std::tuple<std::string, std::size_t, std::vector<std::string>>> cases = {
      {"", 10, {"orbit-garden", "garden-walk", "deep-sea", "gardener"}},
      {"kestrin://", 10, {"orbit-garden", "garden-walk", "deep-sea", "gardener"}},
      {"/", 2, {"orbit-garden", "garden-walk"}},
      {"garden", 0, {}},
      {"garden", 10, {"garden-walk", "gardener", "orbit-garden", "deep-sea"}},  // title exact, id prefix, substrings
      {"Orbit_Garden", 10, {"orbit-garden"}},
      {"ORBIT-GARDEN", 10, {"orbit-garden"}},
      {"  kestrin://experience/orbit-garden/ ", 10, {"orbit-garden"}},
      {"unique summary", 10, {}},  // the summary takes no part
      {"calm", 10, {"orbit-garden"}},
      {"deep sea lab", 10, {}},  // the title's hyphen never equals the query's space
      {"deep", 10, {"deep-sea"}},
  };
  for (const auto& [query, limit, expected] : cases) {
    EXPECT_EQ(library.search(query, limit), expected) << query;
  }
}

TEST_F(LibrarySearch, ResolvesNamesAndIds) {
  // Resolving needs a full match, so "orbit" finds nothing although search would. "Deep-Sea Lab"
  // fails on its own title, because the query's hyphen becomes a space and the title's does not.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"orbit garden", "orbit-garden"},
      {"ORBIT Garden", "orbit-garden"},
      {"kestrin://experience/garden-walk", "garden-walk"},
      {"the gardener", "gardener"},
      {"garden", "garden-walk"},
      {"Deep-Sea Lab", std::nullopt},
      {"orbit", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(library.resolve_name_or_id(text), expected) << text;
  EXPECT_NE(library.get("orbit-garden"), nullptr);
  // get compares the raw id, with no change of case or separators.
  EXPECT_EQ(library.get("Orbit-Garden"), nullptr);
}

TEST(NormalizeQuery, Steps) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Kestrin://Experience/Orbit_Garden//", "orbit garden"},
      {"kestrin://start", "start"},
      {"kestrin://experience/", ""},
      {"kestrin://experienc", "experienc"},  // too short for the experience prefix
      {"a--b", "a  b"},
      {"//", ""},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(normalize_query(text), expected) << text;
}

}  // namespace
