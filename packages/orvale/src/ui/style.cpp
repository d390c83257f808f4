/*
 * Builds styles and the default skin, and paints the skin's two background pictures pixel by pixel
 * in memory. A StyleBuilder starts from default colours and collects changes and images; nothing
 * reaches the atlas until build, which packs the images and puts their sprite ids into a copy of
 * the style. Skin::new_ takes a fresh builder for each style, so a setting made for one does not
 * carry over to the next.
 */
#include "orvale/ui/style.h"

namespace orvale::ui {

namespace {

constexpr color::Color grey(std::uint8_t level, std::uint8_t alpha = 255) {
  return color::from_rgba(level, level, level, alpha);
}

constexpr color::Color white = grey(255);
constexpr color::Color black = grey(0);
constexpr color::Color half_black = grey(0, 128);
constexpr RectOffset two{2, 2, 2, 2};

void set_pixel(texture::Image& image, std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> rgba) {
  // In an image 16 pixels wide, x = 2 and y = 1 start at byte (16 + 2) * 4 = 72. The caller must
  // keep x and y inside the image.
  const std::size_t at = (std::size_t{y} * image.width + x) * 4;
  for (std::size_t i = 0; i < 4; ++i) image.bytes[at + i] = rgba[i];
}

}  // namespace

texture::Image button_background_image() {
  // A light vertical gradient inside a one-pixel grey border whose corners are cut off.
  texture::Image image = texture::Image::empty(16, 30);
  for (std::uint32_t y = 0; y < 30; ++y) {
    for (std::uint32_t x = 0; x < 16; ++x) {
      const bool corner = (x == 0 || x == 15) && (y == 0 || y == 29);
      // Skipped pixels keep the transparent black that Image::empty gave them.
      if (corner) continue;
      const bool border = x == 0 || x == 15 || y == 0 || y == 29;
      // The fill darkens downwards in whole steps: row 1 gives 238 - 18 / 29 = 238, and row 28
      // gives 238 - 504 / 29 = 238 - 17 = 221.
      const auto level = static_cast<std::uint8_t>(border ? 170 : 238 - (y * 18) / 29);
      set_pixel(image, x, y, {level, level, level, 255});
    }
  }
  return image;
}

texture::Image window_background_image() {
  // One pixel per slice is enough: with the default skin's background margin of 1, the outer
  // pixels form a frame one unit wide and the centre stretches over the rest.
  texture::Image image = texture::Image::empty(3, 3);
  for (std::uint32_t y = 0; y < 3; ++y) {
    for (std::uint32_t x = 0; x < 3; ++x) {
      const std::uint8_t level = x == 1 && y == 1 ? 238 : 68;
      set_pixel(image, x, y, {level, level, level, 255});
    }
  }
  return image;
}

StyleBuilder::StyleBuilder(std::shared_ptr<text::atlas::SharedAtlas> atlas, std::shared_ptr<SharedFont> font)
    : atlas_(std::move(atlas)) {
  // These values hold for each style until a setter replaces them; color_inactive and both margins
  // stay empty.
  style_.font = std::move(font);
  style_.text_color = black;
  style_.text_color_hovered = black;
  style_.text_color_clicked = black;
  style_.color = grey(204);
  style_.color_hovered = grey(220);
  style_.color_clicked = grey(187);
  style_.color_selected = grey(220);
  style_.color_selected_hovered = grey(235);
}

// The image is only kept here, and a later call replaces it.
StyleBuilder& StyleBuilder::background(texture::Image image) {
  background_ = std::move(image);
  return *this;
}
StyleBuilder& StyleBuilder::background_hovered(texture::Image image) {
  background_hovered_ = std::move(image);
  return *this;
}
StyleBuilder& StyleBuilder::background_clicked(texture::Image image) {
  background_clicked_ = std::move(image);
  return *this;
}

// The name is both the method and the Style field it writes, so a new setter needs a field of the
// same name and a declaration in the class. Setting an optional field gives it a value; no setter
// empties it again.
#define ORVALE_STYLE_SETTER(name, type)            \
  StyleBuilder& StyleBuilder::name(type value) { \
    style_.name = value;                           \
    return *this;                                  \
  }
ORVALE_STYLE_SETTER(text_color, color::Color)
ORVALE_STYLE_SETTER(text_color_hovered, color::Color)
ORVALE_STYLE_SETTER(text_color_clicked, color::Color)
ORVALE_STYLE_SETTER(color, color::Color)
ORVALE_STYLE_SETTER(color_hovered, color::Color)
ORVALE_STYLE_SETTER(color_clicked, color::Color)
ORVALE_STYLE_SETTER(color_selected, color::Color)
ORVALE_STYLE_SETTER(color_selected_hovered, color::Color)
ORVALE_STYLE_SETTER(color_inactive, color::Color)
ORVALE_STYLE_SETTER(background_margin, RectOffset)
ORVALE_STYLE_SETTER(margin, RectOffset)
ORVALE_STYLE_SETTER(font_size, std::uint16_t)
ORVALE_STYLE_SETTER(reverse_background_z, bool)
#undef ORVALE_STYLE_SETTER

Style StyleBuilder::build() const {
  const std::lock_guard guard(atlas_->lock);
  Style style = style_;
  const auto pack = [&](const std::optional<texture::Image>& image) -> std::optional<std::uint64_t> {
    if (!image) return std::nullopt;
    // Each build takes new ids, so building twice from one builder packs the images twice and the
    // two styles refer to different sprites.
    const std::uint64_t id = atlas_->atlas.new_unique_id();
    atlas_->atlas.cache_sprite(text::atlas::SpriteKey::id(id), *image);
    return id;
  };
  style.background = pack(background_);
  style.background_hovered = pack(background_hovered_);
  style.background_clicked = pack(background_clicked_);
  return style;
}

Skin Skin::new_(const std::shared_ptr<text::atlas::SharedAtlas>& atlas, const std::shared_ptr<SharedFont>& font) {
  const auto builder = [&] { return StyleBuilder(atlas, font); };
  // Designated initialisers must follow the declaration order in Skin; the numeric fields left out
  // keep their defaults.
  Skin skin{
      .label_style = builder().color(white).build(),
      .button_style = builder()
                          .background(button_background_image())
                          .background_margin(two)
                          .margin(two)
                          .color_hovered(grey(235))
                          .color_clicked(grey(187))
                          .build(),
      .tabbar_style = builder().color(grey(238)).color_selected(grey(220)).margin(two).build(),
      .window_style = builder()
                          .background(window_background_image())
                          .background_margin(RectOffset{1, 1, 1, 1})
                          .margin(two)
                          .color(grey(238))
                          .build(),
      .editbox_style = builder().color(white).color_selected(grey(204)).margin(two).build(),
      .window_titlebar_style = builder().color(grey(170)).text_color(white).build(),
      .scrollbar_style = builder().color(grey(220)).build(),
      .scrollbar_handle_style = builder().color(grey(170)).color_hovered(grey(187)).color_clicked(grey(204)).build(),
      .checkbox_style = builder().color(grey(220)).color_selected(grey(170)).build(),
      .group_style = builder().color(half_black).margin(two).build(),
      .combobox_style = builder().color(grey(235)).color_hovered(grey(220)).margin(two).build(),
  };
  return skin;
}

}  // namespace orvale::ui
