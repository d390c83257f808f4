// The demo's experiences run as real guests on a headless GL context and answer their input, and
// the site the demo tool builds is a catalog the browser's own checks accept.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <chrono>

#include "guest_harness.h"
#include "kestrin_browser/cache/artifact_keyring.h"
#include "kestrin_browser/catalog/catalog_keyring.h"
#include "kestrin_browser/configuration/trust_manifest.h"
#include "kestrin_common/read_file.h"
#include "kestrin_common/sha256.h"

namespace {

namespace fs = std::filesystem;

// Every Viewport, pixel read and loop over pixels up to the resize uses this size, so a picture's
// coordinates stay within 320 x 200.
constexpr std::uint32_t width = 320;
constexpr std::uint32_t height = 200;

// Reads the module's bytes unchanged. A file that cannot be opened gives an empty vector and no
// error, so the caller checks for that before compiling.
std::vector<std::uint8_t> experience_bytes(const std::string& id) {
  std::ifstream in(fs::path(KESTRIN_DEMO_EXPERIENCE_DIR) / (id + ".wasm"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// How many pixels differ between two pictures by more than a few levels.
std::size_t changed_pixels(const tarnel_egl_test_support::Image& a, const tarnel_egl_test_support::Image& b) {
  std::size_t changed = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto p = a.pixel(x, y), q = b.pixel(x, y);
      int distance = 0;
      for (int c = 0; c < 3; ++c) distance += std::abs(int(p[c]) - int(q[c]));
      // The red, green and blue differences are summed and alpha is left out: grey 10 against grey
      // 18 gives 3 x 8 = 24 and does not count, one level more in any channel gives 25 and does.
      changed += distance > 24;
    }
  }
  return changed;
}

// One experience to test. `id` names the module file, the test and the picture written on failure;
// `play` is a plain function pointer, so the lambdas given for it cannot capture anything.
struct Case {
  const char* id;
  // Input that should change the picture beyond what time alone does.
  void (*play)(pontrel::Game&);
};

class DemoExperience : public pontrel_test::GlTest, public testing::WithParamInterface<Case> {};

// Takes a picture before the input and more after it, on the real clock, and compares the first
// with the last; the resize comes at the end because the pictures are all read at the first size.
TEST_P(DemoExperience, DrawsItsPictureAndAnswersInput) {
  const auto bytes = experience_bytes(GetParam().id);
  ASSERT_FALSE(bytes.empty());
  pontrel_test::RecordingWindow window;  // the lanterns ask for text input
  auto prepared = pontrel::PreparedGame::compile(bytes);
  ASSERT_TRUE(prepared) << prepared.error();
  auto game = pontrel::PreparedGame::instantiate_with_viewport(std::move(*prepared), pontrel::Viewport::make(width, height, 1.0f));
  ASSERT_TRUE(game) << game.error();

  // The lambda returns an image, so it cannot use ASSERT, which needs a void function. A failed
  // frame is recorded as a failure and the read goes on with texture 0.
  auto picture = [&] {
    const auto frame = game->frame();
    EXPECT_TRUE(frame && frame->rendered) << (frame ? "no texture" : frame.error());
    return pontrel_test::texture_pixels(static_cast<std::uint32_t>(frame ? frame->value : 0), width, height);
  };
  const auto first = picture();
  // The picture is more than a cleared background: a title and the experience's own shapes.
  const auto corner = first.pixel(width - 1, height - 1);
  // The bottom right pixel stands for the background, and any pixel not equal to it counts as
  // drawn. More than 320 x 200 / 100 = 640 of them are needed.
  std::size_t drawn = 0;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) drawn += !(first.pixel(x, y) == corner);
  }
  EXPECT_GT(drawn, width * height / 100);

  GetParam().play(*game);
  tarnel_egl_test_support::Image after = picture();
  // Six sleeps of 60 ms are at least 360 ms, room for two serpent steps (280 ms). A frame runs
  // after each sleep, so the guest moves on in small steps and not in one jump.
  for (int i = 0; i < 6; ++i) {  // the serpent steps every 140 ms
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    after = picture();
  }
  EXPECT_GT(changed_pixels(first, after), 100u);

