#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include "brastel_dom/events/default_action.h"
#include "brastel_dom/text/text_engine.h"
#include "brastel_traits/events.h"

namespace brastel_dom::node {
class TextInputData;
}

namespace brastel_dom::events::ime {

// Input-method composition and committed text for the focused text input.
void handle_ime_event(document::BaseDocument& doc, const brastel_traits::events::BrastelImeEvent& event,
                      const Dispatch& dispatch);

// Shows the composed text (replacing the selection), remembering the state from before the
// composition the first time.
void set_preedit(node::TextInputData& input, text::FontContext& fonts, text::LayoutContext& layouts,
                 std::string_view preedit, std::optional<std::pair<std::size_t, std::size_t>> cursor);
// Replaces the composition (or the selection) by the text: one undo step for the whole composition.
void commit_text(node::TextInputData& input, text::FontContext& fonts, text::LayoutContext& layouts, std::string_view text);
// Returns to the state from before the composition.
void cancel_composition(node::TextInputData& input, text::FontContext& fonts, text::LayoutContext& layouts);

}  // namespace brastel_dom::events::ime
