/*
 * Checks the path from raw envelope bytes to a validated manifest: size, envelope JSON, signing
 * key, Base64, signature, then the signed payload itself. The fixture registers one key under
 * "catalog-key" and keeps a second key outside the keyring for signatures that must fail. Tests
 * either sign a whole manifest or assemble an envelope from raw members, so that one member can be
 * broken while the rest stay valid. Results are mostly compared as display text, which fixes both
 * the kind of error and its wording.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestrin_browser/catalog/catalog_keyring.h"
#include "kestrin_common/ascii.h"
#include "kestrin_common/base64.h"
#include "test_signing.h"

namespace {

using namespace kestrin_browser::catalog;
using kestrin_browser::testing::signed_envelope;
using kestrin_browser::testing::signed_manifest;
using kestrin_browser::testing::TestKey;
using kestrin_browser::testing::valid_manifest;
using Json = nlohmann::ordered_json;

class CatalogSignature : public ::testing::Test {
 protected:
  TestKey key;
  TestKey other_key;
  CatalogKeyring keyring;
  void SetUp() override { keyring.insert("catalog-key", key.public_key()); }

  // Folds success and failure into one string, so a table row can state either outcome. "verified"
  // stands for success.
  std::string error_text(std::string_view envelope) const {
    const auto result = keyring.verify_signed_catalog(envelope);
    return result ? std::string("verified") : display_text(result.error());
  }
  // An envelope with its members given as they stand (no signing).
  static std::string envelope(const std::string& key_id, const std::string& payload_base64,
                              const std::string& signature_hex) {
    return Json{{"keyId", key_id}, {"payloadBase64", payload_base64}, {"signatureHex", signature_hex}}.dump();
  }
};

TEST_F(CatalogSignature, VerifiesAndValidatesASignedManifest) {
  // The manifest comes back only after both the signature and the content have been accepted, so
  // the fields below come from the signed payload.
  const auto manifest = keyring.verify_signed_catalog(signed_manifest(valid_manifest(7), "catalog-key", key));
  ASSERT_TRUE(manifest) << display_text(manifest.error());
  EXPECT_EQ(manifest->revision, 7u);
  ASSERT_EQ(manifest->experiences.size(), 1u);
  EXPECT_EQ(manifest->experiences[0].id, "orbit-garden");

  // Upper-case signature digits, unknown envelope keys and another member order change nothing.
  const std::string payload = valid_manifest().dump();
  // The signature covers the decoded payload bytes and not the envelope, so members around it can
  // be added or reordered without signing again.
  const Json reordered = {{"extra", {1, 2}},
                          {"signatureHex", kestrin_common::ascii_uppercase(key.sign_hex(payload))},
                          {"payloadBase64", kestrin_common::base64_encode(kestrin_common::as_bytes(payload))},
                          {"keyId", "catalog-key"}};
  EXPECT_EQ(error_text(reordered.dump()), "verified");
}

TEST_F(CatalogSignature, SizeLimitComesFirst) {
  // Pad with white space after the envelope, which JSON allows: exactly the limit is read.
  auto envelope = signed_manifest(valid_manifest(), "catalog-key", key);
  // resize() pads only because the envelope is shorter than the limit; a longer one would be cut
  // and stop being valid JSON.
  envelope.resize(MAX_CATALOG_BYTES, ' ');
  EXPECT_EQ(error_text(envelope), "verified");
  // One more space is still valid JSON, so size alone can be the cause of this failure.
  envelope.push_back(' ');
  EXPECT_EQ(error_text(envelope), "catalog is 4194305 bytes; maximum is 4194304");
  EXPECT_TRUE(std::holds_alternative<CatalogError::TooLarge>(keyring.verify_signed_catalog(envelope).error().value));
}

TEST_F(CatalogSignature, EachCheckFailsWithItsOwnError) {
  // A payload of 3n+1 bytes, so that its Base64 text ends in "==".
  std::string payload = valid_manifest().dump();
  while (payload.size() % 3 != 1) payload += ' ';
  const std::string good_base64 = kestrin_common::base64_encode(kestrin_common::as_bytes(payload));
  // Signs the payload itself; one case below signs the Base64 text instead and must fail.
  const std::string good_signature = key.sign_hex(payload);

  // Properly signed later on, so that the schema number is the only thing wrong with it.
  auto schema_two = valid_manifest();
  schema_two["schemaVersion"] = 2;
  struct Case {
    std::string name, envelope, prefix;
  };
  // The rows follow the order of the checks. "nobody" comes with bad Base64 and bad hex as well,
  // yet the key is what gets reported. Dropping two characters removes just the "==" padding. 126
  // hex digits decode to 63 bytes, one short of 64, while 127 cannot be paired at all. The NUL
  // case passes an explicit length of 2, since a plain C string would end at the NUL.
  const std::vector<Case> cases = {
      {"not JSON", "catalog", "invalid catalog envelope: "},
      {"no signature", Json{{"keyId", "catalog-key"}, {"payloadBase64", good_base64}}.dump(),
       "invalid catalog envelope: missing field `signatureHex`"},
      {"repeated key",
       R"({"keyId":"catalog-key","keyId":"catalog-key","payloadBase64":"","signatureHex":""})",
       "invalid catalog envelope: duplicate field `keyId`"},
      {"truncated", signed_envelope(payload, "catalog-key", key).substr(0, 100), "invalid catalog envelope: "},
      {"trailing text", signed_envelope(payload, "catalog-key", key) + " x", "invalid catalog envelope: "},
      {"trailing NUL and text", signed_envelope(payload, "catalog-key", key) + std::string("\0x", 2),
       "invalid catalog envelope: syntax error: NUL byte at offset"},
      {"key with a space", envelope("catalog-key ", good_base64, good_signature),
       "unknown catalog signing key: catalog-key "},
      {"key in other case", envelope("Catalog-Key", good_base64, good_signature),
       "unknown catalog signing key: Catalog-Key"},
      {"unknown key before a bad payload", envelope("nobody", "***", "zz"), "unknown catalog signing key: nobody"},
      {"padding left out", envelope("catalog-key", good_base64.substr(0, good_base64.size() - 2), good_signature),
       "invalid catalog envelope: invalid Base64 length"},
      {"line break", envelope("catalog-key", good_base64.substr(0, 8) + "\n" + good_base64.substr(8), good_signature),
       "invalid catalog envelope: invalid Base64"},
      {"126 digits", envelope("catalog-key", good_base64, good_signature.substr(0, 126)),
       "invalid catalog signature: signature must be 64 bytes, got 63"},
      {"127 digits", envelope("catalog-key", good_base64, good_signature.substr(0, 127)),
       "invalid catalog signature: odd number of hexadecimal digits (127)"},
      {"not hex", envelope("catalog-key", good_base64, "q" + good_signature.substr(1)),
       "invalid catalog signature: invalid hexadecimal character 'q' at position 0"},
      {"other key", envelope("catalog-key", good_base64, other_key.sign_hex(payload)),
       "invalid catalog signature: signature did not verify"},
      {"signature over the Base64 text", envelope("catalog-key", good_base64, key.sign_hex(good_base64)),
       "invalid catalog signature: signature did not verify"},
      {"signed payload not JSON", signed_envelope("not json", "catalog-key", key), "invalid catalog: "},
      {"signed payload of another shape", signed_envelope(R"({"schemaVersion":1})", "catalog-key", key),
       "invalid catalog: missing field `catalogId`"},
      {"signed schema 2", signed_manifest(schema_two, "catalog-key", key),
       "unsupported catalog schema: 2"},
  };
  for (const auto& c : cases) {
    // Prefixes are enough here, because several messages end in parser detail that the test leaves
    // open.
    EXPECT_TRUE(error_text(c.envelope).starts_with(c.prefix)) << c.name << ": " << error_text(c.envelope);
  }
  // The unbroken parts must pass together, otherwise the failures above could stem from a bad
  // starting point.
  EXPECT_EQ(error_text(envelope("catalog-key", good_base64, good_signature)), "verified");
}

TEST_F(CatalogSignature, NumbersBeyondADoubleAreSkippedUnderUnknownKeysOnly) {
  // This is 10 to the power 400, while a double ends near 1.8 times 10 to the power 308.
  const std::string huge_integer = "1" + std::string(400, '0');
  // Inserts members right after the first "{" of the compact text, and after the given member.
  const auto with = [](std::string text, std::string_view after, const std::string& members) {
    const auto at = after.empty() ? 1 : text.find(after) + after.size();
    return text.insert(at, members);
  };
  const std::string manifest = valid_manifest(7).dump();
  // The inner call adds members at the top level and the outer one inside the experience, so
  // unknown keys are tried at both depths. This happens before signing, so the signature covers
  // them.
  const std::string unknown = with(with(manifest, "", R"("futureLimit":1e400,"nested":{"n":-)" + huge_integer + "},"),
                                   R"("id":"orbit-garden",)", R"("rating":-1e999,)");
  // The hint is added to the finished envelope, outside the signed payload, so the signature still
  // holds.
  const auto verified = keyring.verify_signed_catalog(
      with(signed_envelope(unknown, "catalog-key", key), "", R"("envelopeHint":1e400,)"));
  ASSERT_TRUE(verified) << display_text(verified.error());
  EXPECT_EQ(verified->revision, 7u);
  EXPECT_EQ(verified->experiences.at(0).id, "orbit-garden");

  // A known numeric field that overflows stays an error naming the value.
  const auto replaced = [&](std::string_view member, const std::string& value) {
    std::string text = manifest;
    const auto at = text.find(member) + member.size();
    return text.replace(at, text.find_first_of(",}", at) - at, value);
  };
  // The two spellings fail differently: 1e400 is a floating point number and so has the wrong
  // type, while the long digit string is an integer outside the range of u64. Each message quotes
  // the value as written and gives the path to the field.
  const std::pair<std::string, std::string> known[] = {
      {replaced(R"("revision":)", "1e400"), "invalid catalog: invalid type: floating point `1e400`, expected u64 at revision"},
      {replaced(R"("sizeBytes":)", huge_integer),
       "invalid catalog: invalid value: integer `" + huge_integer + "`, expected u64 at experiences[0].artifact.sizeBytes"},
  };
  for (const auto& [payload, message] : known) {
    // The altered payload is signed afresh, so it passes the signature check and fails on the
    // number.
    EXPECT_EQ(error_text(signed_envelope(payload, "catalog-key", key)), message);
  }
}

TEST_F(CatalogSignature, AnEmptyKeyringKnowsNoKey) {
  const CatalogKeyring empty;
  // The envelope is valid in every part, so the missing key is the only possible cause.
  const auto result = empty.verify_signed_catalog(signed_manifest(valid_manifest(), "catalog-key", key));
  ASSERT_FALSE(result);
  EXPECT_EQ(display_text(result.error()), "unknown catalog signing key: catalog-key");
}

TEST_F(CatalogSignature, ALaterKeyWithTheSameIdReplacesTheEarlierOne) {
  // SetUp has already registered the first key under this id. The size stays at 1, and envelopes
  // signed with the replaced key stop verifying.
  keyring.insert("catalog-key", other_key.public_key());
  EXPECT_EQ(keyring.size(), 1u);
  EXPECT_EQ(error_text(signed_manifest(valid_manifest(), "catalog-key", key)),
            "invalid catalog signature: signature did not verify");
  EXPECT_EQ(error_text(signed_manifest(valid_manifest(), "catalog-key", other_key)), "verified");
}

TEST(CatalogError, DisplayTexts) {
  using E = CatalogError;
  // Rollback takes the cached revision first and the received one second; swapping the two would
  // still compile but reverse the message.
  const std::vector<std::pair<E, std::string>> cases = {
      {E{E::InvalidExperience{"a-b", "duplicate id"}}, "invalid experience a-b: duplicate id"},
      {E{E::InsecureUrl{"http://x"}}, "catalog URL must use HTTPS: http://x"},
      {E{E::RequestFailed{"timeout"}}, "catalog request failed: timeout"},
      {E{E::Rollback{7, 6}}, "catalog rollback rejected: cached revision 7, received 6"},
      {E{E::RevisionConflict{7}}, "catalog revision 7 conflicts with the verified cached revision"},
      {E{E::Io{"/s/catalog.json", "No such file or directory"}},
       "catalog I/O failed for /s/catalog.json: No such file or directory"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(display_text(error), text);
}

}  // namespace