  // A new surface size is followed.
  const auto resized = game->resize(pontrel::Viewport::make(160, 100, 1.0f));
  // The result holds a bool inside an expected: the first operand checks that the call did not
  // fail, the second what it answered.
  ASSERT_TRUE(resized && *resized);
  const auto frame = game->frame();
  ASSERT_TRUE(frame && frame->rendered);
  // `after` still holds the last picture before the resize. A failed ASSERT above returns before
  // this line, so the file is written for EXPECT failures.
  if (HasFailure()) static_cast<void>(tarnel_egl_test_support::write_png(after, std::string(GetParam().id) + ".png"));
  game->shutdown();
}

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoExperience,
    testing::Values(Case{"ember-fountain",
                         [](pontrel::Game& g) {
                           g.mouse_motion(100, 60);
                           g.mouse_down(0, 100, 60);
                         }},
                    Case{"grid-serpent",
                         [](pontrel::Game& g) {
                           g.key_down(265, 0, 0);  // up
                           g.mouse_down(0, 10, 10);
                         }},
                    Case{"letter-lanterns",
                         [](pontrel::Game& g) {
                           // A failed ASSERT leaves just this lambda; the test that called it
                           // carries on with its frames.
                           ASSERT_TRUE(g.text_input("HELLO KESTRIN"));
                           g.mouse_down(0, 160, 100);
                         }}),
    [](const testing::TestParamInfo<Case>& info) {
      // GoogleTest takes no hyphen in a parameter's name, so "ember-fountain" becomes
      // "emberfountain".
      std::string name = info.param.id;
      std::erase(name, '-');
      return name;
    });

// Runs a shell command and returns what it printed on standard output. The pipe is read to its end
// before pclose waits for the exit status; a status other than 0 fails the test, but the output
// read so far is still returned.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

TEST(DemoSite, BuildsACatalogTheBrowserVerifiesWithTheKeysItMade) {
  // The process id keeps test programs running side by side apart. What an earlier process with
  // the same id left is removed, or its keys would be loaded in place of new ones.
  const fs::path folder = fs::temp_directory_path() / ("kestrin-demo-site-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  const std::string tool = KESTRIN_DEMO_SITE;
  const std::string trust = run(tool + " keys " + (folder / "keys").string());
  // The keys are made once: a second run prints the same trust manifest.
  EXPECT_EQ(run(tool + " keys " + (folder / "keys").string()), trust);
  // The mask keeps the nine read, write and execute bits, so the comparison is with mode 0600.
  EXPECT_EQ(fs::status(folder / "keys" / "catalog.key").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // No server runs in this test. The address is only text that the tool puts in front of each URL,
  // and the checks below turn URLs back into files under the site folder.
  run(tool + " build " + (folder / "keys").string() + " " + KESTRIN_DEMO_EXPERIENCE_DIR + " " + (folder / "site").string() +
      " https://127.0.0.1:4443");

  const auto manifest = kestrin_browser::configuration::read_trust_manifest(trust);
  ASSERT_TRUE(manifest) << manifest.error();
  kestrin_browser::catalog::CatalogKeyring catalog_keys;
  // The keyrings are filled from the printed manifest alone, so the signatures below verify only
  // if the tool printed the public halves of the keys it signs with.
  for (const auto& key : manifest->catalog_keys) {
    catalog_keys.insert(key.key_id, kestrin_browser::configuration::parse_key(key.public_key_hex).value());
  }
  kestrin_browser::cache::ArtifactKeyring artifact_keys;
  for (const auto& key : manifest->artifact_keys) {
    artifact_keys.insert(key.key_id, kestrin_browser::configuration::parse_key(key.public_key_hex).value());
  }
  const auto envelope = kestrin_common::read_file(folder / "site/native-releases/browser/catalog.json");
  ASSERT_TRUE(envelope);
  const auto catalog = catalog_keys.verify_signed_catalog(*envelope);
  ASSERT_TRUE(catalog) << kestrin_browser::catalog::display_text(catalog.error());
  ASSERT_EQ(catalog->experiences.size(), 3u);
  for (const auto& experience : catalog->experiences) {
    // The slash at the end belongs to the prefix: what is left, such as
    // "artifacts/grid-serpent-1.0.0.wasm", is a relative path. With a leading slash, `/` would
    // drop the site folder and start from the root.
    const std::string prefix = "https://127.0.0.1:4443/";
    ASSERT_TRUE(experience.artifact.url.starts_with(prefix));
    const auto artifact = kestrin_common::read_file(folder / "site" / experience.artifact.url.substr(prefix.size()));
    ASSERT_TRUE(artifact) << experience.artifact.url;
    EXPECT_TRUE(artifact_keys.verify_manifest_digest(experience.artifact, artifact->size(),
                                                     kestrin_common::Sha256::digest(*artifact)))
        << experience.id;
    for (const auto& media : {experience.icon, experience.cover}) {
      ASSERT_TRUE(media);
      const auto image = kestrin_common::read_file(folder / "site" / media->url.substr(prefix.size()));
      ASSERT_TRUE(image && image->size() == media->size_bytes) << media->url;
      // The escape ends before the P, which is no hexadecimal digit, so the literal is the first
      // four bytes of the PNG signature.
      EXPECT_TRUE(image->starts_with("\x89PNG"));
    }
  }
  fs::remove_all(folder);
}

}  // namespace
