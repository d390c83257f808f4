/*
 * Checks the engine and its compiled-module cache, mostly from outside. The engine is created once
 * per process, so the cache tests start a separate probe process for each run, choose its
 * environment and judge it by the lines it writes to standard error. Running the probe again over
 * the same folder shows what the earlier process left in the cache. The last two tests call the
 * library within the test process instead.
 */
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

// Keeps the shell from splitting or expanding the text. The text must not contain a single quote
// itself, which would end the quoting.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Runs the compile probe in a fresh process: `environment` entries are NAME=value, or -NAME to
// remove a variable. Returns its standard error.
std::string run_probe(const fs::path& folder, const std::vector<std::string>& environment,
                      const std::vector<fs::path>& modules) {
  // The probe's working directory is the test's folder, so relative cache paths in the environment
  // resolve there.
  std::string command = "cd " + quoted(folder.string()) + " && env";
  // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
  // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  for (const auto& entry : environment) {
    // "-NAME" becomes "-u NAME". Removals must come before assignments in the list, because env
    // stops reading options at its first NAME=value.
    command += entry.starts_with('-') ? " -u " + entry.substr(1) : " " + quoted(entry);
  }
  command += " " + quoted(PONTREL_COMPILE_PROBE);
  for (const auto& module : modules) command += " " + quoted(module.string());
#pragma GCC diagnostic pop
  const fs::path log = folder / "probe.log";
  command += " 2> " + quoted(log.string());
  // The exit status is ignored: callers judge the run by its log, and a probe that failed to start
  // leaves none of the lines they expect.
  static_cast<void>(std::system(command.c_str()));
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One label per compiled module, in log order: the text up to the closing parenthesis, so a line
// going on with "cache miss) ..." yields "cache miss".
std::vector<std::string> cache_labels(const std::string& log) {
  std::vector<std::string> labels;
  for (const auto& line : lines_after(log, "[pontrel/kessmir] compiled module (")) labels.push_back(line.substr(0, line.find(')')));
  return labels;
}

// Both runs share the cache folder but no memory, so the hits of the second can only come from
// files the first one wrote.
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

// A module of `functions` functions (i32) -> i32 of straight-line arithmetic, each exported: its
// compiled code is megabytes, which takes the cache's worker milliseconds to store.
std::vector<std::uint8_t> large_module(std::uint32_t functions) {
  using Bytes = std::vector<std::uint8_t>;
  // Unsigned LEB128: seven bits per byte, lowest first, with the high bit set while more follow.
  // 1500 becomes 0xdc 0x0b; the do-while makes 0 one byte rather than none.
  const auto leb = [](Bytes& out, std::size_t value) {
    do {
      const auto byte = static_cast<std::uint8_t>(value & 0x7f);
      value >>= 7;
      out.push_back(value ? byte | 0x80 : byte);
    } while (value);
  };
  Bytes module = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};
  // A section's size precedes its contents, so each body is built in full before it is appended
  // here.
  const auto section = [&](std::uint8_t id, const Bytes& body) {
    module.push_back(id);
    leb(module, body.size());
    module.insert(module.end(), body.begin(), body.end());
  };
  section(1, {0x01, 0x60, 0x01, 0x7f, 0x01, 0x7f});  // one type: (i32) -> i32
  // One loop fills all three bodies side by side, as they must agree on the number and order of
  // functions; each starts with that count.
  Bytes declarations, exports, code;
  leb(declarations, functions);
  leb(exports, functions);
  leb(code, functions);
  for (std::uint32_t f = 0; f < functions; ++f) {
    declarations.push_back(0x00);
    // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
    // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    const std::string name = "f" + std::to_string(f);
#pragma GCC diagnostic pop
    leb(exports, name.size());
    exports.insert(exports.end(), name.begin(), name.end());
    exports.push_back(0x00);
    // The module has no imports, so the function index is simply f.
    leb(exports, f);
    Bytes body = {0x00};  // no locals besides the parameter
    for (std::uint32_t step = 0; step < 60; ++step) {
      // x = (x * a) ^ b, with small constants that differ between functions and steps
      const auto a = static_cast<std::uint8_t>((f * 7 + step * 3) % 61 + 2);
      // The ranges matter for the encoding: a lies in 2 to 62 and b in 1 to 59. Below 64, a signed
      // LEB128 constant fits in one byte and stays positive, so both can be inserted as they are.
      const auto b = static_cast<std::uint8_t>((f * 5 + step * 11) % 59 + 1);
      // Ten bytes per step: with 60 steps, the leading byte and the three closing ones, a body is
      // 604 bytes, so 1500 functions give about 900 kB of module.
      body.insert(body.end(), {0x20, 0x00, 0x41, a, 0x6c, 0x41, b, 0x73, 0x21, 0x00});
    }
    body.insert(body.end(), {0x20, 0x00, 0x0b});
    leb(code, body.size());
    code.insert(code.end(), body.begin(), body.end());
  }
  // The format requires these sections in ascending order of id; a decoder rejects them otherwise.
  section(3, declarations);
  section(7, exports);
  section(10, code);
  return module;
}

