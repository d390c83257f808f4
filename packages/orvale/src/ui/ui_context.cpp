/*
 * Connects the frame loop to the `Ui`: input is read into it at the start of a frame, application
 * code borrows it in between, and drawing turns its windows into batched geometry at the end. All
 * three paths share one lazily built cell, whose `borrowed` flag lets one user in at a time. So a
 * borrow must have ended before the input or draw step runs, as both of them borrow the `Ui`
 * themselves once it exists.
 */
#include "orvale/ui/ui_context.h"

#include "kestrin_common/fatal.h"
#include "orvale/context.h"
#include "orvale/input.h"
#include "orvale/texture.h"
#include "orvale/time.h"

namespace orvale::ui {

using kestrin_common::fatal;
using tarnel::event::KeyCode;
using namespace tarnel::graphics;

namespace {

// The UI keys in the order the UI reads them, with the window layer's key that feeds each.
constexpr std::pair<UiKey, KeyCode> ui_keys[] = {
    {UiKey::Up, KeyCode::Up},           {UiKey::Down, KeyCode::Down},     {UiKey::Right, KeyCode::Right},
    {UiKey::Left, KeyCode::Left},       {UiKey::Home, KeyCode::Home},     {UiKey::End, KeyCode::End},
    {UiKey::Delete, KeyCode::Delete},   {UiKey::Backspace, KeyCode::Backspace}, {UiKey::Tab, KeyCode::Tab},
    {UiKey::Z, KeyCode::Z},             {UiKey::Y, KeyCode::Y},           {UiKey::C, KeyCode::C},
    {UiKey::X, KeyCode::X},             {UiKey::V, KeyCode::V},           {UiKey::A, KeyCode::A},
    {UiKey::Escape, KeyCode::Escape},   {UiKey::Enter, KeyCode::Enter},
};

// Either report is enough, so a key reported as pressed this frame counts even when it is not
// reported as held.
bool pressed_or_down(KeyCode key) { return input::is_key_pressed(key) || input::is_key_down(key); }

material::Material ui_material(RenderingBackend& backend) {
  material::MaterialParams params;
  params.pipeline_params.color_blend =
      BlendState{Equation::Add, BlendFactor::of(BlendValue::SourceAlpha), BlendFactor::one_minus(BlendValue::SourceAlpha)};
  // Overlap is settled by draw order alone: the lists come back to front, so depth is neither
  // tested nor written.
  params.pipeline_params.depth_test = Comparison::Always;
  params.pipeline_params.depth_write = false;
  params.pipeline_params.primitive_type = PrimitiveType::Triangles;
  // The batcher's main shader: position, colour and texture coordinate in, the texel times the
  // colour out (its extra "normal" attribute is not used by the UI's vertices).
  auto material = material::load_material(plovek_gl::main_shader_source(backend), std::move(params));
  if (!material) fatal("the UI material does not load: " + error::to_string(material.error()));
  return std::move(*material);
}

// The cast drops the fraction towards zero, for each field on its own: x 10.6 with width 5.6 gives
// 10 and 5.
std::optional<math::IRect> truncated(const std::optional<math::Rect>& rect) {
  if (!rect) return std::nullopt;
  return math::IRect{static_cast<std::int32_t>(rect->x), static_cast<std::int32_t>(rect->y),
                     static_cast<std::int32_t>(rect->w), static_cast<std::int32_t>(rect->h)};
}

}  // namespace

UiContext::UiContext(RenderingBackend& backend, float screen_width, float screen_height)
    : backend_(&backend), screen_width_(screen_width), screen_height_(screen_height) {}

UiContext::Borrow UiContext::borrow() {
  if (!ui_) {
    ui_ = std::make_shared<Cell>(Ui(*backend_, screen_width_, screen_height_));
    process_input(ui_->ui);
  }
  // A new cell starts out unborrowed, so this can stop the program only when an earlier `Borrow`
  // is still alive. The flag is cleared by the destructor of the `Borrow` returned below.
  if (ui_->borrowed) fatal("already borrowed: the UI is in use");
  ui_->borrowed = true;
  return Borrow(ui_->ui, &ui_->borrowed);
}

void UiContext::process_input() {
  if (!ui_) {
    // Without this, characters typed over many frames would pile up and all reach the `Ui` at its
    // first borrow.
    get_context().chars_pressed_ui_queue.clear();
    return;
  }
  const Borrow ui = borrow();
  process_input(*ui);
}

void UiContext::process_input(Ui& ui) {
  const math::Vec2 position = input::mouse_position();
  using tarnel::event::MouseButton;
  ui.mouse_move(position);
  if (input::is_mouse_button_pressed(MouseButton::Left)) ui.mouse_down(position);
  if (input::is_mouse_button_released(MouseButton::Left)) ui.mouse_up();

  const bool shift = input::is_key_down(KeyCode::LeftShift) || input::is_key_down(KeyCode::RightShift);
  const bool ctrl = input::is_key_down(KeyCode::LeftControl) || input::is_key_down(KeyCode::RightControl);

  // The characters typed since the last frame, in the order they were typed.
  std::vector<char32_t>& typed = get_context().chars_pressed_ui_queue;
  // With control held, typed characters are not taken as text, so a shortcut such as Ctrl+C adds
  // no letter. The queue is emptied either way.
  if (!ctrl) {
    for (const char32_t character : typed) ui.input.input_buffer.push_back(InputCharacter{character, false, false});
    ui.input.modifier_ctrl = false;
  }
  typed.clear();

  for (const auto& [ui_key, key] : ui_keys) {
    if (!pressed_or_down(key)) continue;
    ui.input.modifier_ctrl = ctrl;
    // This comes before the repeat check, so the selection is copied on each frame the shortcut is
    // held, not just on those that produce a character.
    if (ctrl && (ui_key == UiKey::C || ui_key == UiKey::X)) ui.clipboard->set(ui.clipboard_selection);
    if (ui.key_repeat.add_repeat_gap(ui_key)) ui.input.input_buffer.push_back(InputCharacter{ui_key, shift, ctrl});
    if (ui_key == UiKey::Escape) ui.input.escape = true;
    if (ui_key == UiKey::Enter) ui.input.enter = true;
  }
  // Control is not in `ui_keys`, so when it is held alone the loop above never sets the modifier.
  if (pressed_or_down(KeyCode::LeftControl) || pressed_or_down(KeyCode::RightControl)) ui.input.modifier_ctrl = ctrl;

  const math::Vec2 wheel = input::mouse_wheel();
  ui.input.mouse_wheel = {wheel.x, -wheel.y};
}

void UiContext::draw(RenderingBackend& backend, plovek_gl::PlovekGl& batcher) {
  if (!ui_) {
    // What an empty UI's draw leaves behind: no texture, the built-in pipelines.
    batcher.texture(nullptr);
    material::gl_use_default_material();
    return;
  }
  // The material is made at the first draw that has a `Ui` and is kept for later frames.
  if (!material_) material_ = ui_material(backend);
  const Borrow ui = borrow();
  ui_draw_list_.clear();
  ui->render(ui_draw_list_);
  {
    const std::lock_guard guard(ui->atlas->lock);
    // An unmanaged wrapper, as the atlas keeps owning its texture. The batcher is set back to no
    // texture before this local goes out of scope.
    const texture::Texture2D atlas_texture = texture::Texture2D::unmanaged(ui->atlas->atlas.texture());
    batcher.texture(&atlas_texture);
    material::gl_use_material(*material_);
    for (const DrawList& list : ui_draw_list_) {
      // Texture and scissor are set for each list, so neither carries over from the one before: a
      // list without a texture takes the atlas, and one without a clipping zone is drawn
      // unclipped.
      batcher.texture(list.texture ? &*list.texture : &atlas_texture);
      batcher.scissor(truncated(list.clipping_zone));
      batcher.draw_mode(plovek_gl::DrawMode::Triangles);
      batcher.geometry(list.vertices, list.indices);
    }
    batcher.texture(nullptr);
    material::gl_use_default_material();
  }
  // This must follow `render`, because it empties the windows whose commands were just turned into
  // lists.
  ui->new_frame(time::get_frame_time());
}

UiContext::Borrow root_ui() { return get_context().ui_context.borrow(); }

}  // namespace orvale::ui
