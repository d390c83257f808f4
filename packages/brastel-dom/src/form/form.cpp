/*
 * Collects a form's controls into entries, sends them as a navigation request, and can put the
 * controls back to their defaults. submit_form gathers the entries, reads method, action and
 * encoding from the submitter or the form, and then lets method and URL scheme decide whether the
 * data goes into the query or the body. Controls belong to a form through the document's
 * form_owners map, not through nesting, for both submission and reset. Entries keep their kind
 * (text, file, empty file) until convert_to_list_of_name_value_pairs flattens them to text.
 */
#include "brastel_dom/form/form.h"

#include "brastel_dom/document/document.h"
#include "brastel_dom/layout/form_controls.h"
#include "brastel_dom/util/atoms.h"
#include "brastel_traits/url/percent_encoding.h"
#include "kestrin_common/ascii.h"

namespace brastel_dom::form {
namespace {

using brastel_traits::net::EntryValue;
using brastel_traits::net::FormData;
using kestrin_common::Atom;
namespace special = node::special;

const Atom datalist{"datalist"};
const Atom method_attr{"method"};
const Atom formmethod_attr{"formmethod"};
const Atom action_attr{"action"};
const Atom formaction_attr{"formaction"};
const Atom enctype_attr{"enctype"};
const Atom formenctype_attr{"formenctype"};

// The climb starts at the parent, so the node itself is not tested. An id without a node ends it
// with false.
bool has_datalist_ancestor(const document::BaseDocument& doc, const node::Node& node) {
  for (std::optional<NodeId> up = node.parent; up;) {
    const node::Node* ancestor = doc.get_node(*up);
    if (ancestor == nullptr) return false;
    if (ancestor->element_named(datalist) != nullptr) return true;
    up = ancestor->parent;
  }
  return false;
}

// Whether a candidate control is left out of the entry list before its name is looked at.
bool is_skipped(const document::BaseDocument& doc, const node::Node& node, const node::ElementData& element,
                NodeId submitter) {
  // The attribute's presence decides, so disabled="false" leaves the control out as well.
  if (has_datalist_ancestor(doc, node) || element.has_attr(atoms::disabled)) return true;
  // A missing type stays empty and equals no string, so an input without one passes every type
  // test below and is kept.
  const std::optional<std::string_view> type = element.attr(atoms::type);
  if (element.name.local != atoms::input) {
    // A button element counts only when it submitted the form, whatever its type.
    if (element.name.local == atoms::button && node.id != submitter) return true;
    return type == "image";
  }
  if (type == "radio" || type == "checkbox") {
    // The live state decides, not the `checked` attribute. A box that has no such state counts as
    // unchecked.
    const auto* state = element.special_as<special::CheckboxInput>();
    return state == nullptr || !state->checked;
  }
  // Buttons take part only as the one that submitted the form; image buttons would send their
  // click coordinates, which nothing records.
  if (type == "submit") return node.id != submitter;
  return type == "image" || type == "button";
}

// Adds what one accepted control contributes: usually one entry, one per path for a file input, or
// none. The order of the tests matters, because the `value` attribute at the end is only the
// fallback for controls that no earlier case took.
void append_entries(const node::ElementData& element, std::string_view name, FormData& out) {
  const std::optional<std::string_view> type = element.attr(atoms::type);
  const bool is_input = element.name.local == atoms::input;
  if (is_input && type == "file") {
    const auto* files = element.special_as<special::FileInput>();
    // An input without a chosen file still sends its name, paired with an empty file.
    if (files == nullptr || files->paths.empty()) {
      out.entries.push_back({std::string(name), EntryValue::EmptyFile{}});
      return;
    }
    // Two chosen paths give two entries under the same name.
    for (const std::string& path : files->paths) out.entries.push_back({std::string(name), EntryValue::File{path}});
    return;
  }
  if (is_input && (type == "radio" || type == "checkbox")) {
    // A checked box without a `value` attribute sends "on".
    out.entries.push_back({std::string(name), element.attr(atoms::value).value_or("on")});
    return;
  }
  // A hidden field of this name reports the encoding, so whatever its own value says is ignored.
  if (is_input && type == "hidden" && kestrin_common::equals_ignore_ascii_case(name, "_charset_")) {
    out.entries.push_back({std::string(name), std::string_view("UTF-8")});
    return;
  }
  // The editor's current text wins over the `value` attribute, which serves as the default that
  // reset_form restores. Text still being composed is left out.
  if (const auto* input = element.special_as<special::TextInput>()) {
    out.entries.push_back({std::string(name), std::string_view(input->data->editor.text_without_composition())});
    return;
  }
  // Without a `value` attribute nothing is added, so a submitting button that has only a name
  // sends no entry.
  if (const auto value = element.attr(atoms::value)) out.entries.push_back({std::string(name), *value});
}

// The URL with its whole query replaced (the fragment kept).
std::optional<brastel_traits::url::Url> with_query(const brastel_traits::url::Url& url, std::string_view query) {
  // Cuts from the end of the text, so the fragment must go before the query; the extra 1 each time
  // is the "#" or "?". An href ending in "/p?a=1#f" loses 2 characters, then 4, and with the query
  // "b=2" ends in "/p?b=2#f".
  std::string href = url.href();
  if (url.fragment()) href.resize(href.size() - url.fragment()->size() - 1);
  if (url.query()) href.resize(href.size() - url.query()->size() - 1);
  // Written even for an empty query, so a form without entries leads to "/p?".
  href += '?';
  href += query;
  if (url.fragment()) {
    href += '#';
    href += *url.fragment();
  }
  // The edited text has to pass the parser again. On failure the empty result makes submit_form
  // stop without navigating.
  auto parsed = brastel_traits::url::Url::parse(href);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

// Matching uses a lower-cased copy, while the error quotes the text as it was given.
std::expected<FormMethod, std::string> form_method_from_str(std::string_view text) {
  const std::string lower = kestrin_common::ascii_lowercase(text);
  if (lower == "get") return FormMethod::Get;
  if (lower == "post") return FormMethod::Post;
  if (lower == "dialog") return FormMethod::Dialog;
  return std::unexpected("unknown form method: " + std::string(text));
}

std::string_view form_encoding_content_type(FormEncoding encoding) noexcept {
  switch (encoding) {
    case FormEncoding::UrlEncoded: return "application/x-www-form-urlencoded";
    case FormEncoding::Multipart: return "multipart/form-data";
    case FormEncoding::TextPlain: return "text/plain";
  }
  // Reached only by a value outside the three enumerators, which a cast could produce.
  return "application/x-www-form-urlencoded";
}

// Only the presence of the override counts, not its content: formaction="" on the submitter yields
// "" and hides the form's own action. A submitter id that yields no node falls back to the form's
// attribute.
std::optional<std::string> get_form_attr(const document::BaseDocument& doc, const node::Attributes& form_attrs,
                                         std::string_view name, NodeId submitter, std::string_view override_name) {
  if (const node::Node* node = doc.get_node(submitter)) {
    const node::ElementData* element = node->data.downcast_element();
    if (element != nullptr && element->name.local == atoms::button && element->attr(atoms::type) == "submit") {
      if (const auto value = element->attr(Atom(override_name))) return std::string(*value);
    }
  }
  if (const auto value = form_attrs.get(Atom(name))) return std::string(*value);
  return std::nullopt;
}

// Walks the whole document from node 0 instead of the form's subtree, because an owned control may
// stand elsewhere.
FormData construct_entry_list(const document::BaseDocument& doc, NodeId form, NodeId submitter) {
  FormData entries;
  doc.visit_preorder(NodeId{0}, [&](const node::Node& node) {
    const auto owner = doc.form_owners.find(node.id);
    if (owner == doc.form_owners.end() || owner->second != form) return true;
    const node::ElementData* element = node.data.downcast_element();
    if (element == nullptr || is_skipped(doc, node, *element, submitter)) return true;
    const std::optional<std::string_view> name = element->attr(atoms::name);
    // A control without a name, or with an empty one, contributes nothing even if it is checked or
    // filled in.
    if (!name || name->empty()) return true;
    append_entries(*element, *name, entries);
    return true;
  });
  return entries;
}

// Takes the detour through pairs so that files become plain text and line breaks become CR LF,
// then wraps each pair as a text entry again. The temporary list lives until the loop ends, so its
// names can be moved out.
FormData submit_event_entries(const document::BaseDocument& doc, NodeId form, NodeId submitter) {
  FormData entries;
  for (auto& [name, value] : convert_to_list_of_name_value_pairs(construct_entry_list(doc, form, submitter))) {
    entries.entries.push_back({std::move(name), std::string_view(value)});
  }
  return entries;
}

// Line breaks are normalized here for names and values alike, so the callers that encode pairs
// need no such step. The HTTP POST branch of submit_form does not come through here and hands on
// the typed entries, files included.
NameValuePairs convert_to_list_of_name_value_pairs(FormData entries) {
  NameValuePairs pairs;
  pairs.reserve(entries.entries.size());
  for (const auto& entry : entries.entries) {
    pairs.emplace_back(normalize_line_endings(entry.name), normalize_line_endings(entry.value.as_text()));
  }
  return pairs;
}

// "a\rb\nc" becomes "a\r\nb\r\nc", and text that already uses CR LF comes out unchanged.
std::string normalize_line_endings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += "\r\n";
      // Skips the LF of a CR LF pair, which would otherwise produce a second line break on the
      // next round.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

// Nothing is escaped here; submit_form percent-encodes the whole result before it enters a URL. An
// empty list gives an empty string.
std::string encode_text_plain(const NameValuePairs& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    out += name;
    out += '=';
    out += value;
    out += "\r\n";
  }
  return out;
}

}  // namespace brastel_dom::form

namespace brastel_dom::document {

// Ends without navigating when the id is not an element, the action does not resolve, or no branch
// below yields a target.
void BaseDocument::submit_form(NodeId form_id, NodeId submitter) {
  using form::FormEncoding;
  using form::FormMethod;
  namespace net = brastel_traits::net;
  namespace url = brastel_traits::url;

  const node::ElementData* form_element = node(form_id).data.downcast_element();
  if (form_element == nullptr) return;
  brastel_traits::net::FormData entries = form::construct_entry_list(*this, form_id, submitter);

  const auto method_text = form::get_form_attr(*this, form_element->attrs, "method", submitter, "formmethod");
  // Stays in force when the method is absent or unknown. An unknown `formmethod` on the submitter
  // also ends up here, without a second look at the form's own method.
  FormMethod method = FormMethod::Get;
  if (method_text) {
    if (const auto parsed = form::form_method_from_str(*method_text)) method = *parsed;
  }
  const auto action_text = form::get_form_attr(*this, form_element->attrs, "action", submitter, "formaction");
  // A missing action is resolved just like an empty one.
  auto action = resolve_url(action_text.value_or(""));
  if (!action) return;
  const auto enctype = form::get_form_attr(*this, form_element->attrs, "enctype", submitter, "formenctype");
  const FormEncoding encoding = enctype == "multipart/form-data" ? FormEncoding::Multipart
                                : enctype == "text/plain"        ? FormEncoding::TextPlain
                                                                 : FormEncoding::UrlEncoded;

  // Read only by the branch conditions, all of which are evaluated before `action` is moved from.
  const std::string& scheme = action->scheme();
  const bool is_http = scheme == "http" || scheme == "https";
  std::optional<url::Url> target;
  net::HttpMethod http_method = net::HttpMethod::Get;
  net::Body body;
  if (method == FormMethod::Get && (is_http || scheme == "data")) {
    // Replace the query.
    target = form::with_query(*action, url::serialize_form_urlencoded(form::convert_to_list_of_name_value_pairs(std::move(entries))));
  } else if (method == FormMethod::Get && scheme == "mailto") {
    // Append to the query.
    std::string query = action->query().value_or("");
    // An existing query "x=1" and the pair a=2 give "x=1&a=2". The test is for presence, so an
    // empty but present query gives "&a=2".
    if (action->query()) query += '&';
    query += url::serialize_form_urlencoded(form::convert_to_list_of_name_value_pairs(std::move(entries)));
    target = form::with_query(*action, query);
  } else if (method == FormMethod::Post && is_http) {
    // Send as body.
    target = std::move(*action);
    // The body carries the entries unencoded; the chosen encoding travels separately as the
    // content type in the navigation options.
    http_method = net::HttpMethod::Post;
    body.value = net::Body::Form{std::move(entries)};
  } else if (method == FormMethod::Post && scheme == "mailto") {
    // Mail as body.
    const form::NameValuePairs pairs = form::convert_to_list_of_name_value_pairs(std::move(entries));
    // The plain text still holds raw line breaks and spaces, so it is percent-encoded for use in
    // the URL. The other form comes from the serializer already encoded.
    const std::string body_text = encoding == FormEncoding::TextPlain
                                      ? url::percent_encode(form::encode_text_plain(pairs), url::PercentEncodeSet::Path)
                                      : url::serialize_form_urlencoded(pairs);
    std::string query = action->query().value_or("");
    if (action->query()) query += '&';
    query += "body=" + body_text;
    target = form::with_query(*action, query);
    // The mail text sits in the query, so `body` keeps its default value despite the POST method.
    http_method = net::HttpMethod::Post;
  }
  // Dialog never sets a target, nor does a scheme that the branches do not name, such as "ftp".
  if (!target) return;
  auto options = brastel_traits::navigation::NavigationOptions(std::move(*target),
                                                                std::string(form::form_encoding_content_type(encoding)),
                                                                document_id)
                     .set_method(http_method)
                     .set_document_resource(std::move(body));
  navigation_provider->navigate_to(std::move(options));
}

// Collects the ids first and changes the controls afterwards, so the tree walk does not run over
// nodes that are being modified.
void BaseDocument::reset_form(NodeId form_id) {
  std::vector<NodeId> controls;
  visit_preorder(NodeId{0}, [&](const Node& node) {
    if (const auto owner = form_owners.find(node.id); owner != form_owners.end() && owner->second == form_id) {
      controls.push_back(node.id);
    }
    return true;
  });
  for (const NodeId id : controls) {
    Node& node = nodes->at(id);
    node::ElementData* element = node.data.downcast_element();
    if (element == nullptr) continue;
    // Has to come before the changes below, so that it records the control as it was before the
    // reset.
    snapshot_node(id);
    if (auto* checkbox = element->special_as<node::special::CheckboxInput>()) {
      // Goes back to the attribute, which a user's toggling does not alter.
      checkbox->checked = element->has_attr(atoms::checked);
    } else if (element->special_as<node::special::RangeInput>()) {
      // Dropping the old state first leaves create_range_input no earlier position to keep.
      element->special_data = node::special::None{};
      layout::construct::create_range_input(*nodes, id);
    } else if (auto* input = element->special_as<node::special::TextInput>()) {
      // The default value puts the caret at its end and ends any composition and the history.
      const std::string default_value = element->name.local == atoms::textarea ? node.text_content()
                                                                               : std::string(element->attr(atoms::value).value_or(""));
      // Held while set_text works with the shared font context, and released at the end of this
      // branch, before the next control.
      const std::scoped_lock lock(font_ctx->mutex);
      input->data->set_text(font_ctx->context, layout_ctx, default_value);
    } else if (element->special_as<node::special::FileInput>()) {
      // With no paths left, a later submission sends the empty file entry again.
      element->special_data = node::special::FileInput{};
      element->attrs.remove(node::QualName::plain("value"));
      // The visible label is the first child of the second child. Each level is checked, so a
      // control whose inner nodes are absent is left as it is.
      if (node.children.size() >= 2) {
        const Node& label = nodes->at(node.children[1]);
        if (!label.children.empty()) {
          if (std::string* text = nodes->at(label.children.front()).data.text()) *text = "No File Selected";
        }
      }
    }
    // Runs for every element among the controls, including those that matched no branch above.
    node.add_damage(node::damage::all);
    node.add_restyle_hint(node::restyle::self_and_descendants);
    node.mark_ancestors_dirty();
  }
  // One request covers all controls, and it is made even when the form owns none.
  shell_provider->request_redraw();
}

}  // namespace brastel_dom::document
