// The immediate-mode UI: the mesh rasteriser's lists, command offsets, the skin, the UI's input
// with key repeat and the clipboard, windows moved by their title bar, and its per-frame draw.

#include <gtest/gtest.h>

#include "orvale/context.h"
#include "orvale/input.h"
#include "orvale/ui/render.h"
#include "orvale/ui/ui_context.h"
#include "support/framework.h"

namespace {

using namespace orvale;
using namespace orvale::ui;
using tarnel::event::KeyCode;
using tarnel::event::MouseButton;

// Follows the UI's data through its stages: draw commands become vertex and index lists, stage
// events become the UI's input, and windows become geometry in the batcher. The command tests work
// on local lists, while the UiTest cases send events to the stage and then run ui_frame, which
// passes them on and clears them. The UI is one shared object that root_ui() lends to a single
// borrower at a time. That is why most cases borrow it for one expression only, and a test that
// keeps a borrow must not ask for another.
const DrawCommand filled{DrawRect{{0, 0, 10, 10}, {0, 0, 1, 1}, color::WHITE, std::nullopt}};

struct ListCase {
  // Becomes part of the GoogleTest case name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  std::vector<DrawCommand> commands;
  std::vector<std::pair<std::size_t, std::size_t>> lists;  // vertices and indices of each list
};

class RenderCommandTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(RenderCommandTest, CommandsGoIntoTheRightLists) {
  orvale_test::ensure_display();
  std::vector<DrawList> lists;
  for (const DrawCommand& command : GetParam().commands) render_command(lists, command);
  // Collecting the sizes first lets one comparison check the number of lists along with their
  // contents.
  std::vector<std::pair<std::size_t, std::size_t>> sizes;
  for (const DrawList& list : lists) sizes.emplace_back(list.vertices.size(), list.indices.size());
  EXPECT_EQ(sizes, GetParam().lists);
}

// Created during static initialisation, before a test has started a framework. The tests never
// draw with this id; it only has to differ from the texture of the plain rectangles.
const auto raw = texture::Texture2D::unmanaged(tarnel::graphics::TextureId::from_raw_gl(5));

// A rectangle takes 4 vertices and 6 indices. A new list starts when the clip or the texture
// changes, so repeating the clip in force keeps one list, and two raw textures in a row share
// theirs. A line of no length still opens a list but adds nothing to it. An outline is four line
// quads, 4 * 4 = 16 vertices and 4 * 6 = 24 indices. The nine-slice is a grid of 16 vertices with
// 9 * 6 = 54 indices, and the triangle brings that to 19 and 57.
INSTANTIATE_TEST_SUITE_P(
    Lists, RenderCommandTest,
    ::testing::Values(
        ListCase{"TwoRectangles", {filled, filled}, {{8, 12}}},
        ListCase{"ClipAlreadyInForce", {{Clip{}}, filled, {Clip{}}, filled}, {{8, 12}}},
        ListCase{"NewClip", {filled, {Clip{math::Rect{0, 0, 5, 5}}}, filled}, {{4, 6}, {4, 6}}},
        ListCase{"RawTextureBetweenRectangles",
                 {filled, {DrawRawTexture{{0, 0, 4, 4}, raw}}, {DrawRawTexture{{0, 0, 4, 4}, raw}}, filled},
                 {{4, 6}, {8, 12}, {4, 6}}},
        ListCase{"ZeroLengthLine", {{DrawLine{{3, 3}, {3, 3}, {}, color::WHITE}}}, {{0, 0}}},
        ListCase{"Line", {{DrawLine{{0, 0}, {3, 4}, {}, color::WHITE}}}, {{4, 6}}},
        ListCase{"OutlineWithoutFill",
                 {{DrawRect{{0, 0, 10, 10}, {0, 0, 1, 1}, std::nullopt, color::BLACK}}},
                 {{16, 24}}},
        ListCase{"NineSliceAndTriangle",
                 {{DrawSprite{RectOffset{1, 1, 1, 1}, std::nullopt, {0, 0, 10, 10}, {0, 0, 1, 1}, color::WHITE}},
                  {DrawTriangle{{0, 0}, {1, 0}, {0, 1}, {}, color::WHITE}}},
                 {{19, 57}}}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(RenderCommandTest, IndicesFollowTheVerticesAlreadyInTheList) {
  std::vector<DrawList> lists;
  render_command(lists, filled);
  render_command(lists, filled);
  // The second rectangle's indices are the first one's plus the 4 vertices already there; without
  // that shift it would draw the first rectangle again.
  EXPECT_EQ(lists[0].indices, (std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
  // The expected positions show the order of the offsets: left 1, right 2, bottom 3, top 4.
  // Columns fall at 0, 1, 10 - 2 = 8 and 10, rows at 0, 4, 10 - 3 = 7 and 10. The two rectangles
  // before it use vertices 0 to 7, hence the 8 in the lookups below.
  render_command(lists, {DrawSprite{RectOffset{1, 2, 3, 4}, std::nullopt, {0, 0, 10, 10}, {0, 0, 1, 1}, color::WHITE}});
  const auto& v = lists[0].vertices;
  // Column by column: vertex 4 c + r; columns x, x + left, x + w - right, x + w; rows from the top.
  EXPECT_EQ(v[8 + 4 * 1 + 0].position[0], 1.0f);
  EXPECT_EQ(v[8 + 4 * 2 + 0].position[0], 8.0f);
  EXPECT_EQ(v[8 + 1].position[1], 4.0f);
  EXPECT_EQ(v[8 + 2].position[1], 7.0f);
  // The first 12 indices belong to the rectangles. The next six form the top left cell: 8 and 9
  // are the upper two vertices of column 0, 12 and 13 those of column 1.
  EXPECT_EQ(std::vector<std::uint16_t>(lists[0].indices.begin() + 12, lists[0].indices.begin() + 18),
            (std::vector<std::uint16_t>{8, 9, 12, 9, 12, 13}));
}

TEST(DrawCommandTest, OffsetMovesPositionsOnly) {
  const DrawCommand moved = DrawCommand{DrawRect{{1, 2, 3, 4}, {0.5f, 0.5f, 0.1f, 0.1f}, color::WHITE, {}}}.offset(10, 20);
  const auto& rect = std::get<DrawRect>(moved.value);
  EXPECT_EQ(rect.rect, (math::Rect{11, 22, 3, 4}));
  EXPECT_EQ(rect.source, (math::Rect{0.5f, 0.5f, 0.1f, 0.1f}));
  // A clip without a rectangle has nothing to move and must stay empty, or it would start to clip.
  EXPECT_EQ(std::get<Clip>(DrawCommand{Clip{}}.offset(1, 1).value).rect, std::nullopt);
  EXPECT_EQ(std::get<Clip>(DrawCommand{Clip{math::Rect{0, 0, 2, 2}}}.offset(1, 1).value).rect,
            (math::Rect{1, 1, 2, 2}));
  const auto line = std::get<DrawLine>(DrawCommand{DrawLine{{0, 0}, {1, 1}, {}, color::WHITE}}.offset(2, 3).value);
  EXPECT_EQ(line.end, (math::Vec2{3, 4}));
}

class UiTest : public ::testing::Test {
 protected:
  // The UI is built on its first borrow; these cases use it from their first frame on.
  void SetUp() override {
    framework_ = orvale_test::start_recording(orvale_test::idle_future());
    (void)root_ui();
  }
  Stage& stage() { return *framework_.stage; }
  // The UI's part of a frame, with a fixed frame time.
  void ui_frame(float frame_time) {
    get_context().ui_context.process_input();
    // Copied before new_frame runs, so the tests can look at the input as the UI received it for
    // this frame.
    last_input_ = root_ui()->input;
    root_ui()->new_frame(frame_time);
    // An event counts for one frame only, so what was pressed or released is dropped once the UI
    // has seen it. A key that is still held can repeat all the same.
    get_context().keys_pressed.clear();
    get_context().mouse_pressed.clear();
    get_context().mouse_released.clear();
  }
  orvale_test::RecordingFramework framework_;
  Input last_input_;
};

TEST_F(UiTest, TheSkinAndTheAtlasAreBuiltAtStart) {
  // This borrow lasts to the end of the test, so everything below goes through it.
  const auto ui = root_ui();
  EXPECT_EQ(ui->skin.margin, 2.0f);
  EXPECT_EQ(ui->skin.title_height, 14.0f);
  EXPECT_EQ(ui->skin.scroll_width, 10.0f);
  EXPECT_EQ(ui->skin.scroll_multiplier, 3.0f);
  EXPECT_EQ(ui->skin.window_style.font_size, 16);
  EXPECT_EQ(button_background_image().bytes.size(), 1920u);
  ASSERT_TRUE(ui->skin.window_style.background);
  const auto frame = ui->atlas->atlas.get(text::atlas::SpriteKey::id(*ui->skin.window_style.background));
  ASSERT_TRUE(frame);
  const auto pixel = [&](int x, int y) {
    // The position is relative to the sprite's place in the atlas, so the checks do not depend on
    // how the atlas was packed.
    return ui->atlas->atlas.pixels().pixel(static_cast<std::uint32_t>(frame->x) + x, static_cast<std::uint32_t>(frame->y) + y);
  };
  EXPECT_EQ(pixel(0, 0), (std::array<std::uint8_t, 4>{68, 68, 68, 255}));
  EXPECT_EQ(pixel(1, 1), (std::array<std::uint8_t, 4>{238, 238, 238, 255}));
  EXPECT_TRUE(ui->sprite_uv(white_sprite));
  // The test itself measures and draws no text, so these glyphs must have been cached while the UI
  // was being built.
  EXPECT_TRUE(ui->default_font->font.contains(U'~', 13));
  EXPECT_TRUE(ui->default_font->font.contains(U'\0', 13));
}

TEST_F(UiTest, HeldKeysRepeatAfterHalfASecond) {
  const auto count_left = [&] {
    return std::count(last_input_.input_buffer.begin(), last_input_.input_buffer.end(),
                      InputCharacter{UiKey::Left, false, false});
  };
  // The key goes down once and is never released; later entries can only come from the repeat.
  stage().key_down_event(KeyCode::Left, {}, false);
  std::vector<long> per_frame;
  for (int frame = 0; frame < 6; ++frame) {
    // The frame time is added after the input was handled. The fifth frame therefore still sees 3
    // * 0.15 = 0.45 s of waiting, and the sixth is the first to see 0.6 s.
    ui_frame(0.15f);
    per_frame.push_back(count_left());
  }
  // On the first frame, then nothing until more than half a second has passed since the end of
  // that frame (0.6 s after the fourth more frames of 0.15 s), then every frame.
  EXPECT_EQ(per_frame, (std::vector<long>{1, 0, 0, 0, 0, 1}));
}

TEST_F(UiTest, ControlSwallowsTypedTextAndCopiesTheSelection) {
  stage().char_event(U'a', {}, false);
  stage().char_event(U'b', {}, false);
  ui_frame(0.016f);
  ASSERT_EQ(last_input_.input_buffer.size(), 2u);
  EXPECT_EQ(last_input_.input_buffer[0].key, (std::variant<char32_t, UiKey>{U'a'})) << "in the order typed";

  root_ui()->clipboard_selection = "selected words";
  stage().key_down_event(KeyCode::LeftControl, {.ctrl = true}, false);
  stage().key_down_event(KeyCode::C, {.ctrl = true}, false);
  // A platform can report a typed character along with the shortcut. With control held it must be
  // dropped, or copying would also type a letter.
  stage().char_event(U'c', {.ctrl = true}, false);
  ui_frame(0.016f);
  // One entry for three events: neither the control key nor the character adds one, and C arrives
  // with its control flag set.
  ASSERT_EQ(last_input_.input_buffer.size(), 1u);
  EXPECT_EQ(last_input_.input_buffer[0], (InputCharacter{UiKey::C, false, true}));
  EXPECT_TRUE(last_input_.modifier_ctrl);
  EXPECT_EQ(orvale_test::clipboard_text(), "selected words");
}

TEST_F(UiTest, WheelIsStoredWithItsVerticalValueNegated) {
  stage().mouse_wheel_event(1, 2);
  ui_frame(0.016f);
  EXPECT_EQ(last_input_.mouse_wheel, (math::Vec2{1, -2}));
}

TEST_F(UiTest, AWindowMovesByItsTitleBarAndComesToTheFront) {
  (void)root_ui()->begin_window(1, {10, 10}, {100, 80}, {.title_height = 14, .movable = true});
  (void)root_ui()->begin_window(2, {50, 50}, {100, 80}, {});
  // The front window comes first, and a newly opened window goes to the front.
  EXPECT_EQ(root_ui()->windows_focus_order, (std::vector<std::uint64_t>{2, 1}));
  ui_frame(0.016f);  // both were active in the last frame from now on

  // The point lies in window 1's title bar, which spans 10 to 110 across and 10 to 24 down, and
  // outside window 2, which starts at 50.
  stage().mouse_button_down_event(MouseButton::Left, 20, 15);
  ui_frame(0.016f);
  EXPECT_EQ(root_ui()->windows_focus_order, (std::vector<std::uint64_t>{1, 2}));
  ASSERT_TRUE(root_ui()->moving);
  // The pointer's distance from the window's corner, 20 - 10 and 15 - 10, is kept for the whole
  // drag so the window does not jump to the pointer.
  EXPECT_EQ(root_ui()->moving->grab_offset, (math::Vec2{10, 5}));

  stage().mouse_motion_event(120, 215);
  ui_frame(0.016f);
  // The new corner is the pointer minus the grab offset: 120 - 10 = 110 and 215 - 5 = 210.
  EXPECT_EQ(root_ui()->windows.at(1).position, (math::Vec2{110, 210}));
  stage().mouse_button_up_event(MouseButton::Left, 120, 215);
  ui_frame(0.016f);
  EXPECT_FALSE(root_ui()->moving);
  EXPECT_EQ(root_ui()->hovered_window, 0u) << "no window was active in the last frame";
}

TEST_F(UiTest, DrawWithNoWindowAddsNoGeometryAndRestoresTheBatcher) {
  auto& gl = get_context().gl;
  get_context().ui_context.draw(*get_context().backend, gl);
  EXPECT_EQ(gl.draw_calls_count(), 0u);
  EXPECT_EQ(gl.state().texture, std::nullopt);
  EXPECT_EQ(gl.state().pipeline, std::nullopt);
  // The next draw must start a draw call of its own instead of joining what came before the UI.
  EXPECT_TRUE(gl.state().break_batching);
}

TEST_F(UiTest, AWindowIsDrawnFromTheFrameAfterItOpened) {
  auto& gl = get_context().gl;
  (void)root_ui()->begin_window(3, {10, 10}, {100, 60}, {.title_height = 14});
  get_context().ui_context.draw(*get_context().backend, gl);
  EXPECT_EQ(gl.draw_calls_count(), 0u);
  // Clears the batcher, so the counts below belong to the second draw alone.
  gl.reset();
  (void)root_ui()->begin_window(3, {10, 10}, {100, 60}, {.title_height = 14});
  get_context().ui_context.draw(*get_context().backend, gl);
  ASSERT_EQ(gl.draw_calls_count(), 1u);
  EXPECT_EQ(gl.draw_call(0).vertices_count, 16u + 4u) << "the nine-slice frame and the title bar";
  // Nine cells of the frame and one title quad, at 6 indices each. Both fit in one draw call.
  EXPECT_EQ(gl.draw_call(0).indices_count, 54u + 6u);
}

// Before anything borrows it the UI does not exist: each frame drops the typed characters and the
// draw leaves the batcher as an empty UI's draw does. The first borrow builds it with that frame's
// input.
TEST(UnusedUiTest, IsBuiltOnItsFirstBorrowWithThatFramesInput) {
  // Does not use the UiTest fixture, whose SetUp already borrows the UI and so builds it.
  auto framework = orvale_test::start_recording(orvale_test::idle_future());
  Context& context = get_context();
  EXPECT_FALSE(context.ui_context.built());
  framework.stage->char_event(U'a', {}, false);
  context.ui_context.process_input();
  EXPECT_TRUE(context.chars_pressed_ui_queue.empty());
  context.ui_context.draw(*context.backend, context.gl);
  EXPECT_EQ(context.gl.draw_calls_count(), 0u);
  EXPECT_EQ(context.gl.state().texture, std::nullopt);
  EXPECT_EQ(context.gl.state().pipeline, std::nullopt);
  // Handling input and drawing must both leave the UI unbuilt; only a borrow creates it.
  EXPECT_FALSE(context.ui_context.built());

  framework.stage->mouse_motion_event(30, 40);
  framework.stage->mouse_button_down_event(MouseButton::Left, 30, 40);
  // These events were never passed on by process_input, so the borrow itself has to fill in the
  // input.
  const auto ui = root_ui();
  EXPECT_TRUE(context.ui_context.built());
  EXPECT_TRUE(ui->input.click_down);
  EXPECT_EQ(ui->input.mouse_position, input::mouse_position());
  EXPECT_TRUE(ui->input.input_buffer.empty()) << "the character came in a frame before the UI existed";
}

TEST_F(UiTest, ASecondBorrowStops) {
  const auto first = root_ui();
  // The second borrow stops a child process, so the one held here is unaffected and ends normally
  // with the test.
  EXPECT_DEATH((void)root_ui(), "already borrowed");
}

}  // namespace
