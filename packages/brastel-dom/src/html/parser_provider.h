#pragma once

#include <string_view>

#include "brastel_traits/node_id.h"

namespace brastel_dom::mutator {
class DocumentMutator;
}

namespace brastel_dom::html {

// Turns markup into nodes: fills a node's (already emptied) child list through the mutator.
class HtmlParserProvider {
 public:
  virtual ~HtmlParserProvider() = default;
  virtual void parse_inner_html(mutator::DocumentMutator& mutator, brastel_traits::NodeId node,
                                std::string_view html) = 0;
};

// Parses nothing.
class DummyHtmlParserProvider final : public HtmlParserProvider {
 public:
  void parse_inner_html(mutator::DocumentMutator&, brastel_traits::NodeId, std::string_view) override {}
};

// Parses markup as an HTML fragment (the HTML standard's fragment parsing algorithm, with the node
// as its context element).
class GumboHtmlParserProvider final : public HtmlParserProvider {
 public:
  void parse_inner_html(mutator::DocumentMutator& mutator, brastel_traits::NodeId node,
                        std::string_view html) override;
};

}  // namespace brastel_dom::html
