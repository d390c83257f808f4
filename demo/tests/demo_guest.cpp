/*
 * Turns an experience's id into a running game, and a running game into pictures, for the tests
 * that share these steps. The module is read, compiled and instantiated at scale 1, and the first
 * step that fails returns its error as text. Each picture runs one more frame, so taking one also
 * moves the guest on.
 */
#include "demo_guest.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace demo_test {

std::expected<pontrel::Game, std::string> start_experience(const std::string& id, std::uint32_t width,
                                                           std::uint32_t height) {
  std::ifstream in(std::filesystem::path(KESTRIN_DEMO_EXPERIENCE_DIR) / (id + ".wasm"), std::ios::binary);
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) return std::unexpected("the experience " + id + " is missing");
  auto prepared = pontrel::PreparedGame::compile(bytes);
  if (!prepared) return std::unexpected(prepared.error());
  return pontrel::PreparedGame::instantiate_with_viewport(std::move(*prepared),
                                                          pontrel::Viewport::make(width, height, 1.0f));
}

tarnel_egl_test_support::Image frame_picture(pontrel::Game& game, std::uint32_t width, std::uint32_t height) {
  const auto frame = game.frame();
  // A failed frame is recorded but does not stop the caller: the pixels are then read from texture
  // 0.
  EXPECT_TRUE(frame && frame->rendered) << (frame ? "no texture" : frame.error());
  return pontrel_test::texture_pixels(static_cast<std::uint32_t>(frame ? frame->value : 0), width, height);
}

}  // namespace demo_test
