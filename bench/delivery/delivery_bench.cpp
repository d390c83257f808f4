// Download, verification and installation of a 64 MiB artifact from a loopback HTTPS server, against
// the same work done by standard tools in the same run: `curl -o /dev/null` of the same URL plus
// `sha256sum` of the artifact file. Target: our install takes at most 1.2 times their sum.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/reference_ratio.h"
#include "artifact_fixtures.h"
#include "kestrin_browser/cache/artifact_cache.h"
#include "loopback_https_server.h"
#include "sarvo/runtime.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace kestrin_browser;

constexpr std::size_t artifact_size = 64u << 20;

struct Fixture {
  testing::HttpsTestEnvironment env;
  testing::TestKey key;
  testing::SignedArtifact artifact;
  std::optional<testing::LoopbackHttpsServer> server;
  sarvo::Runtime runtime = sarvo::Runtime::create().value();
  fs::path cache_root = env.folder() / "cache";
  std::shared_ptr<cache::ArtifactCache> cache;

  Fixture() {
    server.emplace(env.certificates());
    artifact = testing::make_artifact("big-artifact", "1.0.0", testing::artifact_bytes(artifact_size), key, "artifact-key",
                                      server->url("/big.wasm"));
    server->routes().Get("/big.wasm", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(artifact.bytes.size(), "application/wasm",
                               [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 const std::size_t n = std::min<std::size_t>(length, 1u << 20);
                                 return sink.write(artifact.bytes.data() + offset, std::min(n, artifact.bytes.size() - offset));
                               });
    });
    server->start();
    cache::ArtifactKeyring keyring;
    keyring.insert("artifact-key", key.public_key());
    cache = std::make_shared<cache::ArtifactCache>(cache_root, 1ull << 40, std::move(keyring));
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

sarvo::Task<bool> install_once(std::shared_ptr<cache::ArtifactCache> cache, catalog::ExperienceManifest manifest) {
  cache::ProgressCallback progress = [](cache::InstallState) {};
  auto installed = co_await cache->download(manifest, progress, 1);
  co_return installed.has_value();
}

void BM_KestrinInstall(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(f.cache_root);
    state.ResumeTiming();
    auto ok = f.runtime.block_on(install_once(f.cache, f.artifact.manifest));
    if (!ok || !*ok) state.SkipWithError("install failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * artifact_size));
}

int run(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (auto& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_CurlPlusSha256sum(benchmark::State& state) {
  auto& f = fixture();
  const auto file = f.env.folder() / "reference.wasm";
  std::ofstream(file, std::ios::binary) << f.artifact.bytes;
  const std::string url = f.server->url("/big.wasm");
  const std::string ca = f.env.certificates().ca_certificate.string();
  for (auto _ : state) {
    if (run({"curl", "--silent", "--fail", "--cacert", ca, "-o", "/dev/null", url}) != 0) state.SkipWithError("curl failed");
    if (run({"sh", "-c", "sha256sum \"$0\" >/dev/null", file.string()}) != 0) state.SkipWithError("sha256sum failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * artifact_size));
}

// Real time: the work happens on runtime and server threads and in child processes.
BENCHMARK(BM_KestrinInstall)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_CurlPlusSha256sum)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // At most 1.2 times the reference's time: reference time / ours >= 1 / 1.2.
  // Names as the library reports them, with the run settings appended.
  return kestrin_bench::run_with_ratios(
      argc, argv,
      {{"BM_KestrinInstall/min_time:3.000/real_time", "BM_CurlPlusSha256sum/min_time:3.000/real_time", 1.0 / 1.2}});
}