TEST(Engine, EntriesQueuedAtTheEndOfAProcessAreWrittenWhole) {
  const auto folder = pontrel_test::fresh_folder("run");
  const fs::path module = folder / "large.wasm";
  const auto bytes = large_module(1500);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the probe reads it.
  std::ofstream(module, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<std::streamsize>(bytes.size()));
  const std::string cache = "KESTRIN_KESSMIR_CACHE_DIR=" + (folder / "cache").string();
  // The probe ends right after its compilation, while the worker is still storing the code.
  const auto first = run_probe(folder, {cache}, {module});
  EXPECT_EQ(cache_labels(first), std::vector<std::string>{"cache miss"}) << first;
  std::vector<std::string> files;
  // Collects every entry of the folder, so a leftover partial file under another extension would
  // fail the comparison below.
  for (const auto& entry : fs::directory_iterator(folder / "cache")) files.push_back(entry.path().extension().string());
  EXPECT_EQ(files, std::vector<std::string>{".kcode"});
  const auto second = run_probe(folder, {cache}, {module});
  EXPECT_EQ(cache_labels(second), std::vector<std::string>{"cache hit"}) << second;
}

TEST(Engine, ADamagedCacheEntryIsCompiledAgain) {
  const auto folder = pontrel_test::fresh_folder("run");
  const std::string cache = "KESTRIN_KESSMIR_CACHE_DIR=" + (folder / "cache").string();
  static_cast<void>(run_probe(folder, {cache}, {guest_path("triangle")}));
  for (const auto& entry : fs::directory_iterator(folder / "cache")) {
    // Opening for both reading and writing keeps the existing contents; writing alone would
    // truncate the entry.
    std::fstream f(entry.path(), std::ios::in | std::ios::out | std::ios::binary);
    // Overwrites two bytes in the middle, leaving the file's size unchanged, so the damage cannot
    // be noticed from the length.
    f.seekp(static_cast<std::streamoff>(fs::file_size(entry.path()) / 2));
    f.put('\x42');
    f.put('\x24');
  }
  const auto damaged = run_probe(folder, {cache}, {guest_path("triangle")});
  EXPECT_EQ(cache_labels(damaged), std::vector<std::string>{"cache miss"}) << damaged;
  // The hit shows that the run before not only compiled the module again but also replaced the
  // damaged entry.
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
  // The relative path and the empty value both resolve against the probe's working directory. With
  // the variable removed, the folder comes from XDG_CACHE_HOME. The last path lies below a regular
  // file, where no directory can be created.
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
      // Without a cache the module is still compiled, under a label of its own rather than as a
      // miss.
      EXPECT_EQ(cache_labels(log), std::vector<std::string>{"cache disabled"}) << log;
    } else {
      EXPECT_EQ(lines_after(log, "[pontrel/kessmir] compilation cache: "), std::vector<std::string>{c.expected_folder})
          << log;
    }
  }
}

TEST(Engine, BytesThatAreNotAModuleFailAndTheEngineGoesOn) {
  const std::vector<std::uint8_t> not_wasm = {'n', 'o', 't', ' ', 'w', 'a', 's', 'm'};
  // The first four bytes differ from a module's magic number, which is what the error must
  // mention.
  const auto failed = pontrel::PreparedGame::compile(not_wasm);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("failed to compile wasm module: ")) << failed.error();
  EXPECT_NE(failed.error().find("magic"), std::string::npos) << failed.error();
  // Compiles in the same process, hence on the same engine, right after the failure.
  EXPECT_TRUE(pontrel::PreparedGame::compile(pontrel_test::guest_bytes("minimal")));
}

TEST(Engine, SmokeTest) {
  const auto outcome = pontrel::kessmir_runtime_smoke_test();
  EXPECT_TRUE(outcome) << outcome.error();
}

}  // namespace
