// The address field's dynamic parts: the favourite toggle, the progress bar, the suggestion list,
// and the input's handlers.
#include <algorithm>
#include <string>

#include "kestrin_browser/ui/browser_chrome.h"
#include "kestrin_browser/ui/browser_services.h"
#include "kestrin_common/fatal.h"

namespace kestrin_browser::ui {

namespace {

// The new state shows once a later render carries a changed is_favourite, since favourite_toggle
// draws from the render and not from this call.
void toggle_favourite(const ChromeRender& render, const std::string& experience_id) {
  const auto& services = render.context.services();
  toggle_browser_favourite(render.cells.open.preference_snapshot, services.preferences, experience_id, services.persistence);
}

// Enter: the start page, an experience by address, id, name or best search match, or a message.
void open_typed_address(const ChromeRender& render) {
  // Reads the text from the cell when Enter is pressed, so it includes what was typed after the
  // captured render was made. The library and the active tab still come from that render.
  const auto& cells = render.cells.open;
  const std::string text = cells.address.peek();
  std::optional<address::KestrinAddress> resolved = resolve_browser_address(render.library, text);
  // Search is only the fallback: text that resolves directly never reaches it. It asks for one
  // hit, and an empty result leaves resolved unset, which leads to the message below. value()
  // relies on library ids being valid in an address.
  if (!resolved) {
    if (auto best = render.library.search(text, 1); !best.empty()) resolved = address::KestrinAddress::experience(best.front()).value();
  }
  if (!resolved) {
    // Leaves the typed text and the editing flag alone, so the user can correct the entry in
    // place.
    cells.error.set("No published Kestrin experience matches that address");
    return;
  }
  if (resolved->is_start()) {
    // The active tab is emptied in place and keeps its id and its position. If no tab has that id
    // any more, the list stays as it is and the steps below still run.
    cells.tabs.update([&](std::vector<session::BrowserTab>& tabs) {
      auto it = std::find_if(tabs.begin(), tabs.end(), [&](const session::BrowserTab& tab) { return tab.id == render.active; });
      if (it == tabs.end()) return;
      it->experience_id.reset();
      it->state = session::TabState::Idle;
    });
    cells.address.set("kestrin://start");
    cells.address_editing.set(false);
    cells.error.set(std::nullopt);
    show_start_page(render.context);
    return;
  }
  // Only addresses other than the start page get here, and these must carry an experience id
  // because it is dereferenced unchecked.
  render.context.open(*resolved->experience_id(), render.active);
}

}  // namespace

// The attribute list is matched to the template by position: the first four entries fill the
// button's slots 0 to 3, the fifth is the image source in slot 4. Reordering one side means
// reordering the other.
zembra::DynamicNode favourite_toggle(const RenderRef& render) {
  using namespace zembra::tpl;
  static const zembra::Template toggle{
      "address-favourite",
      {el("button", {dyn_attr(0), dyn_attr(1), dyn_attr(2), dyn_attr(3)}, {el("img", {attr("alt", ""), dyn_attr(4)})})}};
  if (!render->active_experience) return zembra::placeholder();
  const bool favourite = render->is_favourite;
  return zembra::VNode(
      toggle, {},
      {zembra::attribute("class", favourite ? "address-favourite active" : "address-favourite"),
       zembra::attribute("title", favourite ? "Remove favourite" : "Add favourite"),
       zembra::attribute("aria-label", favourite ? "Remove from favourites" : "Add to favourites"),
       zembra::on::click([render, id = *render->active_experience] { toggle_favourite(*render, id); }),
       zembra::attribute("src", favourite ? "kestrin://assets/star-filled.svg" : "kestrin://assets/star-outline.svg")});
}

zembra::DynamicNode load_progress_bar(const RenderRef& render) {
  using namespace zembra::tpl;
  static const zembra::Template bar{"address-progress", {el("div", {attr("class", "address-progress"), dyn_attr(0)})}};
  const auto progress = render->cells.open.load_progress();
  if (!progress.visible) return zembra::placeholder();
  return zembra::VNode(bar, {}, {zembra::attribute("style", "width: " + std::to_string(progress.percent) + "%;")});
}

// Has three outcomes: nothing while the field is not being edited, a message when there are no
// suggestions, otherwise one button per suggestion.
zembra::DynamicNode suggestion_list(const RenderRef& render) {
  using namespace zembra::tpl;
  static const zembra::Template list{"address-suggestions",
                                     {el("div", {attr("class", "address-suggestions"), dyn_attr(0)}, {dyn(0)})}};
  static const zembra::Template empty{
      "address-empty",
      {el("div", {attr("class", "address-empty"), dyn_attr(0)}, {text("No published experience found")})}};
  static const zembra::Template item{
      "address-suggestion",
      {el("button", {attr("class", "address-suggestion"), dyn_attr(0)},
          {el("span", {attr("class", "suggestion-glyph")}, {dyn(0)}),
           el("span", {attr("class", "suggestion-copy")}, {el("strong", {}, {dyn(1)}), el("small", {}, {dyn(2)})}),
           el("span", {attr("class", "suggestion-address")}, {dyn(3)})})}};
  static const zembra::Template glyph_image{"suggestion-image", {el("img", {attr("alt", ""), dyn_attr(0)})}};

  // The shell's pointer capture follows the open list's element as it is laid out.
  const auto& open_list = render->input.open_list;
  if (!render->cells.open.address_editing()) {
    // Drops the element of the list that just closed, so the pointer capture does not go on
    // following it.
    open_list->reset();
    return zembra::placeholder();
  }
  // Goes to the root of either the message or the list. Only one of the two returns runs, so it is
  // moved once.
  auto keep_element = zembra::on::mounted(
      [open_list](const zembra::events::Event<zembra::events::MountedData>& event) { *open_list = event.shared_data(); });
  if (render->suggestions.empty()) return zembra::VNode(empty, {}, {std::move(keep_element)});
  std::vector<zembra::VNode> items;
  for (const auto& id : render->suggestions) {
    const auto* entry = render->library.get(id);
    // The suggestions must come from the same library as this render; an id it lacks ends the
    // program.
    if (entry == nullptr) kestrin_common::fatal("suggestion must be in library");
    zembra::DynamicNode glyph = entry->icon_url ? zembra::DynamicNode(zembra::VNode(glyph_image, {}, {zembra::attribute("src", *entry->icon_url)}))
                                                : zembra::text_node(entry->initials);
    // Opens on mousedown because the press also blurs the field, and blur closes the list; a
    // click, which needs the release too, could find the button gone. The id is the key as well,
    // so suggestions must not repeat an id.
    items.push_back(zembra::VNode(item, {std::move(glyph), zembra::text_node(entry->title), zembra::text_node(entry->tag_line),
                                         zembra::text_node("kestrin://" + id)},
                                  {zembra::on::mousedown([render, id] { render->context.open(id, render->active); })})
                        .with_key(id));
  }
  return zembra::VNode(list, {zembra::fragment(std::move(items))}, {std::move(keep_element)});
}

// The handlers meet in address_editing, which decides whether suggestion_list shows anything:
// focus, a press and typing set it, blur and Escape clear it. They capture copies because they run
// after this function has returned.
std::vector<zembra::Attribute> address_input_handlers(const RenderRef& render) {
  const auto& cells = render->cells.open;
  return {
      zembra::on::mounted([field = render->address_input](const zembra::events::Event<zembra::events::MountedData>& event) {
        *field = event.shared_data();
      }),
      zembra::on::focus([editing = cells.address_editing] { editing.set(true); }),
      zembra::on::blur([editing = cells.address_editing] { editing.set(false); }),
      // A press on a field that already has the focus gives no focus event: it opens the list.
      zembra::on::mousedown([editing = cells.address_editing] { editing.set(true); }),
      zembra::on::input([cells](const zembra::events::Event<zembra::events::FormData>& event) {
        if (!event.shared_data()) return;
        cells.address.set(event.data().value());
        // Typing reopens a list that Escape closed while the field kept its focus, and clears the
        // message left by a failed Enter.
        cells.address_editing.set(true);
        cells.error.set(std::nullopt);
      }),
      zembra::on::keydown([render](const zembra::events::Event<zembra::events::KeyboardData>& event) {
        if (!event.shared_data()) return;
        const auto key = event.data().key();
        if (key == zembra::events::Key::named("Escape")) {
          // Hides the list only; the typed text stays.
          render->cells.open.address_editing.set(false);
        } else if (key == zembra::events::Key::named("Enter")) {
          open_typed_address(*render);
        }
      }),
  };
}

}  // namespace kestrin_browser::ui
