#pragma once

#include <string>
#include <variant>

#include "brastel_dom/events/default_action.h"
#include "brastel_dom/text/text_engine.h"
#include "brastel_traits/events.h"
#include "brastel_traits/shell.h"

namespace brastel_dom::node {
class TextInputData;
}

namespace brastel_dom::events::keyboard {

// The outcome of one key or command on a text input.
enum class EditResult : std::uint8_t {
  TextChanged = 0,       // "input" event, redraw, caret made visible
  SelectionChanged = 1,  // redraw, caret made visible
  Submit = 2,            // Enter in a single-line input: implicit form submission
  Handled = 3,           // nothing changed
  NotHandled = 4,
};

// A key press, or a standard key-binding command name such as "moveWordLeft:".
using KeyOrCommand = std::variant<brastel_traits::events::BrastelKeyEvent, std::string>;

// Tab navigation, copying the document selection, and editing of the focused text input when the
// key is aimed at it.
void handle_key_or_input_event(document::BaseDocument& doc, brastel_traits::NodeId target, const KeyOrCommand& input,
                               const Dispatch& dispatch);

[[nodiscard]] EditResult apply_keypress_event(node::TextInputData& input, text::FontContext& fonts,
                                              text::LayoutContext& layouts, brastel_traits::shell::ShellProvider& shell,
                                              const brastel_traits::events::BrastelKeyEvent& event);
[[nodiscard]] EditResult apply_apple_standard_keybinding(node::TextInputData& input, text::FontContext& fonts,
                                                         text::LayoutContext& layouts,
                                                         brastel_traits::shell::ShellProvider& shell,
                                                         std::string_view command);

// Enter in a form's only text field submits the form.
void implicit_form_submission(document::BaseDocument& doc, brastel_traits::NodeId field, const Dispatch& dispatch);

}  // namespace brastel_dom::events::keyboard
