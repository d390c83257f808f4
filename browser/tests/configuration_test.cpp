/*
 * Checks how browser settings are derived from environment variables, and how a trust manifest's
 * JSON and its hexadecimal keys are parsed. The configuration tests share one process environment,
 * so their fixture resets it before each test; a test then sets its own variables and reads the
 * result. The trust and error tests take their input as arguments and need no fixture. Failures
 * are compared by their exact text, so rewording a message means changing the expectation here
 * too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "kestrin_browser/configuration/browser_configuration.h"
#include "kestrin_browser/configuration/trust_manifest.h"
#include "kestrin_common/ascii.h"
#include "test_signing.h"

namespace {

using namespace kestrin_browser::configuration;

class ConfigurationTest : public ::testing::Test {
 protected:
  // Environment variables outlive a test in the same process, and some may be inherited from the
  // shell. A variable that a new test sets belongs in this list, or its value leaks into later
  // tests.
  void SetUp() override {
    for (const char* name : {"KESTRIN_BROWSER_CATALOG_URL", "KESTRIN_BROWSER_CATALOG_PATH", "KESTRIN_BROWSER_STATE_DIR",
                             "KESTRIN_BROWSER_CACHE_DIR", "KESTRIN_BROWSER_CLIENT_ID", "KESTRIN_BROWSER_ENTITLEMENTS",
                             "KESTRIN_BROWSER_GUEST_CALL_LIMIT_MS", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
      unsetenv(name);
    }
    setenv("HOME", "/home/tester", 1);
  }
  // Uses EXPECT because ASSERT can't be used in a function that returns a value. On an error the
  // test is marked failed and goes on with a default configuration. The streamed text is evaluated
  // only on failure, so error() isn't called on a success.
  static BrowserConfiguration read() {
    auto configuration = BrowserConfiguration::from_environment();
    EXPECT_TRUE(configuration) << display_text(configuration.error());
    return configuration.value_or(BrowserConfiguration{});
  }
};

TEST_F(ConfigurationTest, DefaultsComeFromThePerUserFolders) {
  const auto configuration = read();
  EXPECT_EQ(configuration.catalog_cache_path, "/home/tester/.config/Kestrin/Browser/catalog.json");
  EXPECT_EQ(configuration.cache_root, "/home/tester/.cache/Kestrin/Browser/experiences");
  EXPECT_EQ(configuration.client_id, std::nullopt);
  EXPECT_TRUE(configuration.entitlements.empty());
  // This build sets no default catalog host, so without a variable there is no catalog.
  EXPECT_EQ(default_catalog_url(), "");
  EXPECT_EQ(configuration.catalog_source, std::nullopt);
  EXPECT_EQ(default_state_dir(), std::filesystem::path("/home/tester/.config/Kestrin/Browser"));
}

TEST_F(ConfigurationTest, CatalogSourceFromTheVariables) {
  struct Case {
    const char* url;   // nullptr: unset
    const char* path;  // nullptr: unset
    std::optional<CatalogSource> expected;
    // When true, reading must fail and `expected` is not looked at.
    bool conflict = false;
  };
  using Remote = CatalogSource::Remote;
  using Local = CatalogSource::Local;
  // A blank URL counts as unset, so it doesn't conflict with a path, yet blanks around a real URL
  // are kept. An empty path counts as set: alone it gives a Local source, and beside a URL it is a
  // conflict.
  const std::vector<Case> cases = {
      {"https://catalog.example.test/c.json", nullptr, CatalogSource{Remote{"https://catalog.example.test/c.json"}}},
      {"  https://x.test/c.json \t", nullptr, CatalogSource{Remote{"  https://x.test/c.json \t"}}},
      {"   ", nullptr, std::nullopt},  // blank: the build's default, which is empty here
      {"\xff", nullptr, std::nullopt},  // not UTF-8: unset
      {nullptr, "/srv/catalog.json", CatalogSource{Local{"/srv/catalog.json"}}},
      {nullptr, "", CatalogSource{Local{""}}},
      {"   ", "/srv/c.json", CatalogSource{Local{"/srv/c.json"}}},
      {"https://x.test/c.json", "", std::nullopt, true},
  };
  for (const auto& c : cases) {
    // Both variables are set or removed for every row, so no value carries over from the row
    // before.
    c.url ? setenv("KESTRIN_BROWSER_CATALOG_URL", c.url, 1) : unsetenv("KESTRIN_BROWSER_CATALOG_URL");
    c.path ? setenv("KESTRIN_BROWSER_CATALOG_PATH", c.path, 1) : unsetenv("KESTRIN_BROWSER_CATALOG_PATH");
    const auto configuration = BrowserConfiguration::from_environment();
    if (c.conflict) {
      ASSERT_FALSE(configuration);
      EXPECT_EQ(display_text(configuration.error()),
                "set only one of KESTRIN_BROWSER_CATALOG_URL or KESTRIN_BROWSER_CATALOG_PATH");
    } else {
      ASSERT_TRUE(configuration);
      EXPECT_EQ(configuration->catalog_source, c.expected) << (c.url ? c.url : "-") << " " << (c.path ? c.path : "-");
    }
  }
}

TEST_F(ConfigurationTest, FoldersAndAudienceFromTheVariables) {
  setenv("KESTRIN_BROWSER_STATE_DIR", "/state", 1);
  // Taken whole and left relative: the "experiences" folder of the default is not appended, while
  // the state folder still gets "catalog.json".
  setenv("KESTRIN_BROWSER_CACHE_DIR", "relative/cache", 1);
  setenv("KESTRIN_BROWSER_CLIENT_ID", " desk-1 ", 1);
  // Split at commas this gives five pieces; each is trimmed, the empty one is dropped and the
  // second "beta" merges, leaving three. The bytes E3 80 80 are U+3000, a wide space, so trimming
  // covers more than ASCII. Case is kept.
  setenv("KESTRIN_BROWSER_ENTITLEMENTS", " beta , Alpha,,beta,\xE3\x80\x80gamma ", 1);
  auto configuration = read();
  EXPECT_EQ(configuration.catalog_cache_path, "/state/catalog.json");
  EXPECT_EQ(configuration.cache_root, "relative/cache");
  EXPECT_EQ(configuration.client_id, " desk-1 ");
  EXPECT_EQ(configuration.entitlements, (std::set<std::string>{"Alpha", "beta", "gamma"}));

  setenv("KESTRIN_BROWSER_STATE_DIR", "", 1);  // the working folder
  setenv("KESTRIN_BROWSER_CLIENT_ID", "   ", 1);
  setenv("KESTRIN_BROWSER_ENTITLEMENTS", ",, ,", 1);
  configuration = read();
  EXPECT_EQ(configuration.catalog_cache_path, "catalog.json");
  EXPECT_EQ(configuration.client_id, std::nullopt);
  EXPECT_TRUE(configuration.entitlements.empty());
}

TEST_F(ConfigurationTest, GuestCallLimitFromTheVariable) {
  using std::chrono::milliseconds;
  // The accepted range is 1 to 3,600,000 inclusive, with surrounding whitespace ignored. Values
  // outside it are not clamped: 3600001 gives 10,000, not 3,600,000.
  const std::pair<const char*, milliseconds> cases[] = {
      {nullptr, milliseconds(10'000)},
      {"60000", milliseconds(60'000)},
      {" 250\n", milliseconds(250)},
      {"1", milliseconds(1)},
      {"3600000", milliseconds(3'600'000)},
      // Anything else keeps the default: nothing, zero, too long, signs, units, fractions,
      // numbers beyond 64 bits, text that is not UTF-8.
      {"", milliseconds(10'000)},
      {"   ", milliseconds(10'000)},
      {"0", milliseconds(10'000)},
      {"3600001", milliseconds(10'000)},
      {"-5", milliseconds(10'000)},
      {"+5", milliseconds(10'000)},
      {"20s", milliseconds(10'000)},
      {"1.5", milliseconds(10'000)},
      {"99999999999999999999999", milliseconds(10'000)},
      {"5\xff", milliseconds(10'000)},
  };
  for (const auto& [value, expected] : cases) {
    value ? setenv("KESTRIN_BROWSER_GUEST_CALL_LIMIT_MS", value, 1) : unsetenv("KESTRIN_BROWSER_GUEST_CALL_LIMIT_MS");
    EXPECT_EQ(guest_call_limit_from_environment(), expected) << (value ? value : "(unset)");
  }
}

TEST(TrustManifest, ReadsBothFormsAndNamesItsRecords) {
  // A key may be an object with named fields, where the unknown `note` is skipped, or an array
  // read by position. "aa" is accepted here, so key length isn't checked until parse_key.
  const auto manifest = read_trust_manifest(
      R"({"catalogKeys":[{"keyId":"c1","publicKeyHex":"aa","note":1}],"artifactKeys":[["a1","bb"]]})");
  ASSERT_TRUE(manifest) << manifest.error();
  ASSERT_EQ(manifest->catalog_keys.size(), 1u);
  EXPECT_EQ(manifest->catalog_keys[0].key_id, "c1");
  ASSERT_EQ(manifest->artifact_keys.size(), 1u);
  EXPECT_EQ(manifest->artifact_keys[0].public_key_hex, "bb");
  // A missing list reads as empty, whereas a missing field inside a key is an error.
  EXPECT_TRUE(read_trust_manifest("{}").value().catalog_keys.empty());

  // Errors inside a key end with its zero-based place in the list; errors at the top level have no
  // such suffix.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"7", "invalid type: integer `7`, expected struct TrustManifest"},
      {R"({"catalogKeys":[["c1"]]})", "invalid length 1, expected struct TrustedKey with 2 elements at catalogKeys[0]"},
      {R"({"catalogKeys":["c1"]})", "invalid type: string \"c1\", expected struct TrustedKey at catalogKeys[0]"},
      {R"({"catalogKeys":[{"keyId":"c1"}]})", "missing field `publicKeyHex` at catalogKeys[0]"},
      {R"({"catalogKeys":[],"catalogKeys":[]})", "duplicate field `catalogKeys`"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(read_trust_manifest(text).error(), message);
}

TEST(TrustManifest, CompiledManifestIsReadable) {
  EXPECT_TRUE(read_trust_manifest(compiled_trust_manifest()));
}

TEST(TrustManifest, ParseKey) {
  const kestrin_browser::testing::TestKey key;
  EXPECT_EQ(parse_key(key.public_hex()).value(), key.public_key());
  EXPECT_EQ(parse_key(kestrin_common::ascii_uppercase(key.public_hex())).value(), key.public_key());
  // 62 digits decode to 31 bytes, so the length check answers. The 63 digits below fail earlier,
  // in the decoding itself.
  EXPECT_EQ(parse_key(key.public_hex().substr(0, 62)).error(), "public key must be 32 bytes");
  EXPECT_EQ(parse_key(key.public_hex().substr(0, 63)).error(), "odd number of hexadecimal digits (63)");
  // Exactly 32 bytes, so it passes the length check. It encodes the curve's neutral element, which
  // shows that the point check refuses more than off-curve values.
  EXPECT_EQ(parse_key("01" + std::string(62, '0')).error(), "public key is not a valid Ed25519 point");
}

TEST(ConfigurationError, DisplayTexts) {
  EXPECT_EQ(display_text(ConfigurationError{ConfigurationError::MissingCatalogKeys{}}),
            "remote catalogs require build-time KESTRIN_BROWSER_TRUSTED_KEYS_JSON");
  // The reason is appended unchanged to a fixed prefix; this one is a text parse_key returns.
  EXPECT_EQ(display_text(ConfigurationError{ConfigurationError::InvalidTrust{"public key must be 32 bytes"}}),
            "compiled browser trust is invalid: public key must be 32 bytes");
}

}  // namespace
