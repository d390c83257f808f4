#pragma once

// The UI as the framework context drives it: input at the start of every frame, drawing into the
// batcher at its end. The `Ui` itself is built on its first borrow: no code of the browser opens a
// UI window, and building it (the glyph atlas, which its packing grows to 2048 x 2048, that
// texture's upload and the skin) would be a large part of the program's first frame. Until then
// each frame's typed characters are dropped, as an empty UI would drop them, and the draw step
// leaves the batcher in the state an empty UI leaves it in.

#include <memory>
#include <optional>
#include <vector>

#include "orvale/material.h"
#include "orvale/plovek_gl.h"
#include "orvale/ui/render.h"
#include "orvale/ui/ui.h"
#include "tarnel/graphics/rendering_backend.h"

namespace orvale::ui {

class UiContext {
 public:
  // Builds nothing yet: the `Ui` is made with these values on its first borrow.
  UiContext(tarnel::graphics::RenderingBackend& backend, float screen_width, float screen_height);

  // Exclusive access to the `Ui` while the borrow lives; a second borrow stops the program.
  class Borrow {
   public:
    Borrow(const Borrow&) = delete;
    Borrow& operator=(const Borrow&) = delete;
    ~Borrow() { *borrowed_ = false; }
    Ui& operator*() const { return ui_; }
    Ui* operator->() const { return &ui_; }

   private:
    friend class UiContext;
    Borrow(Ui& ui, bool* borrowed) : ui_(ui), borrowed_(borrowed) {}
    Ui& ui_;
    bool* borrowed_;
  };
  // Builds the `Ui` first when it does not exist yet, and gives it the frame's input then.
  [[nodiscard]] Borrow borrow();
  // Whether the `Ui` has been built.
  [[nodiscard]] bool built() const { return ui_ != nullptr; }

  // The frame's mouse, characters and keys into the UI's input state.
  void process_input();
  // Renders every window into the batcher with the UI material, then starts the UI's next frame.
  void draw(tarnel::graphics::RenderingBackend& backend, plovek_gl::PlovekGl& batcher);

  [[nodiscard]] const std::vector<DrawList>& draw_lists() const { return ui_draw_list_; }

 private:
  struct Cell {
    Ui ui;
    bool borrowed = false;
  };
  void process_input(Ui& ui);

  tarnel::graphics::RenderingBackend* backend_;
  float screen_width_;
  float screen_height_;
  std::shared_ptr<Cell> ui_;
  std::vector<DrawList> ui_draw_list_;
  std::optional<material::Material> material_;
};

// The UI of the framework context.
[[nodiscard]] UiContext::Borrow root_ui();

}  // namespace orvale::ui
