/*
 * Drives the artifact cache against real files under the fixture's root. Each experience has its
 * own folder, where an installed release is a .wasm file with a .json of the same stem, and an
 * unfinished download is a .part file. The tests install through the cache, often change those
 * files behind its back, and then check both its answers and what is left on disk. Install times
 * are small fixed numbers, so the order of age never depends on the clock.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "cache_fixture.h"
#include "kestrin_common/sha256.h"

namespace {

namespace fs = std::filesystem;
using kestrin_browser::cache::ArtifactStatus;
using kestrin_browser::cache::CacheError;
using kestrin_browser::cache::display_text;
using kestrin_browser::testing::CacheFixture;
using kestrin_browser::testing::read_text;
using kestrin_browser::testing::write_file;

using ArtifactCacheTest = CacheFixture;

// Nothing is installed or written before the queries, so each one must succeed with an empty
// answer rather than report the absent folder as an error.
TEST_F(ArtifactCacheTest, MissingRootIsAnEmptyCache) {
  const auto a = artifact("orbit", "1.0.0", 100);
  EXPECT_TRUE(cache_->all_entries().value().empty());
  EXPECT_TRUE(std::holds_alternative<ArtifactStatus::Missing>(cache_->status(a.manifest).value().value));
  EXPECT_FALSE(cache_->offline_release("orbit").value().has_value());
  EXPECT_TRUE(cache_->installed_experience_ids().value().empty());
  EXPECT_EQ(cache_->cleanup_interrupted_downloads().value(), 0u);
}

TEST_F(ArtifactCacheTest, FinalizeInstallsTheReleaseWithItsMetadata) {
  auto a = artifact("orbit", "1.4.0", 3000);
  // An upper-case digest in the manifest tells apart the places that keep its spelling from those
  // that normalise it: the file names keep it, while the metadata stores it in lower case.
  for (auto& c : a.manifest.artifact.sha256_hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto installed = install(*cache_, a, 1234);
  ASSERT_TRUE(installed.has_value()) << display_text(installed.error());
  // The stem is the version, a hyphen and the first 12 digits of the digest, so two builds with
  // the same version but different digests get different files.
  const std::string stem = "1.4.0-" + a.manifest.artifact.sha256_hex.substr(0, 12);
  EXPECT_EQ(*installed, root_ / "orbit" / (stem + ".wasm"));
  EXPECT_EQ(read_text(*installed), a.bytes);
  EXPECT_FALSE(fs::exists(cache_->partial_path(a.manifest)));

  const auto metadata = read_text(root_ / "orbit" / (stem + ".json"));
  std::string lower = a.manifest.artifact.sha256_hex;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The metadata is compared as text, so the order of the fields, the two-space indent and the
  // missing final newline are all part of what is fixed here.
  EXPECT_TRUE(metadata.starts_with("{\n  \"schemaVersion\": 1,\n  \"experienceId\": \"orbit\",\n")) << metadata;
  EXPECT_NE(metadata.find("\"sha256Hex\": \"" + lower + "\""), std::string::npos);
  // A new release counts as last used at the moment it was installed, so both times are 1234.
  EXPECT_NE(metadata.find("\"installedAtUnixMs\": 1234,\n  \"lastUsedAtUnixMs\": 1234\n}"), std::string::npos);
  EXPECT_FALSE(metadata.ends_with("\n"));

  const auto status = cache_->status(a.manifest).value();
  ASSERT_NE(std::get_if<ArtifactStatus::Current>(&status.value), nullptr);
  EXPECT_EQ(std::get_if<ArtifactStatus::Current>(&status.value)->path, *installed);
  EXPECT_EQ(cache_->installed_experience_ids().value(), std::set<std::string>{"orbit"});
  const auto offline = cache_->offline_release("orbit").value();
  ASSERT_TRUE(offline.has_value());
  EXPECT_EQ(offline->path, *installed);
  EXPECT_EQ(offline->version, "1.4.0");
}

// Each case spoils one thing in a good release. The refusal must name the fault, count as not
// retryable, leave the downloaded part where it was and put nothing at the final path.
TEST_F(ArtifactCacheTest, VerificationFailuresComeInOrderAndLeaveThePart) {
  const auto good = artifact("orbit", "1.0.0", 500);
  struct Case {
    const char* name;
    std::function<void(kestrin_browser::testing::SignedArtifact&)> change;
    // Subtracted from the real length to give the received size that is reported. The part file
    // still holds all 500 bytes, so a delta of 1 tests the reported count of 499 and not the
    // length of the file.
    std::uint64_t received_delta;
    std::string expected_prefix;
  };
  // The two cut signatures fail in different ways: 126 hex digits make 63 whole bytes, which is
  // too few, while 127 digits end in half a byte.
  const std::vector<Case> cases = {
      {"one byte short", [](auto&) {}, 1, "artifact size mismatch: expected 500, received 499"},
      {"wrong digest", [](auto& a) { a.manifest.artifact.sha256_hex = std::string(64, '0'); }, 0,
       "artifact digest mismatch: expected " + std::string(64, '0') + ", received "},
      {"unknown key", [](auto& a) { a.manifest.artifact.key_id = "other-key"; }, 0, "unknown artifact signing key: other-key"},
      {"short signature", [](auto& a) { a.manifest.artifact.signature_hex.resize(126); }, 0, "invalid artifact signature: "},
      {"odd signature", [](auto& a) { a.manifest.artifact.signature_hex.resize(127); }, 0, "invalid artifact signature: "},
      {"other signer",
       [](auto& a) {
         // A different key signs the same bytes under the same key id, so the key is found and the
         // signature is well formed, and only the verification itself can fail.
         kestrin_browser::testing::TestKey other;
         a.manifest.artifact.signature_hex = make_artifact("orbit", "1.0.0", a.bytes, other, "artifact-key", "https://x/").manifest.artifact.signature_hex;
       },
       0, "invalid artifact signature: signature did not verify"},
  };
  for (const auto& c : cases) {
    auto a = good;
    c.change(a);
    // Computed after the change, because the path comes from the manifest and a changed digest can
    // change the file name.
    const auto part = cache_->partial_path(a.manifest);
    write_file(part, a.bytes);
    auto result = cache_->finalize_part(a.manifest, part, a.bytes.size() - c.received_delta,
                                        kestrin_common::Sha256::digest(a.bytes), 1);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_TRUE(display_text(result.error()).starts_with(c.expected_prefix)) << c.name << ": " << display_text(result.error());
    EXPECT_TRUE(fs::exists(part)) << c.name;
    EXPECT_FALSE(fs::exists(cache_->artifact_path(a.manifest))) << c.name;
    EXPECT_FALSE(result.error().retryable()) << c.name;
  }
  // The cases share one cache, so this also shows that no refused release left an entry behind.
  EXPECT_TRUE(cache_->all_entries().value().empty());
}

// Spoils three installed releases in different ways, by changed content, an unknown schema version
// and a missing artifact, beside one intact release. The cache must neither list the spoiled ones
// nor delete their files.
TEST_F(ArtifactCacheTest, AlteredOrForeignReleasesAreInvisibleAndNeverEvicted) {
  const auto altered = artifact("altered", "1.0.0", 200, "https://x/", 2);
  const auto other_schema = artifact("schema", "1.0.0", 200, "https://x/", 3);
  const auto kept = artifact("kept", "1.0.0", 200, "https://x/", 4);
  const auto deleted = artifact("deleted", "1.0.0", 200, "https://x/", 13);
  ASSERT_TRUE(install(*cache_, altered, 1).has_value());
  ASSERT_TRUE(install(*cache_, other_schema, 2).has_value());
  ASSERT_TRUE(install(*cache_, kept, 3).has_value());
  ASSERT_TRUE(install(*cache_, deleted, 0).has_value());
  fs::remove(cache_->artifact_path(deleted.manifest));

  auto bytes = altered.bytes;
  // Flipping one bit keeps the length at 200 bytes, so comparing sizes would not reveal the
  // change.
  bytes[17] = static_cast<char>(bytes[17] ^ 1);
  write_file(cache_->artifact_path(altered.manifest), bytes);
  const auto schema_json = fs::path(cache_->artifact_path(other_schema.manifest)).replace_extension("json");
  auto text = read_text(schema_json);
  // 18 is the length of the searched text, from its opening quote to the digit, so exactly the
  // field and its value are replaced.
  text.replace(text.find("\"schemaVersion\": 1"), 18, "\"schemaVersion\": 2");
  write_file(schema_json, text);

  EXPECT_EQ(cache_->installed_experience_ids().value(), std::set<std::string>{"kept"});
  // With a limit of 0 and nothing protected, eviction removes every release it recognises, so the
  // returned list shows exactly which ones it can see.
  auto small = make_cache(0);
  EXPECT_TRUE(small->enforce_limit({}).value() == std::vector<fs::path>{cache_->artifact_path(kept.manifest)});
  EXPECT_TRUE(fs::exists(cache_->artifact_path(altered.manifest)));
  EXPECT_TRUE(fs::exists(cache_->artifact_path(other_schema.manifest)));
  // The metadata left without its artifact stays too, although its install time of 0 is the oldest
  // of the four.
  EXPECT_TRUE(fs::exists(fs::path(cache_->artifact_path(deleted.manifest)).replace_extension("json")));
  EXPECT_FALSE(cache_->offline_release("deleted").value().has_value());
}

TEST_F(ArtifactCacheTest, BrokenMetadataSkipsOnlyThatRelease) {
  const auto good = artifact("good", "1.0.0", 100);
  ASSERT_TRUE(install(*cache_, good, 5).has_value());
  // Two kinds of damage: this file is valid JSON without any of the fields, the next is not JSON
  // at all. Neither may make the listing fail or hide the good release.
  write_file(root_ / "broken" / "1.0.0-000000000000.json", "{}");
  write_file(root_ / "garbage" / "x.json", "not json");

  EXPECT_EQ(cache_->installed_experience_ids().value(), std::set<std::string>{"good"});
  EXPECT_TRUE(std::holds_alternative<ArtifactStatus::Current>(cache_->status(good.manifest).value().value));
  EXPECT_TRUE(cache_->offline_release("good").value().has_value());
}

// Rewrites one release's metadata so that it points at another release or out of the cache.
// Believing it would let eviction delete a file that belongs to someone else.
TEST_F(ArtifactCacheTest, MetadataNamingFilesOutsideItsFolderIsRefused) {
  const auto victim = artifact("victim", "1.0.0", 100, "https://x/", 5);
  const auto intruder = artifact("intruder", "1.0.0", 100, "https://x/", 6);
  ASSERT_TRUE(install(*cache_, victim, 1).has_value());
  ASSERT_TRUE(install(*cache_, intruder, 2).has_value());
  const auto intruder_json = fs::path(cache_->artifact_path(intruder.manifest)).replace_extension("json");
  const auto original = read_text(intruder_json);
  const std::string artifact_name = cache_->artifact_path(intruder.manifest).filename().string();
  const std::string victim_name = cache_->artifact_path(victim.manifest).filename().string();

  struct Case {
    const char* name;
    std::string from;
    std::string to;
  };
  // The first path, taken from the intruder's folder, leads to a file that really exists, so a
  // check for existence alone would accept it.
  const std::vector<Case> cases = {
      {"artifact file in another folder", "\"artifactFile\": \"" + artifact_name + "\"",
       "\"artifactFile\": \"../victim/" + victim_name + "\""},
      {"experience id of another folder", "\"experienceId\": \"intruder\"", "\"experienceId\": \"victim\""},
      {"experience id leaving the root", "\"experienceId\": \"intruder\"", "\"experienceId\": \"../intruder\""},
  };
  for (const auto& c : cases) {
    // Starting from the original text each time keeps every case down to a single wrong field.
    auto text = original;
    text.replace(text.find(c.from), c.from.size(), c.to);
    write_file(intruder_json, text);
    EXPECT_EQ(cache_->installed_experience_ids().value(), std::set<std::string>{"victim"}) << c.name;
    auto small = make_cache(0);
    // The victim's own path is protected, so its file could go only through the intruder's entry,
    // which might spell the same file as a path through the intruder's folder and so not match the
    // protected one.
    ASSERT_TRUE(small->enforce_limit({cache_->artifact_path(victim.manifest)}).has_value());
    EXPECT_TRUE(fs::exists(cache_->artifact_path(victim.manifest))) << c.name;
  }
}

// The older release was installed as well, yet asking for it gives Outdated with the path of
// 2.0.0. The newer one is later both in version and in install time.
TEST_F(ArtifactCacheTest, StatusComparesOnlyTheNewestRelease) {
  const auto older = artifact("orbit", "1.0.0", 100, "https://x/", 7);
  const auto newer = artifact("orbit", "2.0.0", 120, "https://x/", 8);
  ASSERT_TRUE(install(*cache_, older, 10).has_value());
  ASSERT_TRUE(install(*cache_, newer, 20).has_value());
  const auto status = cache_->status(older.manifest).value();
  const auto* outdated = std::get_if<ArtifactStatus::Outdated>(&status.value);
  ASSERT_NE(outdated, nullptr);
  EXPECT_EQ(outdated->installed_version, "2.0.0");
  EXPECT_EQ(outdated->path, cache_->artifact_path(newer.manifest));
  EXPECT_TRUE(std::holds_alternative<ArtifactStatus::Current>(cache_->status(newer.manifest).value().value));
}

TEST_F(ArtifactCacheTest, EvictionKeepsTheNewReleaseEvenAboveTheLimit) {
  // Two artifacts of 100 bytes fit within 250. Only artifact bytes can be counted, since two
  // metadata files would not fit into the remaining 50.
  auto limited = make_cache(250);
  const auto first = artifact("first", "1.0.0", 100, "https://x/", 9);
  const auto second = artifact("second", "1.0.0", 100, "https://x/", 10);
  ASSERT_TRUE(install(*limited, first, 1).has_value());
  ASSERT_TRUE(install(*limited, second, 2).has_value());
  EXPECT_EQ(limited->installed_experience_ids().value(), (std::set<std::string>{"first", "second"}));

  const auto third = artifact("third", "1.0.0", 100, "https://x/", 11);
  // The third artifact brings the total to 300, so the oldest one goes, which leaves 200. Its
  // metadata has to go with it.
  ASSERT_TRUE(install(*limited, third, 3).has_value());
  EXPECT_EQ(limited->installed_experience_ids().value(), (std::set<std::string>{"second", "third"}));
  EXPECT_FALSE(fs::exists(limited->artifact_path(first.manifest)));
  EXPECT_FALSE(fs::exists(fs::path(limited->artifact_path(first.manifest)).replace_extension("json")));

  const auto huge = artifact("huge", "1.0.0", 400, "https://x/", 12);
  // 400 bytes exceed the limit even alone. Both older releases are evicted, and the release just
  // installed stays although the total is still above 250.
  ASSERT_TRUE(install(*limited, huge, 4).has_value());
  EXPECT_EQ(limited->installed_experience_ids().value(), std::set<std::string>{"huge"});
}

TEST_F(ArtifactCacheTest, InstallingOverAnExistingFileHandsOutTheVerifiedDownload) {
  const auto a = artifact("orbit", "1.0.0", 300);
  // A file already at the final path must not be taken for a finished install: the path handed out
  // has to hold the downloaded bytes.
  write_file(cache_->artifact_path(a.manifest), "planted bytes that were never verified");
  auto installed = install(*cache_, a, 42);
  ASSERT_TRUE(installed.has_value());
  EXPECT_EQ(read_text(*installed), a.bytes);
  EXPECT_FALSE(fs::exists(cache_->partial_path(a.manifest)));
  EXPECT_TRUE(std::holds_alternative<ArtifactStatus::Current>(cache_->status(a.manifest).value().value));

  // Installing the same release again writes fresh metadata with the new time over the old.
  ASSERT_TRUE(install(*cache_, a, 77).has_value());
  const auto entries = cache_->all_entries().value();
  // The same version and digest give the same file names, so the second install replaces the first
  // entry instead of adding one.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].installed_at_unix_ms, 77u);
  EXPECT_EQ(entries[0].last_used_at_unix_ms, 77u);
  EXPECT_FALSE(fs::exists(cache_->partial_path(a.manifest)));
}

TEST_F(ArtifactCacheTest, CleanupRemovesLeftoverParts) {
  const auto a = artifact("orbit", "1.0.0", 100);
  write_file(cache_->partial_path(a.manifest), "half");
  // This part belongs to a release the test never describes in a manifest, so cleanup has to find
  // it by searching the folders.
  write_file(root_ / "other" / "2.0.0-abcdefabcdef.part", "half");
  write_file(root_ / "other" / "notes.txt", "kept");
  // Two parts are counted across two folders. The text file beside the second one stays, because
  // only the .part files are leftovers.
  EXPECT_EQ(cache_->cleanup_interrupted_downloads().value(), 2u);
  EXPECT_FALSE(fs::exists(cache_->partial_path(a.manifest)));
  EXPECT_TRUE(fs::exists(root_ / "other" / "notes.txt"));
}

}  // namespace
