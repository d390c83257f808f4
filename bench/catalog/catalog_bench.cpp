// Verifying and validating a signed catalog of 5,000 experiences that fills the 4 MiB envelope
// limit, and building the experience library from it.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <string>

#include "kestrin_browser/catalog/catalog_keyring.h"
#include "kestrin_browser/library/browser_library.h"
#include "kestrin_common/base64.h"
#include "kestrin_common/hex.h"

namespace {

using namespace kestrin_browser;
using Json = nlohmann::ordered_json;

// Builds one signed catalog in memory and times the steps that turn it into a searchable library:
// verification, construction, both together, and a search. The benchmarks share one fixture, made
// on first use with a fresh key pair, and each fetches it before its timed loop, so generating and
// signing stay out of the figures. The envelope text becomes a manifest in the keyring, the
// manifest becomes a library in with_remote_catalog, and search reads that library. A benchmark
// that times only a later step runs the earlier ones once, ahead of its loop.
constexpr std::size_t experience_count = 5000;

// The index goes into the id, version, title and URLs, so no two entries share them. The digests
// and signature are filler, but as long in hex as SHA-256 (64) and Ed25519 (128) values are.
Json experience(std::size_t i, const std::string& summary) {
  const auto n = std::to_string(i);
  Json entry = {
      {"id", "experience-" + n},
      {"version", "1." + n + ".0"},
      {"title", "Experience number " + n},
      {"summary", summary},
      {"category", i % 2 ? "place" : "object"},
      {"artifact",
       {{"url", "https://cdn.example.test/experiences/" + n + ".wasm"},
        {"sizeBytes", 1000000 + i},
        {"sha256Hex", std::string(64, 'a')},
        {"keyId", "artifact-key-2024-01"},
        {"signatureHex", std::string(128, 'b')}}},
      {"tags", {"demo", "benchmark"}},
      {"curated", i % 10 == 0},
  };
  if (i % 10 == 0) {
    entry["icon"] = {{"url", "https://cdn.example.test/icons/" + n + ".png"},
                     {"sizeBytes", 4096},
                     {"sha256Hex", std::string(64, 'c')}};
  }
  return entry;
}

// A summary is made of plain 's' characters, which JSON does not escape, so one more summary byte
// lengthens the payload by exactly 5,000 bytes. The fixture relies on this to reach its size in
// one step.
std::string payload_with_summaries(std::size_t summary_bytes) {
  Json experiences = Json::array();
  for (std::size_t i = 0; i < experience_count; ++i) experiences.push_back(experience(i, std::string(summary_bytes, 's')));
  return Json{{"schemaVersion", 1},
              {"catalogId", "kestrin-bench"},
              {"revision", 42},
              {"generatedAtUnixMs", 1700000000000},
              {"experiences", std::move(experiences)}}
      .dump();
}

struct Fixture {
  catalog::CatalogKeyring keyring;
  std::string envelope;

  Fixture() {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};
    if (sodium_init() < 0 || crypto_sign_keypair(pk.data(), sk.data()) != 0) std::abort();
    keyring.insert("catalog-key", kestrin_common::Ed25519PublicKey::from_bytes(pk).value());

    // Grow the summaries until the envelope is as close under the limit as whole bytes allow.
    const std::size_t base = payload_with_summaries(0).size();
    // Base64 turns 3 bytes into 4 characters, and 400 bytes are held back for the rest of the
    // envelope, which takes 188. With the 4 MiB limit, (4194304 - 400) / 4 * 3 gives a payload of
    // 3145428 bytes.
    const std::size_t payload_target = (catalog::MAX_CATALOG_BYTES - 400) / 4 * 3;
    // The subtraction below is unsigned and would wrap to a huge summary length if the entries
    // were already too long without summaries.
    if (base > payload_target) std::abort();
    const std::string payload = payload_with_summaries((payload_target - base) / experience_count);
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    // The signature covers exact bytes, so the string signed here must be the very one encoded
    // below.
    crypto_sign_detached(signature.data(), nullptr, reinterpret_cast<const unsigned char*>(payload.data()),
                         payload.size(), sk.data());
    envelope = Json{{"keyId", "catalog-key"},
                    {"payloadBase64", kestrin_common::base64_encode(kestrin_common::as_bytes(payload))},
                    {"signatureHex", kestrin_common::hex_encode(signature)}}
                   .dump();
    std::printf("signed catalog: %zu experiences, envelope %zu bytes (limit %llu)\n", experience_count,
                envelope.size(), static_cast<unsigned long long>(catalog::MAX_CATALOG_BYTES));
  }
};

const Fixture& fixture() {
  static const Fixture instance;
  return instance;
}

void BM_VerifyAndValidateCatalog(benchmark::State& state) {
  const auto& f = fixture();
  for (auto _ : state) {
    auto manifest = f.keyring.verify_signed_catalog(f.envelope);
    if (!manifest) state.SkipWithError(catalog::display_text(manifest.error()).c_str());
    benchmark::DoNotOptimize(manifest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.envelope.size()));
}

void BM_BuildLibrary(benchmark::State& state) {
  const auto& f = fixture();
  const auto manifest = f.keyring.verify_signed_catalog(f.envelope).value();
  const library::BrowserLibrary empty;
  // The base library is const, so each pass starts from the same empty one. The built library is
  // destroyed within the iteration, so its teardown is timed too.
  for (auto _ : state) {
    auto built = library::BrowserLibrary::with_remote_catalog(empty, manifest, catalog::CatalogAudience{});
    benchmark::DoNotOptimize(built);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * experience_count));
}

void BM_VerifyValidateAndBuildLibrary(benchmark::State& state) {
  const auto& f = fixture();
  const library::BrowserLibrary empty;
  for (auto _ : state) {
    const auto manifest = f.keyring.verify_signed_catalog(f.envelope);
    auto built = library::BrowserLibrary::with_remote_catalog(empty, manifest.value(), catalog::CatalogAudience{});
    benchmark::DoNotOptimize(built);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.envelope.size()));
}

void BM_SearchLibrary(benchmark::State& state) {
  const auto& f = fixture();
  const auto built = library::BrowserLibrary::with_remote_catalog(
                         library::BrowserLibrary(), f.keyring.verify_signed_catalog(f.envelope).value(), {})
                         .value();
  // The query text occurs in 111 titles: number 49, 490 to 499 and 4900 to 4999.
  for (auto _ : state) benchmark::DoNotOptimize(built.search("number 49", 6));
}

BENCHMARK(BM_VerifyAndValidateCatalog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VerifyValidateAndBuildLibrary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchLibrary)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
