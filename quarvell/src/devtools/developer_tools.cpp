/*
 * Builds the developer-tools elements from the hub's state. Each render reads the mode and one
 * snapshot copy, turns the figures into texts, and picks the heads-up display, the panel, the
 * launcher or a placeholder. The markup sits in static templates with numbered slots, which each
 * VNode fills by position: texts and child elements from one list, attributes and click handlers
 * from another. Whoever adds or moves a slot must change the matching list too. Clicks write back
 * to the hub, and a mode change there calls the callback registered by the component, which
 * schedules the next render.
 */
#include "quarvell/devtools/developer_tools.h"

#include <functional>
#include <memory>

#include "quarvell/devtools/shell_metrics.h"
#include "quarvell/printf_text.h"

namespace quarvell::devtools {
namespace {

using namespace zembra::tpl;
using zembra::TemplateAttribute;
using zembra::TemplateNode;
using zembra::text_node;

// Zero means not measured, so it shows as dashes: 0 gives "--" and 60 gives "60".
std::string figure(std::uint32_t value) { return value == 0 ? "--" : std::to_string(value); }
// Dashes carry no unit: 0 gives "--", while 60 with "FPS" gives "60 FPS".
std::string figure_with_unit(std::uint32_t value, const char* unit) {
  return value == 0 ? "--" : std::to_string(value) + " " + unit;
}

// The handler holds its own copy of the hub handle, so it stays valid after the render that made
// it has returned. Since set_mode also invalidates, the click needs no redraw request of its own.
zembra::Attribute set_mode_on_click(const DeveloperHub& hub, DeveloperToolsMode mode) {
  return zembra::on::click([hub, mode] { hub.set_mode(mode); });
}

// A metric tile of the heads-up display: label, value (dynamic node `slot`), unit.
TemplateNode hud_metric(const char* tone, const char* title, const char* label, std::size_t slot, const char* unit) {
  // The slot number counts within the whole enclosing template, not within the tile, so it must
  // match the value's position in the list given to that template's VNode.
  return el("div", {attr("class", std::string("devtools-hud-metric ") + tone), attr("title", title)},
            {el("span", {}, {text(label)}), el("div", {attr("class", "devtools-hud-value")}, {dyn(slot)}),
             el("small", {}, {text(unit)})});
}

// A row of a metric list: label and value (dynamic node `slot`).
TemplateNode metric_row(const char* row_class, const char* title, const char* label, std::size_t slot) {
  // The attributes are gathered in a vector because the title is optional: a null title leaves the
  // attribute out, as the rows of the runtime tab do.
  std::vector<TemplateAttribute> attributes{attr("class", row_class)};
  if (title != nullptr) attributes.push_back(attr("title", title));
  return el("div", std::move(attributes),
            {el("span", {}, {text(label)}), el("span", {attr("class", "devtools-metric-value")}, {dyn(slot)})});
}

zembra::Element launcher(const DeveloperHub& hub) {
  // Built once, on the first call, and reused by later renders. Anything that depends on the hub
  // or on the current figures must therefore go through a dynamic slot, not into the template.
  static const zembra::Template view{
      "devtools-launcher",
      {el("button", {attr("class", "devtools-launcher"), dyn_attr(0), dyn_attr(1)},
          {el("span", {attr("class", "devtools-code-icon")}, {text("</>")})})}};
  // Attribute 0 is the tooltip and attribute 1 the click, which opens the heads-up display rather
  // than the panel. The shortcut is copied into a std::string because %s needs a terminated
  // string, which a string_view does not promise.
  return zembra::VNode(view, {},
                       {zembra::attribute("title", printf_text("Open developer tools (%s)",
                                                               std::string(developer_tools_shortcut).c_str())),
                        set_mode_on_click(hub, DeveloperToolsMode::Hud)});
}

zembra::Element heads_up_display(const DeveloperHub& hub, const DeveloperToolsTexts& t) {
  // Node slots run from the app name (0) through the four tiles (1 to 4) to the runtime label in
  // the footer (5). The units in the tiles are fixed text, so they stay visible when a value is
  // "--".
  static const zembra::Template view{
      "devtools-hud",
      {el("aside", {attr("class", "devtools-hud")},
          {el("header", {attr("class", "devtools-header")},
              {el("div", {attr("class", "devtools-title-group")},
                  {el("div", {attr("class", "devtools-kicker")}, {text("SHELL PERFORMANCE")}),
                   el("div", {attr("class", "devtools-app-name")}, {dyn(0)})}),
               el("div", {attr("class", "devtools-icon-actions")},
                  {el("button", {attr("class", "devtools-icon-button"), attr("title", "Open technical details"),
                                 dyn_attr(0)},
                      {text("[]")}),
                   el("button", {attr("class", "devtools-icon-button"), attr("title", "Close developer tools"),
                                 dyn_attr(1)},
                      {text("x")})})}),
           el("div", {attr("class", "devtools-hud-grid")},
              {hud_metric("metric-green", "Frames presented per second", "DISPLAY", 1, "FPS"),
               hud_metric("metric-green", "Uncapped guest frame capacity from average guest CPU time",
                          "GUEST THROUGHPUT", 2, "FPS"),
               hud_metric("metric-cyan", "95th-percentile CPU time added by the shell", "SHELL OVERHEAD", 3, "P95"),
               hud_metric("metric-neutral", "Current memory used by the shell process, runtime, renderer, and guest",
                          "TOTAL MEMORY", 4, "PROCESS")}),
           el("footer", {attr("class", "devtools-hud-footer")},
              {el("span", {attr("class", "devtools-runtime-dot")}), el("span", {}, {dyn(5)}),
               el("span", {attr("class", "devtools-hud-status")}, {text("LIVE")})})})}};
  // The tiles take the texts without units, because the template already prints one: a display
  // rate of 60 fills slot 1 with "60", next to the fixed "FPS". Of the two handlers, the first
  // opens the panel and the second closes the tools.
  return zembra::VNode(view,
                       {text_node(t.app_name), text_node(t.display), text_node(t.throughput),
                        text_node(t.shell_overhead_p95), text_node(t.process_memory), text_node(t.runtime_label)},
                       {set_mode_on_click(hub, DeveloperToolsMode::Panel),
                        set_mode_on_click(hub, DeveloperToolsMode::Closed)});
}

zembra::Element performance_tab(const DeveloperToolsTexts& t) {
  // Slot 0 is the display rate in the heading, and slots 1 to 4 are the rows from top to bottom.
  static const zembra::Template view{
      "devtools-performance",
      {el("section", {attr("class", "devtools-section")},
          {el("div", {attr("class", "devtools-section-heading")},
              {el("span", {}, {text("FRAME PIPELINE")}), el("span", {attr("class", "devtools-section-value")}, {dyn(0)})})}),
       el("section", {attr("class", "devtools-metric-list")},
          {metric_row("devtools-metric-row devtools-throughput-row",
                      "Uncapped guest frame capacity from average guest CPU time", "Guest CPU throughput", 1),
           metric_row("devtools-metric-row", "95% of guest frames complete within this CPU time", "Guest frame p95", 2),
           metric_row("devtools-metric-row", "95% of complete shell frames finish within this CPU time",
                      "Host CPU frame p95", 3),
           metric_row("devtools-metric-row", "95th percentile of host frame time minus guest execution time",
                      "Shell overhead p95", 4)})}};
  // These rows have no fixed unit beside the value, unlike the tiles of the heads-up display, so
  // the two rates use the texts that carry their own unit.
  return zembra::VNode(view, {text_node(t.display_with_unit), text_node(t.throughput_with_unit),
                              text_node(t.guest_frame_p95), text_node(t.host_frame_p95),
                              text_node(t.shell_overhead_p95)});
}

zembra::Element memory_tab(const DeveloperToolsTexts& t) {
  // The heading's value is fixed text here, so the slots begin with the first row: process memory
  // 0, guest memory 1, CPU 2.
  static const zembra::Template view{
      "devtools-memory",
      {el("section", {attr("class", "devtools-section")},
          {el("div", {attr("class", "devtools-section-heading")},
              {el("span", {}, {text("MEMORY & CPU")}),
               el("span", {attr("class", "devtools-section-value")}, {text("CURRENT PROCESS")})})}),
       el("section", {attr("class", "devtools-metric-list")},
          {metric_row("devtools-metric-row", "Current memory used by the shell process, runtime, renderer, and guest",
                      "Total process memory", 0),
           metric_row("devtools-metric-row", "Current WebAssembly linear-memory size owned by the active guest",
                      "Guest Wasm memory", 1),
           metric_row("devtools-metric-row", "CPU used by the complete shell process; 100% equals one logical core",
                      "Process CPU", 2)}),
       el("p", {attr("class", "devtools-note")},
          {text("Process values include the shell, runtime, renderer, and active guest.")})}};
  return zembra::VNode(view, {text_node(t.process_memory), text_node(t.guest_memory), text_node(t.process_cpu)});
}

zembra::Element runtime_tab(const DeveloperToolsTexts& t) {
  // The heading takes slots 0 and 1 for the runtime and the app, so the rows start at 2.
  static const zembra::Template view{
      "devtools-runtime",
      {el("section", {attr("class", "devtools-section")},
          {el("div", {attr("class", "devtools-section-heading")},
              {el("span", {}, {text("ACTIVE RUNTIME")}), el("span", {attr("class", "devtools-section-value")}, {dyn(0)})}),
           el("div", {attr("class", "devtools-runtime-app")}, {dyn(1)})}),
       el("section", {attr("class", "devtools-metric-list")},
          {metric_row("devtools-metric-row", nullptr, "Compile time", 2),
           metric_row("devtools-metric-row", nullptr, "Instantiation time", 3)})}};
  return zembra::VNode(view, {text_node(t.runtime_label), text_node(t.app_name), text_node(t.compile_time),
                              text_node(t.instantiate_time)});
}

// The base class is kept in both cases and the selected tab adds "active" to it, so exactly one of
// the three buttons is highlighted.
std::string tab_class(DeveloperTab tab, DeveloperTab selected) {
  return tab == selected ? "devtools-tab active" : "devtools-tab";
}

zembra::Element panel(const DeveloperHub& hub, const DeveloperToolsTexts& t, const zembra::Signal<DeveloperTab>& tab) {
  // Attribute slots 0 and 1 are the header buttons. Each tab button then takes a pair, its class
  // followed by its click: Performance 2 and 3, Memory 4 and 5, Runtime 6 and 7. Slot 8 is the
  // reset button. A new tab shifts the reset slot, and the attribute list below must shift with
  // it.
  static const zembra::Template view{
      "devtools-panel",
      {el("aside", {attr("class", "devtools-panel")},
          {el("header", {attr("class", "devtools-panel-header")},
              {el("div", {attr("class", "devtools-title-group")},
                  {el("div", {attr("class", "devtools-kicker")}, {text("KESTRIN DEVELOPER")}),
                   el("div", {attr("class", "devtools-panel-title")}, {text("Technical metrics")})}),
               el("div", {attr("class", "devtools-icon-actions")},
                  {el("button", {attr("class", "devtools-icon-button"), attr("title", "Collapse to HUD"), dyn_attr(0)},
                      {text("_")}),
                   el("button", {attr("class", "devtools-icon-button"), attr("title", "Close developer tools"),
                                 dyn_attr(1)},
                      {text("x")})})}),
           el("nav", {attr("class", "devtools-tabs")},
              {el("button", {dyn_attr(2), dyn_attr(3)}, {text("Performance")}),
               el("button", {dyn_attr(4), dyn_attr(5)}, {text("Memory")}),
               el("button", {dyn_attr(6), dyn_attr(7)}, {text("Runtime")})}),
           el("div", {attr("class", "devtools-panel-content")}, {dyn(0)}),
           el("footer", {attr("class", "devtools-panel-footer")},
              {el("button", {attr("class", "devtools-reset-button"), dyn_attr(8)}, {text("Reset samples")}),
               el("span", {attr("class", "devtools-shortcut-hint")}, {dyn(1)}),
               el("span", {attr("class", "devtools-live-status")},
                  {el("span", {}, {text("LIVE")}),
                   el("span", {attr("class", "devtools-runtime-dot devtools-runtime-dot-trailing")})})})})}};
  // Read once, so that the content and the highlighted button agree within a render.
  const DeveloperTab selected = tab();
  // Only the selected tab's elements are built; a value other than Memory or Runtime shows the
  // performance tab.
  zembra::Element content = selected == DeveloperTab::Memory    ? memory_tab(t)
                            : selected == DeveloperTab::Runtime ? runtime_tab(t)
                                                                : performance_tab(t);
  // Both lambdas capture the signal by value, as the click handler runs after this function and
  // its reference parameter are gone.
  const auto select = [tab](DeveloperTab value) { return zembra::on::click([tab, value] { tab.set(value); }); };
  // The content of the chosen tab goes in as node 0 and the shortcut hint as node 1. The reset
  // button merely raises a flag in the hub: it clears no figures here and, unlike the mode
  // buttons, does not invalidate.
  return zembra::VNode(
      view,
      {std::move(content), text_node("Toggle " + std::string(developer_tools_shortcut))},
      {set_mode_on_click(hub, DeveloperToolsMode::Hud), set_mode_on_click(hub, DeveloperToolsMode::Closed),
       zembra::attribute("class", tab_class(DeveloperTab::Performance, selected)), select(DeveloperTab::Performance),
       zembra::attribute("class", tab_class(DeveloperTab::Memory, selected)), select(DeveloperTab::Memory),
       zembra::attribute("class", tab_class(DeveloperTab::Runtime, selected)), select(DeveloperTab::Runtime),
       zembra::on::click([hub] { hub.inner().reset_requested.store(true, std::memory_order_relaxed); })});
}

}  // namespace

// Depends on the snapshot alone, so the heads-up display and the panel show the same text for the
// same figure.
DeveloperToolsTexts developer_tools_texts(const DeveloperMetricsSnapshot& s) {
  DeveloperToolsTexts t;
  // The running flag decides, not the name, so a name left in the snapshot is not shown once the
  // guest has stopped.
  t.app_name = s.app_running ? s.guest_name : "No guest loaded";
  // An empty name gives "--" and "kessmir" gives "Kessmir JIT"; other names are shown as they are.
  t.runtime_label = s.runtime_name.empty() ? "--" : s.runtime_name == "kessmir" ? "Kessmir JIT" : s.runtime_name;
  t.display = figure(s.display_fps);
  t.display_with_unit = figure_with_unit(s.display_fps, "FPS");
  t.throughput = figure(s.guest_cpu_throughput_fps);
  t.throughput_with_unit = figure_with_unit(s.guest_cpu_throughput_fps, "fps");
  t.guest_frame_p95 = format_metric_ms(s.guest_frame_p95_ms);
  t.host_frame_p95 = format_metric_ms(s.host_frame_p95_ms);
  t.shell_overhead_p95 = format_metric_ms(s.shell_overhead_p95_ms);
  t.compile_time = format_metric_ms(s.compile_ms);
  t.instantiate_time = format_metric_ms(s.instantiate_ms);
  t.guest_memory = format_metric_bytes(s.guest_memory_bytes);
  t.process_memory = format_metric_bytes(s.process_memory_bytes);
  // Zero is a real reading for an idle process, so the availability flag decides here: 0 shows as
  // "0.0%" when available and 12.34 as "12.3%", but without metrics the text is "--".
  t.process_cpu = s.process_metrics_available ? printf_text("%.1f%%", s.process_cpu_percent) : "--";
  return t;
}

zembra::Element developer_tools(zembra::Scope& cx) {
  // The same outer template serves every mode, and only its single node changes.
  static const zembra::Template root{"devtools", {dyn(0)}};
  const DeveloperHub& hub = cx.use_context<DeveloperHub>();
  // Gives the hub this component's update function, so that a new mode, a published snapshot or a
  // change of the running flag leads to another render. The hub keeps one callback only, so a
  // second instance of the component would take the redraws away from the first.
  cx.use_hook([&] {
    hub.register_invalidator(std::make_shared<const std::function<void()>>(cx.schedule_update()));
    return true;
  });
  // Requested before the mode is examined, so the hook calls happen in the same order on each
  // render, including those that do not show the panel.
  const auto tab = cx.use_signal([] { return DeveloperTab::Performance; });
  // The mode and the snapshot are read separately, so a change between the two reads can mix an
  // older mode with newer figures; the hub invalidates after either change, which leads to a fresh
  // render.
  const DeveloperToolsMode mode = hub.mode();
  const DeveloperToolsTexts texts = developer_tools_texts(hub.snapshot());
  switch (mode) {
    case DeveloperToolsMode::Hud: return zembra::VNode(root, {heads_up_display(hub, texts)});
    case DeveloperToolsMode::Panel: return zembra::VNode(root, {panel(hub, texts, tab)});
    // Leaves the switch, because what closed tools show still depends on the launcher setting and
    // on the guest.
    case DeveloperToolsMode::Closed: break;
  }
  // The button needs both a hub created with the launcher and no running guest. The running state
  // comes from the atomic flag, not from the snapshot copied above.
  if (hub.inner().launcher && !hub.inner().app_running.load(std::memory_order_relaxed)) {
    return zembra::VNode(root, {launcher(hub)});
  }
  // With nothing to show, a placeholder still fills node 0, which the root template expects in
  // every case.
  return zembra::VNode(root, {zembra::placeholder()});
}

}  // namespace quarvell::devtools
