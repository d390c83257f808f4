// The start page: the greeting with the mascot, the four library sections and their tiles.
#include <algorithm>
#include <string>

#include "kestrin_browser/ui/browser_chrome.h"
#include "kestrin_common/fatal.h"

namespace kestrin_browser::ui {

namespace {

// Builds one button of the section switch. The click handler holds its own copies of the cell and
// the section, and setting the cell is all it does: the page reads that cell to choose its
// entries.
zembra::VNode section_button(const RenderRef& render, BrowserLibrarySection section, BrowserLibrarySection selected) {
  using namespace zembra::tpl;
  // The numbers in dyn and dyn_attr are positions in the two lists given to the node below:
  // attribute 0 is the class, attribute 1 the click handler.
  static const zembra::Template button{"library-section", {el("button", {dyn_attr(0), dyn_attr(1)}, {dyn(0)})}};
  return zembra::VNode(button, {zembra::text_node(std::string(section_label(section)))},
                       {zembra::attribute("class", section == selected ? "library-section active" : "library-section"),
                        zembra::on::click([cell = render->cells.library_section, section] { cell.set(section); })});
}

// The panel of a tile: the cover, else the smaller contained icon, else the initials.
zembra::DynamicNode tile_visual(const library::PublishedExperience& entry) {
  using namespace zembra::tpl;
  // The empty alt texts mark both images as decoration, since the tile writes the title out beside
  // them.
  static const zembra::Template cover{"favourite-cover", {el("img", {attr("alt", ""), dyn_attr(0)})}};
  static const zembra::Template icon{"favourite-icon", {el("img", {attr("class", "favourite-icon"), attr("alt", ""), dyn_attr(0)})}};
  static const zembra::Template initials{"favourite-initials", {el("span", {}, {dyn(0)})}};
  if (entry.cover_url) return zembra::VNode(cover, {}, {zembra::attribute("src", *entry.cover_url)});
  if (entry.icon_url) return zembra::VNode(icon, {}, {zembra::attribute("src", *entry.icon_url)});
  return zembra::VNode(initials, {zembra::text_node(entry.initials)});
}

// Builds one tile for an id that must be in the library. The ids from section_entries keep this
// rule, because they are either read from the library or checked against it; an unknown id ends
// the program.
zembra::VNode tile(const RenderRef& render, const std::string& id, const std::map<std::string, cache::InstallState>& install_states) {
  using namespace zembra::tpl;
  static const zembra::Template tile{
      "favourite",
      {el("button", {attr("class", "favourite"), dyn_attr(0)},
          {el("div", {dyn_attr(1)}, {dyn(0)}),
           el("div", {attr("class", "favourite-copy")},
              {el("div", {attr("class", "favourite-name")}, {dyn(1)}), el("div", {attr("class", "favourite-kind")}, {dyn(2)})})})}};
  const auto* entry = render->library.get(id);
  if (entry == nullptr) kestrin_common::fatal("catalog id must be in library");
  std::optional<std::string> kind;
  // An experience without an install state leaves this empty, and the tile then shows the entry's
  // tag line in the same place.
  if (auto state = install_states.find(id); state != install_states.end()) kind = browser_install_label(state->second);
  // The active tab is read when the click comes, not when the tile is built. The key is the
  // experience id, which identifies a tile by its experience rather than its position when the
  // list changes order.
  return zembra::VNode(tile, {tile_visual(*entry), zembra::text_node(entry->title), zembra::text_node(kind.value_or(entry->tag_line))},
                       {zembra::on::click([render, id] { render->context.open(id, render->active); }),
                        zembra::attribute("class", "favourite-visual " + entry->visual_class)})
      .with_key(id);
}

}  // namespace

// Lists the ids a section shows. Recents keep the order of the preferences; the other sections
// follow the order of the library, whatever order the favourites or installed ids have.
std::vector<std::string> section_entries(BrowserLibrarySection section, const library::BrowserLibrary& library,
                                         const preferences::BrowserPreferences& preferences, const std::set<std::string>& installed_ids) {
  std::vector<std::string> ids;
  if (section == BrowserLibrarySection::Recent) {
    for (const auto& recent : preferences.recents) {
      // Preferences can name an experience that the library does not hold. It has to be dropped
      // here, because building its tile would be fatal.
      if (library.get(recent.experience_id) != nullptr) ids.push_back(recent.experience_id);
    }
    return ids;
  }
  for (const auto& entry : library.entries()) {
    // The last branch takes every section not named before it, so a newly added section would list
    // the installed entries until it gets a case of its own.
    const bool shown = section == BrowserLibrarySection::Curated      ? entry.curated
                       : section == BrowserLibrarySection::Favourites ? preferences.favourites.contains(entry.id)
                                                                      : installed_ids.contains(entry.id);
    if (shown) ids.push_back(entry.id);
  }
  return ids;
}

zembra::DynamicNode start_page(const RenderRef& render) {
  using namespace zembra::tpl;
  // Slot 0 is the heading, 1 the section buttons, 2 the box for an empty section and 3 the tiles.
  // The list in the return statement has to keep this order.
  static const zembra::Template page{
      "start-page",
      {el("main", {attr("class", "start-page")},
          {el("section", {attr("class", "start-content")},
              {el("div", {attr("class", "start-intro")},
                  {el("div", {attr("class", "tuvik-wave"), attr("role", "img"), attr("aria-label", "Tuvik waving")}),
                   el("div", {attr("class", "start-copy")},
                      {el("div", {attr("class", "start-brand")}, {text("KESTRIN")}), el("h1", {}, {text("Kestrin")}),
                       el("p", {attr("class", "start-subtitle")}, {text("The browser for immersive, 3D and embedded experiences.")})})}),
               el("div", {attr("class", "favourites-heading")},
                  {el("div", {}, {el("span", {}, {text("YOUR IMMERSIVE LIBRARY")}), el("h2", {}, {dyn(0)})}),
                   el("div", {attr("class", "library-sections")}, {dyn(1)})}),
               el("section", {attr("class", "favourites-grid")}, {dyn(2), dyn(3)})})})}};
  static const zembra::Template empty{"library-empty", {el("div", {attr("class", "library-empty")}, {dyn(0)})}};

  const auto& cells = render->cells;
  const BrowserLibrarySection selected = cells.library_section();
  const auto ids = section_entries(selected, render->library, cells.open.preference_snapshot(), cells.open.installed_ids());
  const auto& install_states = cells.open.install_states();

  std::vector<zembra::VNode> buttons;
  for (const auto section : all_library_sections) buttons.push_back(section_button(render, section, selected));
  // Without a value, slot 2 shows nothing, but it still takes its place in the list, so the tiles
  // stay in slot 3.
  std::optional<zembra::VNode> empty_box;
  // Before the catalog's first read the library is not yet the run's: an empty text would be false.
  if (ids.empty() && cells.library_read()) empty_box = zembra::VNode(empty, {zembra::text_node(std::string(section_empty_text(selected)))});
  std::vector<zembra::VNode> tiles;
  for (const auto& id : ids) tiles.push_back(tile(render, id, install_states));
  return zembra::VNode(page, {zembra::text_node(std::string(section_label(selected))), zembra::fragment(std::move(buttons)),
                              std::move(empty_box), zembra::fragment(std::move(tiles))});
}

}  // namespace kestrin_browser::ui
