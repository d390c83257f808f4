/*
 * Renders the browser's window frame and carries out its tab and navigation clicks. The root
 * component creates the signal cells, spawns the start-up tasks once, and on each render copies
 * the values it needs into one shared ChromeRender that the click handlers capture. A tab handler
 * changes the tab list first, then the active tab, the address field and the error, and last
 * either opens an experience or shows the start page. That order matters: an open can set an error
 * of its own, and its task later checks which tab is active. Laid-out elements live outside the
 * cells, in TabStripHandles, for scrolling.
 */
#include "kestrin_browser/ui/browser_chrome.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <utility>

#include "kestrin_browser/media/browser_media_provider.h"
#include "kestrin_browser/ui/background_tasks.h"
#include "kestrin_browser/ui/root_contexts.h"

namespace kestrin_browser::ui {

namespace {

using session::BrowserTab;
using session::TabState;

// The platform word of the root's second class: the stylesheet's rules for the window-controls
// space and the bar's padding hang on it.
constexpr std::string_view platform_class = "macos";

// Seeds the installed set from the files already on disk, before cache_index_task adds the
// verified releases. The error_code form of exists() makes a path that cannot be examined count as
// absent instead of throwing during the first render.
std::set<std::string> ids_with_local_artifacts(const library::BrowserLibrary& library) {
  std::set<std::string> ids;
  for (const auto& entry : library.entries()) {
    std::error_code error;
    if (auto path = entry.source.local_artifact_path(); path && std::filesystem::exists(*path, error)) ids.insert(entry.id);
  }
  return ids;
}

// The pointer leads into the vector, so it holds only until the next insertion or erasure; callers
// use it inside the same update. An id that is no longer in the list gives null.
BrowserTab* find_tab(std::vector<BrowserTab>& tabs, std::uint64_t id) {
  auto it = std::find_if(tabs.begin(), tabs.end(), [&](const BrowserTab& tab) { return tab.id == id; });
  return it == tabs.end() ? nullptr : &*it;
}

// The tab that loses the window keeps its experience in the background.
void send_to_background(std::vector<BrowserTab>& tabs, std::uint64_t id) {
  // A tab without an experience has nothing to keep running, so its state is left as it is.
  if (auto* tab = find_tab(tabs, id); tab && tab->experience_id) tab->state = TabState::Background;
}

// The state follows from the experience: a tab that has one becomes Foreground, an empty one Idle.
// Callers set the previously active tab's state separately.
void bring_to_front(BrowserTab& tab) { tab.state = tab.experience_id ? TabState::Foreground : TabState::Idle; }

// After a navigation handler: the field shows `address`, its list is closed and the error cleared.
void reset_address(const BrowserCells& cells, std::string address) {
  // Callers run this before they open anything, since clearing the error afterwards would wipe the
  // one that open() sets for an id outside the catalog.
  cells.address.set(std::move(address));
  cells.address_editing.set(false);
  cells.error.set(std::nullopt);
}

// Opens the newly active tab's experience, or shows the start page when it has none.
void show_tab(const BrowserOpenContext& context, const BrowserTab& tab) {
  if (tab.experience_id) {
    // Returning to a tab takes the same path as a first visit: the load tracker, a delivery
    // worker, then the hand-over to the shell. An open for another experience supersedes the load
    // in flight.
    context.open(*tab.experience_id, tab.id);
  } else {
    show_start_page(context);
  }
}

// `clicked` is the tab as it was rendered, while the active id is read from the cell at the time
// of the click. Clicking the active tab does nothing, so it neither reloads the experience nor
// closes the address list.
void select_tab(const ChromeRender& render, const BrowserTab& clicked) {
  const auto& cells = render.cells.open;
  const std::uint64_t active = cells.active_tab.peek();
  if (clicked.id == active) return;
  cells.tabs.update([&](std::vector<BrowserTab>& tabs) {
    send_to_background(tabs, active);
    if (auto* tab = find_tab(tabs, clicked.id)) bring_to_front(*tab);
  });
  // Set before show_tab: once its worker ends, the open task compares this cell with its own tab
  // and sends nothing to the shell when they differ.
  cells.active_tab.set(clicked.id);
  reset_address(cells, clicked.address());
  render.tab_strip->reveal(clicked.id);
  show_tab(render.context, clicked);
}

// Removes the tab and, only when it was the active one, moves the window to a neighbour. The
// update's lambda records what happened in `removed` and `activated`, and the other cells are
// changed after it has returned.
void close_tab(const ChromeRender& render, std::uint64_t closed) {
  const auto& cells = render.cells.open;
  const std::uint64_t active = cells.active_tab.peek();
  std::optional<BrowserTab> activated;
  bool removed = false;
  cells.tabs.update([&](std::vector<BrowserTab>& tabs) {
    auto it = std::find_if(tabs.begin(), tabs.end(), [&](const BrowserTab& tab) { return tab.id == closed; });
    // A handler from an earlier render may name a tab that is already gone; `removed` then stays
    // false and nothing else is touched.
    if (it == tabs.end()) return;
    const auto index = static_cast<std::size_t>(it - tabs.begin());
    tabs.erase(it);
    removed = true;
    // Closing a tab in the background leaves the page in view alone. For tabs 1, 2, 3 with 2
    // active, closing 2 has index 1, so position 0, tab 1, comes forward; closing an active tab 1
    // has index 0, and tab 2, now first, comes forward.
    if (closed != active || tabs.empty()) return;
    // The tab left of the closed one, or the new first tab when the first was closed.
    auto& next = tabs[std::min(index == 0 ? 0 : index - 1, tabs.size() - 1)];
    bring_to_front(next);
    // A copy, because the reference into the vector must not be used once the update is over.
    activated = next;
  });
  if (!removed) return;
  render.tab_strip->tabs.erase(closed);
  // The strip closes up: the active tab stays in view, whether it changed or not.
  render.tab_strip->reveal(activated ? activated->id : active);
  if (!activated) return;
  cells.active_tab.set(activated->id);
  reset_address(cells, activated->address());
  show_tab(render.context, *activated);
}

// Appends an empty tab at the right end and makes it active. The strip is not scrolled here, as
// the new tab has no element yet and reveal() would find no handle; the "mounted" handler in
// tab_item does it.
void new_tab(const ChromeRender& render, std::uint64_t active_at_render) {
  const auto& cells = render.cells.open;
  const std::uint64_t id = render.cells.next_tab_id.peek();
  render.cells.next_tab_id.set(id + 1);  // tab ids are never reused
  cells.tabs.update([&](std::vector<BrowserTab>& tabs) {
    send_to_background(tabs, active_at_render);
    tabs.push_back(BrowserTab::with_id(id));
  });
  cells.active_tab.set(id);
  reset_address(cells, "kestrin://start");
  // Needed although the new tab is empty: the experience of the tab just left may still be loading
  // or running in the window.
  show_start_page(render.context);
}

// Empties the tab but keeps it and its id, so its place in the strip does not change. Without an
// experience there is nothing to leave, and a load still under way in that tab is not cancelled.
void back_to_start(const ChromeRender& render, std::uint64_t tab_id, bool showed_experience) {
  if (!showed_experience) return;
  const auto& cells = render.cells.open;
  cells.tabs.update([&](std::vector<BrowserTab>& tabs) {
    if (auto* tab = find_tab(tabs, tab_id)) {
      tab->experience_id.reset();
      tab->state = TabState::Idle;
    }
  });
  reset_address(cells, "kestrin://start");
  show_start_page(render.context);
}

zembra::VNode tab_item(const RenderRef& render, const BrowserTab& tab) {
  using namespace zembra::tpl;
  // Built once and shared by the tabs; the numbers are positions in the lists given to VNode
  // below. Attributes are 0 class, 1 mounted, 2 title, 3 click; nodes are 0 mark, 1 title, 2 close
  // button. The close button is a sibling of the select button, not a child, so a click on it does
  // not pass through the select handler.
  static const zembra::Template item{
      "browser-tab",
      {el("div", {dyn_attr(0), dyn_attr(1)},
          {el("button", {attr("class", "tab-select"), dyn_attr(2), dyn_attr(3)},
              {el("span", {attr("class", "tab-favicon")}, {dyn(0)}), el("span", {attr("class", "tab-title")}, {dyn(1)})}),
           dyn(2)})}};
  static const zembra::Template close{
      "tab-close",
      {el("button", {attr("class", "tab-close"), attr("title", "Close tab"), dyn_attr(0)}, {text("\u00d7")})}};

  // Null both for an empty tab and for an experience the current library does not hold; either way
  // the tab is labelled as a start page. The pointer leads into the render's own library, which
  // `render` keeps alive.
  const auto* entry = tab.experience_id ? render->library.get(*tab.experience_id) : nullptr;
  const std::string title = entry ? entry->title : "Start Page";
  const std::string mark = entry ? entry->initials : "K";
  std::optional<zembra::VNode> close_button;
  // A single tab gets no close button, so that slot is passed an empty optional.
  if (render->tabs.size() > 1) {
    close_button = zembra::VNode(close, {}, {zembra::on::click([render, id = tab.id] { close_tab(*render, id); })});
  }
  const bool active = tab.id == render->active;
  // A tab that arrives active (a new tab) is scrolled into view once it is laid out.
  auto keep_element = zembra::on::mounted([strip = render->tab_strip, id = tab.id, active](
                                              const zembra::events::Event<zembra::events::MountedData>& event) {
    // Stored before reveal(), which looks the element up in this same map. close_tab erases the
    // handle again.
    strip->tabs[id] = event.shared_data();
    if (active) strip->reveal(id);
  });
  // The key ties the element to the tab id instead of its position, so closing a tab on the left
  // does not turn its element into that of the next tab.
  return zembra::VNode(item, {zembra::text_node(mark), zembra::text_node(title), std::move(close_button)},
                       {zembra::attribute("class", active ? "browser-tab active" : "browser-tab"), std::move(keep_element),
                        zembra::attribute("title", title), zembra::on::click([render, tab] { select_tab(*render, tab); })})
      .with_key(std::to_string(tab.id));
}

// The strip's own handlers: its element is kept, and a wheel turned up or down over it scrolls it
// sideways (it has no vertical overflow to scroll).
std::vector<zembra::Attribute> tab_strip_handlers(const std::shared_ptr<TabStripHandles>& strip) {
  // The order counts: browser() appends these two to its attribute list, where they fill slots 14
  // and 15 of the chrome template.
  return {
      zembra::on::mounted([strip](const zembra::events::Event<zembra::events::MountedData>& event) {
        strip->strip = event.shared_data();
      }),
      zembra::on::wheel([strip](const zembra::events::Event<zembra::events::WheelData>& event) {
        if (!strip->strip || !event.shared_data()) return;
        const zembra::events::WheelDelta delta = event->delta();
        // A turn that is mainly sideways, or equal in both directions, is left to the default
        // scrolling.
        if (std::abs(delta.y) <= std::abs(delta.x)) return;
        const auto offset = strip->strip->get_scroll_offset().get();
        const auto box = strip->strip->get_client_rect().get();
        // When either measurement fails the handler leaves early, with the event's default action
        // still in place.
        if (!offset || !box) return;
        // In pixels, as the document scrolls by a line (20 px) or a page (the strip's width).
        double pixels = delta.y;
        // With an offset of 100 px, three lines down is a delta of -3, so -60 px, and the strip
        // scrolls to 100 + 60 = 160.
        if (delta.mode == zembra::events::WheelDelta::Mode::Lines) pixels *= 20.0;
        if (delta.mode == zembra::events::WheelDelta::Mode::Pages) pixels *= box->width;
        // A wheel turned down (a negative delta) moves on to the tabs on the right.
        (void)strip->strip->scroll({offset->x - pixels, offset->y}, zembra::events::ScrollBehavior::Instant).get();
        // Reached only after the strip has been scrolled here, so that the same turn is not also
        // applied by default.
        event.prevent_default();
      }),
  };
}

zembra::DynamicNode error_box(const std::optional<std::string>& message) {
  using namespace zembra::tpl;
  static const zembra::Template box{"browser-error", {el("div", {attr("class", "browser-error")}, {dyn(0)})}};
  // The placeholder keeps the node slot filled while there is no message, so the nodes after it
  // stay in position.
  if (!message) return zembra::placeholder();
  return zembra::VNode(box, {zembra::text_node(*message)});
}

const zembra::Template& chrome_template() {
  using namespace zembra::tpl;
  // Slots are matched by position with the lists browser() builds. Attributes: 0 is the root
  // class, 1 to 3 the back button and its image, 4 the address value, 5 to 10 the six input
  // handlers, 11 to 13 the reload button and its image, 14 and 15 the strip, 16 the new-tab click.
  // Nodes: 0 favourite toggle, 1 progress bar, 2 suggestions, 3 tabs, 4 start page, 5 error box, 6
  // developer tools. Adding a slot in the middle means renumbering here and inserting at the same
  // place there.
  static const zembra::Template chrome{
      "browser-chrome",
      {el("div", {dyn_attr(0)},
          {el("header", {attr("class", "browser-chrome")},
              {el("div", {attr("class", "navigation-bar")},
                  {el("div", {attr("class", "native-window-controls-space")}),
                   el("button",
                      {attr("class", "nav-button"), attr("title", "Back to start page"), attr("aria-label", "Back to start page"),
                       dyn_attr(1), dyn_attr(2)},
                      {el("img", {dyn_attr(3), attr("alt", "")})}),
                   el("div", {attr("class", "address-navigation")},
                      {el("div", {attr("class", "address-cluster")},
                          {el("div", {attr("class", "address-field")},
                              {el("span", {attr("class", "address-security")}, {text("K")}),
                               el("input",
                                  {attr("class", "address-input"), attr("aria-label", "Kestrin address"), dyn_attr(4),
                                   attr("placeholder", "Search published experiences"), attr("spellcheck", "false"), dyn_attr(5),
                                   dyn_attr(6), dyn_attr(7), dyn_attr(8), dyn_attr(9), dyn_attr(10)}),
                               dyn(0), dyn(1)}),
                           dyn(2)}),
                       el("button",
                          {attr("class", "nav-button"), attr("title", "Reload experience"), attr("aria-label", "Reload experience"),
                           dyn_attr(11), dyn_attr(12)},
                          {el("img", {dyn_attr(13), attr("alt", "")})})}),
                   el("div", {attr("class", "chrome-reserved")})}),
               el("div", {attr("class", "tab-strip")},
                  {el("div", {attr("class", "tabs"), dyn_attr(14), dyn_attr(15)}, {dyn(3)}),
                   el("button", {attr("class", "new-tab"), attr("title", "New tab"), dyn_attr(16)}, {text("+")})})}),
           dyn(4), dyn(5), dyn(6)})}};
  return chrome;
}

}  // namespace

void TabStripHandles::reveal(std::uint64_t tab) const {
  const auto found = tabs.find(tab);
  // A tab whose element is not mounted yet is skipped; its own "mounted" handler reveals it if it
  // arrives active.
  if (found == tabs.end() || !found->second) return;
  (void)found->second
      ->scroll_to({zembra::events::ScrollBehavior::Instant, zembra::events::ScrollLogicalPosition::Nearest,
                   zembra::events::ScrollLogicalPosition::Nearest})
      .get();
}

std::string_view section_label(BrowserLibrarySection section) {
  switch (section) {
    case BrowserLibrarySection::Curated: return "Curated";
    case BrowserLibrarySection::Favourites: return "Favourites";
    case BrowserLibrarySection::Installed: return "Installed";
    case BrowserLibrarySection::Recent: return "Recent";
  }
  // Reached only for a value outside the enumerators, which gets the label of the section the
  // chrome starts with.
  return "Curated";
}

std::string_view section_empty_text(BrowserLibrarySection section) {
  switch (section) {
    case BrowserLibrarySection::Curated: return "No curated experiences are available.";
    case BrowserLibrarySection::Favourites: return "Favourite an experience from the address bar.";
    case BrowserLibrarySection::Installed: return "No experiences are installed yet.";
    case BrowserLibrarySection::Recent: return "Experiences you open will appear here.";
  }
  return {};
}

void show_start_page(const BrowserOpenContext& context) {
  // Comes before the stop: it aborts the worker and clears the tracker, so an open task still
  // waiting finds itself superseded and sends nothing to the shell. It also puts back the install
  // state from before the load.
  context.cancel_load();
  // The host may provide no stop function, and its result is ignored because the start page is
  // shown either way.
  if (const auto& stop = context.services().host.stop) (void)stop();
}

// Runs again for each render, while the hooks keep their values from the first one. Hooks must
// therefore stay unconditional and in the same order; a hook inside a branch would shift the ones
// after it.
zembra::Element browser(zembra::Scope& cx) {
  auto host = cx.use_context<HostLink>();
  const auto launch = cx.use_context<BrowserLaunchConfig>();
  auto store = cx.use_context<preferences::PreferenceStore>();
  const auto& start_library = cx.use_context<library::BrowserLibrary>();
  const auto delivery = cx.use_context<delivery::BrowserDelivery>();
  const auto& startup = cx.use_context<BrowserStartupState>();
  const auto media = cx.use_context<media::BrowserMediaProvider>();
  const auto input = cx.use_context<BrowserInputState>();

  // The cells, in a fixed order, with the start-up tasks between them.
  const auto preference_snapshot = cx.use_signal([&] { return store.snapshot(); });
  const auto installed_ids = cx.use_signal([&] { return ids_with_local_artifacts(start_library); });
  const auto catalog_notice = cx.use_signal([&] { return startup.notice; });
  // Spawned inside a hook so that it starts once, and after `installed_ids` because the task
  // writes to that cell.
  cx.use_hook([&] { return cx.spawn(cache_index_task(delivery, installed_ids)); });
  const auto library_state = cx.use_signal([&] { return start_library; });
  // Without a catalog source there is nothing to wait for, so the start library counts as read at
  // once; otherwise catalog_refresh_task sets this.
  const auto library_read = cx.use_signal([&] { return delivery.catalog() == nullptr; });
  cx.use_hook([&] { return cx.spawn(catalog_refresh_task(media, delivery, library_state, catalog_notice, library_read)); });
  const auto tabs = cx.use_signal([&] {
    std::vector<session::BrowserTab> initial;
    // Ids count from 1: three initial tabs get 1, 2 and 3, and `next_tab_id` below starts at 4.
    // The first active tab and launch_address_task both rely on tab 1.
    for (std::uint64_t id = 1; id <= launch.initial_tab_count; ++id) initial.push_back(session::BrowserTab::with_id(id));
    return initial;
  });
  const auto active_tab = cx.use_signal([] { return std::uint64_t{1}; });
  const auto next_tab_id = cx.use_signal([&] { return std::uint64_t{launch.initial_tab_count} + 1; });
  const auto library_section = cx.use_signal([] { return BrowserLibrarySection::Curated; });
  const auto error = cx.use_signal([] { return std::optional<std::string>(); });
  const auto install_states = cx.use_signal([] { return std::map<std::string, cache::InstallState>(); });
  const auto address = cx.use_signal([] { return std::string("kestrin://start"); });
  const auto address_editing = cx.use_signal(false);
  const auto load_progress = cx.use_signal([] { return AddressLoadProgress::hidden(); });
  const auto load_tracker = cx.use_signal([] { return session::BrowserLoadTracker{}; });
  const auto load_prior_state = cx.use_signal([] { return std::optional<cache::InstallState>(); });
  // The runtime entered on this thread, and the one queue of the chrome's preference writes.
  const auto& runtime = cx.use_hook([] { return sarvo::Handle::current(); });
  const auto& persistence = cx.use_hook([&] { return PreferencePersistence(runtime); });

  const ChromeCells cells{BrowserCells{tabs, active_tab, address, address_editing, error, preference_snapshot, install_states,
                                       installed_ids, load_progress, load_tracker, load_prior_state},
                          catalog_notice, library_state, library_read, next_tab_id, library_section};
  auto library = library_state();
  // Relaxed order is enough for a flag that is stored alone and publishes no other data with it.
  input.address_active->store(address_editing(), std::memory_order_relaxed);
  auto tab_list = tabs();
  const std::uint64_t active = active_tab();
  std::optional<std::string> active_experience;
  // When no tab has the active id, `active_experience` stays empty and the start page is rendered.
  for (const auto& tab : tab_list) {
    if (tab.id == active) {
      active_experience = tab.experience_id;
      break;
    }
  }
  auto suggestions = library.search(address(), 6);
  std::string root_class = "browser-root " + std::string(platform_class);
  if (active_experience) root_class += " experience-open";
  const bool is_favourite = active_experience && preference_snapshot().favourites.contains(*active_experience);
  // The address input as laid out, from its "mounted" event: an open takes the focus off it.
  const auto& address_input = cx.use_hook([] { return std::make_shared<std::shared_ptr<const zembra::events::MountedData>>(); });
  // Captures the outer pointer, which is the same in each render. A context made before the input
  // is mounted therefore still finds the element later; until then the call does nothing.
  const auto leave_address_field = [address_input] {
    if (*address_input) (void)(*address_input)->set_focus(false).get();
  };
  BrowserOpenContext context(
      cx, BrowserOpenContext::Services{host, delivery, store, persistence, runtime, host.wake, leave_address_field}, library,
      cells.open);
  // The hook serves only to run this once, so later renders do not open the launch address again.
  // It must stay above the point where `context` is moved into the render.
  cx.use_hook([&] {
    if (launch.initial_address) cx.spawn(launch_address_task(context, *launch.initial_address));
    return true;
  });
  std::optional<std::string> message = error();
  // An error from an open takes precedence; the catalog notice shows again once that error is
  // cleared.
  if (!message) message = catalog_notice();

  const auto& tab_strip = cx.use_hook([] { return std::make_shared<TabStripHandles>(); });
  // From here on the library, the tab list, the suggestions and the context have been moved away,
  // so later code reads them through `render`. Handlers hold this shared pointer, which keeps
  // their values alive after a newer render has replaced it.
  const auto render = std::make_shared<const ChromeRender>(ChromeRender{std::move(context), cells, std::move(library),
                                                                        std::move(tab_list), active, active_experience,
                                                                        is_favourite, std::move(suggestions), input,
                                                                        tab_strip, address_input});
  std::vector<zembra::VNode> tab_items;
  for (const auto& tab : render->tabs) tab_items.push_back(tab_item(render, tab));
  auto input_handlers = address_input_handlers(render);

  // Positional: the entries must follow the attribute numbers of chrome_template(), and the later
  // push_backs continue the count from 5.
  std::vector<zembra::Attribute> attributes{
      zembra::attribute("class", root_class),
      zembra::attribute("disabled", !active_experience),
      zembra::on::click([render, tab = active, showed = active_experience.has_value()] { back_to_start(*render, tab, showed); }),
      zembra::attribute("src", "kestrin://assets/arrow-left.svg"),
      zembra::attribute("value", address()),
  };
  for (auto& handler : input_handlers) attributes.push_back(std::move(handler));
  attributes.push_back(zembra::attribute("disabled", !active_experience));
  // Reload is a fresh open of the same experience in the same tab. While that load is already
  // running, the tracker gives no new generation and open() returns without starting a second one.
  attributes.push_back(zembra::on::click([render, experience = active_experience, tab = active] {
    if (experience) render->context.open(*experience, tab);
  }));
  attributes.push_back(zembra::attribute("src", "kestrin://assets/refresh-cw.svg"));
  for (auto& handler : tab_strip_handlers(render->tab_strip)) attributes.push_back(std::move(handler));
  attributes.push_back(zembra::on::click([render, tab = active] { new_tab(*render, tab); }));

  // The developer tools take the last slot when the product provides them.
  const auto* developer_tools = cx.find_context<DeveloperToolsSlot>();
  // A slot without a component is treated like no slot at all, and the placeholder keeps the last
  // node position filled.
  auto developer_tools_node = developer_tools != nullptr && developer_tools->component != nullptr
                                  ? zembra::component(developer_tools->component)
                                  : zembra::placeholder();
  // The nodes follow the template's numbers 0 to 6. The start page is built only while the active
  // tab shows no experience.
  return zembra::VNode(chrome_template(),
                       {favourite_toggle(render), load_progress_bar(render), suggestion_list(render), zembra::fragment(std::move(tab_items)),
                        active_experience ? zembra::placeholder() : start_page(render), error_box(message),
                        std::move(developer_tools_node)},
                       std::move(attributes));
}

}  // namespace kestrin_browser::ui
