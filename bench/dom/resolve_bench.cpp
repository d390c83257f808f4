// The resolve pipeline frame by frame. Every frame rebuilds the box tree and lays out text again:
//  - a chrome-sized document (a header with navigation buttons and an address field, a tab strip, a
//    start page with a grid of tiles) resolved unchanged, which must stay under 1 ms a frame;
//  - a 2,000-paragraph article (100,000 words) resolved cold, against the text-layout engine alone
//    shaping and breaking the same paragraphs at the same width (at most 1.5 times as long), and
//    warm, with nothing changed (at most 0.2 times the cold time).
// Prints the ratios after the figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "../support/chrome_document.h"
#include "../support/reference_ratio.h"
#include "brastel_dom/document/document.h"
#include "brastel_dom/html/parser_provider.h"
#include "brastel_dom/mutator/mutator.h"
#include "pelvar/layout_context.h"

namespace {

using brastel_dom::document::BaseDocument;
using brastel_dom::document::DocumentConfig;
using brastel_dom::node::QualName;
using brastel_traits::NodeId;

constexpr int article_paragraphs = 2000;
constexpr int words_per_paragraph = 50;
constexpr float article_width = 700.0f;

std::unique_ptr<BaseDocument> document_with(const std::string& css, const std::string& body) {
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

// --- The chrome ----------------------------------------------------------------------------------

using kestrin_bench::chrome_body;
using kestrin_bench::chrome_css;

void BM_ChromeFrameUnchanged(benchmark::State& state) {
  auto doc = document_with(chrome_css, chrome_body());
  doc->resolve(0.0);
  double now = 0.0;
  for (auto _ : state) {
    now += 1.0 / 60.0;
    doc->resolve(now);
  }
}
BENCHMARK(BM_ChromeFrameUnchanged)->Unit(benchmark::kMicrosecond);

// --- The article ---------------------------------------------------------------------------------

const std::vector<std::string>& paragraphs() {
  static const std::vector<std::string> texts = [] {
    const char* const words[] = {"the", "quick", "brown", "fox", "jumps", "over", "a", "lazy", "dog", "while",
                                 "layout", "engines", "break", "long", "paragraphs", "into", "lines", "at", "every",
                                 "width", "and", "browsers", "paint", "their", "text", "frame", "by", "frame"};
    std::vector<std::string> out;
    std::uint32_t seed = 2024;
    for (int p = 0; p < article_paragraphs; ++p) {
      std::string text;
      for (int w = 0; w < words_per_paragraph; ++w) {
        seed = seed * 1664525u + 1013904223u;
        if (w > 0) text.push_back(' ');
        text += words[(seed >> 8) % std::size(words)];
      }
      out.push_back(text + ".");
    }
    return out;
  }();
  return texts;
}

const char* const article_css =
    "body { margin: 0 } article { width: 700px; font: 16px 'DejaVu Sans'; line-height: 1.5 } p { margin: 0 0 8px }";

std::string article_body() {
  std::string body = "<article>";
  for (const std::string& text : paragraphs()) body += "<p>" + text + "</p>";
  return body + "</article>";
}

void BM_ArticleResolveCold(benchmark::State& state) {
  const std::string body = article_body();
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = document_with(article_css, body);
    state.ResumeTiming();
    doc->resolve(0.0);
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ArticleResolveCold)->Unit(benchmark::kMillisecond);

void BM_ArticleResolveWarm(benchmark::State& state) {
  auto doc = document_with(article_css, article_body());
  doc->resolve(0.0);
  for (auto _ : state) doc->resolve(0.0);
}
BENCHMARK(BM_ArticleResolveWarm)->Unit(benchmark::kMillisecond);

// The text-layout engine alone: the same paragraphs shaped with a fresh shape cache and broken and
// aligned at the same width.
void BM_ArticlePelvarAlone(benchmark::State& state) {
  pelvar::TextStyle style;
  style.font_stack = {pelvar::QueryFamily::named("DejaVu Sans")};
  style.font_size = 16;
  style.line_height = pelvar::LineHeight::font_size_relative(1.5f);
  for (auto _ : state) {
    state.PauseTiming();
    auto fonts = std::make_unique<pelvar::FontContext>();
    auto layouts = std::make_unique<pelvar::LayoutContext>();
    std::vector<pelvar::Layout> out(paragraphs().size());
    state.ResumeTiming();
    for (std::size_t i = 0; i < paragraphs().size(); ++i) {
      pelvar::TreeBuilder& builder = layouts->tree_builder(*fonts, 1.0f, style);
      builder.push_text(paragraphs()[i]);
      (void)builder.build_into(out[i]);
      benchmark::DoNotOptimize(out[i].calculate_content_widths());
      out[i].break_all_lines(article_width);
      out[i].align(article_width, pelvar::Alignment::Start);
    }
    state.PauseTiming();
    out.clear();
    layouts.reset();
    fonts.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ArticlePelvarAlone)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return kestrin_bench::run_with_ratios(
      argc, argv,
      {{"BM_ArticleResolveCold", "BM_ArticlePelvarAlone", 1.0 / 1.5},
       {"BM_ArticleResolveWarm", "BM_ArticleResolveCold", 5.0}},
      {{"BM_ChromeFrameUnchanged", 1e-3}});
}
