#pragma once

// The UI's visual vocabulary: styles and the default skin. Background images of styles are packed
// into the UI atlas when a style is built.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "orvale/color.h"
#include "orvale/text.h"
#include "orvale/text/atlas.h"
#include "orvale/texture/image.h"
#include "orvale/ui/draw_command.h"

namespace orvale::ui {

// A font shared behind its lock.
struct SharedFont {
  explicit SharedFont(text::Font font) : font(std::move(font)) {}
  std::mutex lock;
  text::Font font;
};

struct Style {
  // Sprite ids of background images in the UI atlas.
  std::optional<std::uint64_t> background;
  std::optional<std::uint64_t> background_hovered;
  std::optional<std::uint64_t> background_clicked;
  std::shared_ptr<SharedFont> font;
  color::Color text_color;
  color::Color text_color_hovered;
  color::Color text_color_clicked;
  color::Color color;
  color::Color color_hovered;
  color::Color color_clicked;
  color::Color color_selected;
  color::Color color_selected_hovered;
  std::optional<color::Color> color_inactive;
  std::optional<RectOffset> background_margin;
  std::optional<RectOffset> margin;
  std::uint16_t font_size = 16;
  bool reverse_background_z = false;
};

class StyleBuilder {
 public:
  StyleBuilder(std::shared_ptr<text::atlas::SharedAtlas> atlas, std::shared_ptr<SharedFont> font);

  StyleBuilder& background(texture::Image image);
  StyleBuilder& background_hovered(texture::Image image);
  StyleBuilder& background_clicked(texture::Image image);
  StyleBuilder& text_color(color::Color value);
  StyleBuilder& text_color_hovered(color::Color value);
  StyleBuilder& text_color_clicked(color::Color value);
  StyleBuilder& color(color::Color value);
  StyleBuilder& color_hovered(color::Color value);
  StyleBuilder& color_clicked(color::Color value);
  StyleBuilder& color_selected(color::Color value);
  StyleBuilder& color_selected_hovered(color::Color value);
  StyleBuilder& color_inactive(color::Color value);
  StyleBuilder& background_margin(RectOffset value);
  StyleBuilder& margin(RectOffset value);
  StyleBuilder& font_size(std::uint16_t value);
  StyleBuilder& reverse_background_z(bool value);

  // Packs each background image into the atlas under a new sprite id.
  [[nodiscard]] Style build() const;

 private:
  std::shared_ptr<text::atlas::SharedAtlas> atlas_;
  std::optional<texture::Image> background_;
  std::optional<texture::Image> background_hovered_;
  std::optional<texture::Image> background_clicked_;
  Style style_;
};

struct Skin {
  Style label_style;
  Style button_style;
  Style tabbar_style;
  Style window_style;
  Style editbox_style;
  Style window_titlebar_style;
  Style scrollbar_style;
  Style scrollbar_handle_style;
  Style checkbox_style;
  Style group_style;
  Style combobox_style;
  float margin = 2.0f;
  float title_height = 14.0f;
  float scroll_width = 10.0f;
  float scroll_multiplier = 3.0f;

  // The default skin.
  [[nodiscard]] static Skin new_(const std::shared_ptr<text::atlas::SharedAtlas>& atlas,
                                 const std::shared_ptr<SharedFont>& font);
};

// The skin's two background images: a 16 x 30 button and a 3 x 3 window frame (a grey border
// around a light centre).
[[nodiscard]] texture::Image button_background_image();
[[nodiscard]] texture::Image window_background_image();

}  // namespace orvale::ui
