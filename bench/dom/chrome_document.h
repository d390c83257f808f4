#pragma once

// The documents the document benchmarks share: a document made from a style sheet and a body, and
// the chrome-sized document that the painter's benchmark uses too.

#include <memory>
#include <string>
#include <vector>

#include "../support/chrome_document.h"
#include "brastel_dom/document/document.h"
#include "brastel_dom/html/parser_provider.h"
#include "brastel_dom/mutator/mutator.h"

namespace bench_dom {

using brastel_dom::document::BaseDocument;
using brastel_dom::document::DocumentConfig;
using brastel_dom::node::QualName;
using brastel_traits::NodeId;
using kestrin_bench::chrome_body;
using kestrin_bench::chrome_css;

inline std::unique_ptr<BaseDocument> document_with(const std::string& css, const std::string& body) {
  DocumentConfig config;
  config.html_parser_provider = std::make_shared<brastel_dom::html::GumboHtmlParserProvider>();
  config.viewport = brastel_dom::document::DocumentViewport{1280, 800, 1.0f, 1.0f};
  auto doc = std::make_unique<BaseDocument>(std::move(config));
  auto m = doc->mutate();
  const NodeId html = m.create_element(QualName::html("html"), {});
  m.append_children(NodeId{0}, std::vector{html});
  m.set_inner_html(html, "<head><style>" + css + "</style></head><body>" + body + "</body>");
  return doc;
}

}  // namespace bench_dom
