#pragma once

// The UI as the framework context drives it: input at the start of every frame, drawing into the
// batcher at its end.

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
  [[nodiscard]] Borrow borrow();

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
  std::shared_ptr<Cell> ui_;
  std::vector<DrawList> ui_draw_list_;
  std::optional<material::Material> material_;
};

// The UI of the framework context.
[[nodiscard]] UiContext::Borrow root_ui();

}  // namespace orvale::ui
