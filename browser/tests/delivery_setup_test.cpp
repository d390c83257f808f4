/*
 * Builds deliveries from a configuration and a JSON key manifest, then checks either the finished
 * delivery or the exact error text. Two string helpers assemble the manifest, and the fixture
 * supplies a fresh folder, a configuration without a catalog source and two key pairs. Each test
 * alters only the part it is about before it calls build_delivery. No server is started, because
 * the remote source appears only in a case that is refused for its missing keys.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kestrin_browser/configuration/delivery_setup.h"
#include "loopback_https_server.h"
#include "test_signing.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrin_browser;
using configuration::build_delivery;
using configuration::BrowserConfiguration;
using configuration::CatalogSource;
using kestrin_browser::testing::TestKey;

// Both arguments are pasted between the brackets as raw JSON, so an empty string gives an empty
// array and several records must arrive already joined by commas.
std::string manifest_with(const std::string& catalog_keys, const std::string& artifact_keys) {
  return R"({"catalogKeys":[)" + catalog_keys + R"(],"artifactKeys":[)" + artifact_keys + "]}";
}
std::string key_record(std::string_view id, std::string_view hex) {
  return R"({"keyId":")" + std::string(id) + R"(","publicKeyHex":")" + std::string(hex) + R"("})";
}

class DeliverySetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = kestrin_browser::testing::fresh_temp_folder("kestrin-setup");
    configuration_.cache_root = folder_ / "cache";
    configuration_.catalog_cache_path = folder_ / "state" / "catalog.json";
    configuration_.client_id = "tester";
    preferences_.cache_limit_bytes = 12345;
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  BrowserConfiguration configuration_;
  preferences::BrowserPreferences preferences_;
  TestKey first_, second_;
};

TEST_F(DeliverySetupTest, WithoutCatalogSourceGivesABundledOnlyDelivery) {
  auto made = build_delivery(configuration_, manifest_with("", key_record("artifact-key", first_.public_hex())), {}, preferences_);
  ASSERT_TRUE(made.has_value()) << display_text(made.error());
  EXPECT_EQ(made->catalog(), nullptr);
  EXPECT_EQ(made->cache()->root(), folder_ / "cache");
  EXPECT_EQ(made->cache()->limit_bytes(), 12345u);
  EXPECT_NE(made->cache()->keyring().find("artifact-key"), nullptr);
  // SetUp configured the client id "tester", yet without a catalog source the audience carries
  // none.
  EXPECT_FALSE(made->audience().client_id.has_value());
}

TEST_F(DeliverySetupTest, CatalogSourceNeedsCatalogKeys) {
  for (auto source : {CatalogSource{CatalogSource::Remote{"https://catalog.example.test/native-releases/browser/catalog.json"}},
                      CatalogSource{CatalogSource::Local{folder_ / "catalog.json"}}}) {
    configuration_.catalog_source = source;
    // An object with neither key list is not reported as malformed: the refusal comes from the
    // absent catalog keys, for a local source just as for a remote one.
    auto made = build_delivery(configuration_, "{}", {}, preferences_);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(display_text(made.error()), "remote catalogs require build-time KESTRIN_BROWSER_TRUSTED_KEYS_JSON");
  }
}

TEST_F(DeliverySetupTest, TheLaterKeyOfOneIdIsTrustedAndTheAudienceIsKept) {
  configuration_.catalog_source = CatalogSource{CatalogSource::Local{folder_ / "catalog.json"}};
  configuration_.entitlements = {"beta"};
  // Both records use the same id, so the lookup below shows which one survives: the second
  // replaces the first.
  const auto keys = key_record("catalog-key", first_.public_hex()) + "," + key_record("catalog-key", second_.public_hex());
  auto made = build_delivery(configuration_, manifest_with(keys, ""), {}, preferences_);
  ASSERT_TRUE(made.has_value()) << display_text(made.error());
  ASSERT_NE(made->catalog(), nullptr);
  const auto& keyring = made->catalog()->repository.keyring();
  EXPECT_EQ(*keyring.find("catalog-key"), second_.public_key());
  EXPECT_EQ(made->catalog()->repository.path(), folder_ / "state" / "catalog.json");
  EXPECT_EQ(made->audience().client_id, "tester");
  EXPECT_EQ(made->audience().entitlements, std::set<std::string>{"beta"});
}

TEST_F(DeliverySetupTest, AMalformedKeyRefusesTheWholeManifest) {
  // 62 hex digits make 31 bytes, one short of the required 32. The bad key is an artifact key and
  // no catalog source is set, but the build still fails as a whole.
  auto short_key = build_delivery(configuration_, manifest_with("", key_record("a", first_.public_hex().substr(0, 62))), {},
                                  preferences_);
  ASSERT_FALSE(short_key.has_value());
  EXPECT_EQ(display_text(short_key.error()), "compiled browser trust is invalid: public key must be 32 bytes");
  auto not_json = build_delivery(configuration_, "{", {}, preferences_);
  ASSERT_FALSE(not_json.has_value());
  EXPECT_TRUE(display_text(not_json.error()).starts_with("compiled browser trust is invalid: "));
}

}  // namespace
