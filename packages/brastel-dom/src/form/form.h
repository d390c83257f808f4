#pragma once

// Form submission as the HTML standard's form submission algorithm describes it, reduced to what a
// document host needs: the entry list, its encodings, and the navigation request handed to the
// document's navigation provider.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brastel_traits/net.h"
#include "brastel_traits/node_id.h"

namespace brastel_dom::document {
class BaseDocument;
}
namespace brastel_dom::node {
class Attributes;
}

namespace brastel_dom::form {

using brastel_traits::NodeId;

enum class FormMethod : std::uint8_t { Get, Post, Dialog };
// "get", "post" or "dialog" in any ASCII case; anything else is no method.
[[nodiscard]] std::expected<FormMethod, std::string> form_method_from_str(std::string_view text);

enum class FormEncoding : std::uint8_t { UrlEncoded = 0, Multipart = 1, TextPlain = 2 };
[[nodiscard]] std::string_view form_encoding_content_type(FormEncoding encoding) noexcept;

using NameValuePairs = std::vector<std::pair<std::string, std::string>>;

// A form attribute ("method", "action", "enctype") unless a `button type=submit` submitter
// overrides it with its own ("formmethod", "formaction", "formenctype").
[[nodiscard]] std::optional<std::string> get_form_attr(const document::BaseDocument& doc, const node::Attributes& form_attrs,
                                                       std::string_view name, NodeId submitter,
                                                       std::string_view override_name);

// The entries of the controls whose form owner is `form`, in tree order; the submitter's own entry
// is among them when it is a submit button.
[[nodiscard]] brastel_traits::net::FormData construct_entry_list(const document::BaseDocument& doc, NodeId form,
                                                                 NodeId submitter);
// The entries a "submit" event carries: the entry list as name-value pairs.
[[nodiscard]] brastel_traits::net::FormData submit_event_entries(const document::BaseDocument& doc, NodeId form,
                                                                 NodeId submitter);
[[nodiscard]] NameValuePairs convert_to_list_of_name_value_pairs(brastel_traits::net::FormData entries);
// Every line break (CR LF, a lone CR, a lone LF) as CR LF.
[[nodiscard]] std::string normalize_line_endings(std::string_view text);
// "name=value" CR LF for each pair.
[[nodiscard]] std::string encode_text_plain(const NameValuePairs& pairs);

}  // namespace brastel_dom::form
