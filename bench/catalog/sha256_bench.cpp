// SHA-256 throughput of our digest path (kestrin_common::Sha256, fed in the 64 KiB pieces a
// download arrives in) against a direct OpenSSL EVP loop over the same buffer and pieces.

#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "../support/reference_ratio.h"
#include "kestrin_common/sha256.h"

namespace {

// Hashes one shared pseudo-random buffer with two implementations, fed the same pieces in the same
// order, and passes the pair to run_with_ratios for comparison. One iteration is one full digest
// of the buffer.
constexpr std::size_t buffer_bytes = 32 << 20;
// Must divide buffer_bytes, as 32 MiB / 64 KiB = 512 does: both loops take a full piece at each
// offset, and a remainder would run past the end.
constexpr std::size_t piece_bytes = 64 << 10;

const std::vector<std::uint8_t>& buffer() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> bytes(buffer_bytes);
    std::uint32_t state = 12345;
    for (auto& byte : bytes) {
      // Wraps modulo 2^32; the top byte is kept because the low bits of such a generator repeat
      // quickly. From 12345 the first state is 87628868, giving the byte 5.
      state = state * 1664525 + 1013904223;
      byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
  }();
  return data;
}

void BM_Sha256_Kestrin(benchmark::State& state) {
  const auto& data = buffer();
  kestrin_common::Sha256 hasher;
  for (auto _ : state) {
    for (std::size_t offset = 0; offset < data.size(); offset += piece_bytes) {
      hasher.update(kestrin_common::ByteView(data).subspan(offset, piece_bytes));
    }
    benchmark::DoNotOptimize(hasher.finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void BM_Sha256_OpenSslEvp(benchmark::State& state) {
  const auto& data = buffer();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char digest[32];
  for (auto _ : state) {
    // EVP_DigestFinal_ex ends the digest, so the reused context needs this before it takes more
    // data.
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    for (std::size_t offset = 0; offset < data.size(); offset += piece_bytes) {
      EVP_DigestUpdate(ctx, data.data() + offset, piece_bytes);
    }
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    benchmark::DoNotOptimize(digest);
  }
  EVP_MD_CTX_free(ctx);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

BENCHMARK(BM_Sha256_OpenSslEvp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256_Kestrin)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return kestrin_bench::run_with_ratios(argc, argv, {{"BM_Sha256_Kestrin", "BM_Sha256_OpenSslEvp", 0.95}});
}
