#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "guest_harness.h"
#include "pontrel/game.h"

namespace {

namespace fs = std::filesystem;
using pontrel_test::guest_path;
using pontrel_test::lines_after;

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Runs the compile probe in a fresh process: `environment` entries are NAME=value, or -NAME to
// remove a variable. Returns its standard error.
std::string run_probe(const fs::path& folder, const std::vector<std::string>& environment,
                      const std::vector<fs::path>& modules) {
  std::string command = "cd " + quoted(folder.string()) + " && env";
  for (const auto& entry : environment) {
    command += entry.starts_with('-') ? " -u " + entry.substr(1) : " " + quoted(entry);
  }
  command += " " + quoted(PONTREL_COMPILE_PROBE);
  for (const auto& module : modules) command += " " + quoted(module.string());
  const fs::path log = folder / "probe.log";
  command += " 2> " + quoted(log.string());
  static_cast<void>(std::system(command.c_str()));
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> cache_labels(const std::string& log) {
  std::vector<std::string> labels;
  for (const auto& line : lines_after(log, "[pontrel/kessmir] compiled module (")) labels.push_back(line.substr(0, line.find(')')));
  return labels;
}

TEST(Engine, ASecondStartIsServedFromTheCache) {
  const auto folder = pontrel_test::fresh_folder("run");
  const std::string cache = "KESTRIN_KESSMIR_CACHE_DIR=" + (folder / "cache").string();
  const auto first = run_probe(folder, {cache}, {guest_path("triangle"), guest_path("minimal")});
  EXPECT_EQ(lines_after(first, "[pontrel/kessmir] compilation cache: "), std::vector<std::string>{(folder / "cache").string()});
  EXPECT_EQ(cache_labels(first), (std::vector<std::string>{"cache miss", "cache miss"})) << first;
  EXPECT_EQ(lines_after(first, "[pontrel] selected ").size(), 2u);
  EXPECT_EQ(lines_after(first, "[pontrel/kessmir] compiling wasm module (").size(), 2u);

  const auto second = run_probe(folder, {cache}, {guest_path("triangle"), guest_path("minimal")});
  EXPECT_EQ(cache_labels(second), (std::vector<std::string>{"cache hit", "cache hit"})) << second;
}

TEST(Engine, ADamagedCacheEntryIsCompiledAgain) {
  const auto folder = pontrel_test::fresh_folder("run");
  const std::string cache = "KESTRIN_KESSMIR_CACHE_DIR=" + (folder / "cache").string();
  static_cast<void>(run_probe(folder, {cache}, {guest_path("triangle")}));
  for (const auto& entry : fs::directory_iterator(folder / "cache")) {
    std::fstream f(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(fs::file_size(entry.path()) / 2));
    f.put('\x42');
    f.put('\x24');
  }
  const auto damaged = run_probe(folder, {cache}, {guest_path("triangle")});
  EXPECT_EQ(cache_labels(damaged), std::vector<std::string>{"cache miss"}) << damaged;
  const auto repaired = run_probe(folder, {cache}, {guest_path("triangle")});
  EXPECT_EQ(cache_labels(repaired), std::vector<std::string>{"cache hit"}) << repaired;
}

TEST(Engine, CacheFolderResolution) {
  const auto folder = pontrel_test::fresh_folder("run");
  std::ofstream(folder / "file") << "x";
  struct Case {
    std::vector<std::string> environment;
    std::string expected_folder;  // empty: the cache is unavailable
  };
  const Case cases[] = {
      {{"KESTRIN_KESSMIR_CACHE_DIR=cache/modules"}, (folder / "cache/modules").string()},
      {{"KESTRIN_KESSMIR_CACHE_DIR="}, folder.string()},
      {{"-KESTRIN_KESSMIR_CACHE_DIR", "XDG_CACHE_HOME=" + (folder / "xdg").string()},
       (folder / "xdg/kestrin/kessmir").string()},
      {{"KESTRIN_KESSMIR_CACHE_DIR=" + (folder / "file/below").string()}, ""},
  };
  for (const Case& c : cases) {
    const auto log = run_probe(folder, c.environment, {guest_path("minimal")});
    if (c.expected_folder.empty()) {
      EXPECT_EQ(lines_after(log, "[pontrel/kessmir] compilation cache unavailable; continuing without it: ").size(), 1u)
          << log;
      EXPECT_EQ(cache_labels(log), std::vector<std::string>{"cache disabled"}) << log;
    } else {
      EXPECT_EQ(lines_after(log, "[pontrel/kessmir] compilation cache: "), std::vector<std::string>{c.expected_folder})
          << log;
    }
  }
}

TEST(Engine, BytesThatAreNotAModuleFailAndTheEngineGoesOn) {
  const std::vector<std::uint8_t> not_wasm = {'n', 'o', 't', ' ', 'w', 'a', 's', 'm'};
  const auto failed = pontrel::PreparedGame::compile(not_wasm);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("failed to compile wasm module: ")) << failed.error();
  EXPECT_NE(failed.error().find("magic"), std::string::npos) << failed.error();
  EXPECT_TRUE(pontrel::PreparedGame::compile(pontrel_test::guest_bytes("minimal")));
}

TEST(Engine, SmokeTest) {
  const auto outcome = pontrel::kessmir_runtime_smoke_test();
  EXPECT_TRUE(outcome) << outcome.error();
}

}  // namespace
