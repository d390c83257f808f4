#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brastel_dom/document/document.h"
#include "brastel_dom/html/parser_provider.h"
#include "brastel_dom/mutator/mutator.h"
#include "brastel_traits/net.h"
#include "brastel_traits/shell.h"

namespace brastel_dom::testing {

using brastel_traits::NodeId;
using document::BaseDocument;
using document::DocumentConfig;
using mutator::DocumentMutator;
using node::Attribute;
using node::QualName;

// A shell that records what the document asked of it.
class RecordingShell final : public brastel_traits::shell::ShellProvider {
 public:
  void request_redraw() override { ++redraws; }
  void set_window_title(std::string title) override { titles.push_back(std::move(title)); }
  void set_ime_enabled(bool enabled) override { ime_enabled.push_back(enabled); }
  void set_ime_cursor_area(float x, float y, float w, float h) override { ime_areas.push_back({x, y, w, h}); }

  int redraws = 0;
  std::vector<std::string> titles;
  std::vector<bool> ime_enabled;
  std::vector<std::vector<float>> ime_areas;
};

// A network provider that keeps every request until the test answers or drops it, or until the
// test document is dropped. A stylesheet's handler holds its network provider (for the sheet's
// @import rules), so a provider holding handlers is kept alive by them: like a real provider, this
// one must release its requests when it is done with them.
class RecordingNet final : public brastel_traits::net::NetProvider {
 public:
  struct Fetch {
    std::string url;
    std::unique_ptr<brastel_traits::net::NetHandler> handler;
  };
  void fetch(std::size_t, brastel_traits::net::Request request,
             std::unique_ptr<brastel_traits::net::NetHandler> handler) override {
    fetches.push_back({request.url.href(), std::move(handler)});
  }
  std::vector<Fetch> fetches;
};

struct TestDocument {
  std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
  std::shared_ptr<RecordingNet> net = std::make_shared<RecordingNet>();
  std::unique_ptr<BaseDocument> doc;

  explicit TestDocument(std::string base_url = "https://kestrin.test/app/") {
    DocumentConfig config;
    config.base_url = std::move(base_url);
    config.ua_stylesheets = std::vector<std::string>{};
    config.shell_provider = shell;
    config.net_provider = net;
    config.html_parser_provider = std::make_shared<html::GumboHtmlParserProvider>();
    doc = std::make_unique<BaseDocument>(std::move(config));
  }
  // The requests still held are dropped while the document can still take their answers.
  ~TestDocument() { net->fetches.clear(); }
  TestDocument(const TestDocument&) = delete;
  TestDocument& operator=(const TestDocument&) = delete;
  BaseDocument& operator*() { return *doc; }
  BaseDocument* operator->() { return doc.get(); }
  const BaseDocument& operator*() const { return *doc; }
  const BaseDocument* operator->() const { return doc.get(); }
};

inline NodeId element(DocumentMutator& m, std::string_view name, std::vector<std::pair<std::string, std::string>> attrs = {}) {
  std::vector<Attribute> attributes;
  for (auto& [n, v] : attrs) attributes.push_back({QualName::plain(n), std::move(v)});
  return m.create_element(QualName::html(name), std::move(attributes));
}

inline void append(DocumentMutator& m, NodeId parent, std::initializer_list<NodeId> children) {
  const std::vector<NodeId> list(children);
  m.append_children(parent, list);
}

// html > head, body: the usual frame of a test document. Returns (html, head, body).
struct Frame {
  NodeId html, head, body;
};
inline Frame make_frame(DocumentMutator& m) {
  const Frame f{element(m, "html"), element(m, "head"), element(m, "body")};
  append(m, f.html, {f.head, f.body});
  append(m, NodeId{0}, {f.html});
  return f;
}

}  // namespace brastel_dom::testing
