#include "brastel_dom/events/ime.h"

#include <mutex>

#include "brastel_dom/document/document.h"

namespace brastel_dom::events::ime {

namespace ev = brastel_traits::events;

void set_preedit(node::TextInputData& input, text::FontContext& fonts, text::LayoutContext& layouts,
                 std::string_view preedit, std::optional<std::pair<std::size_t, std::size_t>> cursor) {
  if (!input.composition_snapshot) input.composition_snapshot = input.snapshot();
  input.editor.driver(fonts, layouts).set_compose(preedit, cursor);
}

void commit_text(node::TextInputData& input, text::FontContext& fonts, text::LayoutContext& layouts, std::string_view text) {
  node::TextEditSnapshot before = input.composition_snapshot ? std::move(*input.composition_snapshot) : input.snapshot();
  input.composition_snapshot.reset();
  auto driver = input.editor.driver(fonts, layouts);
  if (input.editor.is_composing()) driver.clear_compose();
  driver.insert_or_replace_selection(input.accepted_text(text));
  input.record_undo_state(std::move(before));
}

void cancel_composition(node::TextInputData& input, text::FontContext& fonts, text::LayoutContext& layouts) {
  if (auto before = std::exchange(input.composition_snapshot, std::nullopt)) {
    node::TextInputData::restore_edit_snapshot(input.editor, *before, fonts, layouts);
  } else if (input.editor.is_composing()) {
    input.editor.driver(fonts, layouts).clear_compose();
  }
}

void handle_ime_event(document::BaseDocument& doc, const ev::BrastelImeEvent& event, const Dispatch& dispatch) {
  // After the focused input was removed there is nothing to compose into.
  node::TextInputData* input = doc.focused_text_input();
  if (input == nullptr) return;
  const brastel_traits::NodeId target = *doc.focus_node_id;
  text::FontContext& fonts = doc.font_ctx->context;
  // The composed text is part of the control's value, so a composition update or cancel that
  // changes the text is a change by the user as typing is, and sends "input" as a commit does.
  const std::string before = input->editor.text();
  bool committed = false;
  bool disabled = false;
  {
    const std::scoped_lock lock(doc.font_ctx->mutex);
    if (const auto* preedit = std::get_if<ev::ime::Preedit>(&event)) {
      const std::string composed = input->accepted_text(preedit->text);
      if (composed.empty()) {
        cancel_composition(*input, fonts, doc.layout_ctx);
      } else {
        // A cursor into text that lost its line breaks no longer applies: it goes to the end.
        const auto cursor = composed.size() == preedit->text.size() ? preedit->cursor : std::nullopt;
        set_preedit(*input, fonts, doc.layout_ctx, composed, cursor);
      }
    } else if (const auto* commit = std::get_if<ev::ime::Commit>(&event)) {
      commit_text(*input, fonts, doc.layout_ctx, commit->text);
      input->sync_date_time_picker();
      committed = true;
    } else if (std::holds_alternative<ev::ime::Disabled>(event)) {
      cancel_composition(*input, fonts, doc.layout_ctx);
      disabled = true;
    } else {
      return;  // Enabled, DeleteSurrounding
    }
  }
  if (committed || input->editor.text() != before) dispatch(input_event(target, input->editor.text()));
  doc.shell_provider->request_redraw();
  if (disabled) return;
  if (doc.ensure_text_input_caret_visible(target)) doc.shell_provider->request_redraw();
}

}  // namespace brastel_dom::events::ime
