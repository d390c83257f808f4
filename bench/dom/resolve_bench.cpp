// The resolve pipeline frame by frame. Every frame rebuilds the box tree and lays out text again:
//  - a chrome-sized document (a header with navigation buttons and an address field, a tab strip, a
//    start page with a grid of tiles) resolved unchanged, which must stay under 1 ms a frame;
//  - a 2,000-paragraph article (100,000 words) resolved cold, against the text-layout engine alone
//    shaping and breaking the same paragraphs at the same width (at most 1.5 times as long), and
//    warm, with nothing changed (at most 0.2 times the cold time).
// Prints the ratios after the figures, then where a cold resolve spends its time, step by step, next
// to the text-layout engine alone.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "../support/reference_ratio.h"
#include "chrome_document.h"
#include "brastel_dom/document/document.h"
#include "brastel_dom/html/parser_provider.h"
#include "brastel_dom/mutator/mutator.h"
#include "kestrin_common/profiler.h"
#include "pelvar/layout_context.h"

namespace {

using bench_dom::chrome_body;
using bench_dom::chrome_css;
using bench_dom::document_with;
using brastel_dom::document::BaseDocument;

constexpr int article_paragraphs = 2000;
constexpr int words_per_paragraph = 50;
constexpr float article_width = 700.0f;

// --- The chrome ----------------------------------------------------------------------------------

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

// The cold article and the text-layout engine alone each lay the article out once untimed before
// they are measured: the first layout in a process grows its heap by some 80 MB, and the page faults
// of that would otherwise be charged to whichever of them runs first, in its only timed iteration.
void BM_ArticleResolveCold(benchmark::State& state) {
  const std::string body = article_body();
  document_with(article_css, body)->resolve(0.0);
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
struct PelvarArticle {
  std::unique_ptr<pelvar::FontContext> fonts = std::make_unique<pelvar::FontContext>();
  std::unique_ptr<pelvar::LayoutContext> layouts = std::make_unique<pelvar::LayoutContext>();
  std::vector<pelvar::Layout> out = std::vector<pelvar::Layout>(paragraphs().size());

  void lay_out() {
    pelvar::TextStyle style;
    style.font_stack = {pelvar::QueryFamily::named("DejaVu Sans")};
    style.font_size = 16;
    style.line_height = pelvar::LineHeight::font_size_relative(1.5f);
    for (std::size_t i = 0; i < paragraphs().size(); ++i) {
      pelvar::TreeBuilder& builder = layouts->tree_builder(*fonts, 1.0f, style);
      builder.push_text(paragraphs()[i]);
      (void)builder.build_into(out[i]);
      benchmark::DoNotOptimize(out[i].calculate_content_widths());
      out[i].break_all_lines(article_width);
      out[i].align(article_width, pelvar::Alignment::Start);
    }
  }
};

void BM_ArticlePelvarAlone(benchmark::State& state) {
  std::make_unique<PelvarArticle>()->lay_out();
  for (auto _ : state) {
    state.PauseTiming();
    auto article = std::make_unique<PelvarArticle>();
    state.ResumeTiming();
    article->lay_out();
    state.PauseTiming();
    article.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ArticlePelvarAlone)->Unit(benchmark::kMillisecond);

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double heap_mb() { return static_cast<double>(mallinfo2().uordblks) / 1e6; }

// Where a cold resolve of the article spends its time, step by step, next to the text-layout engine
// alone run right after it each time: paired runs in thread CPU time keep the ratio readable on a
// loaded machine. The first pair is not counted; it pays for growing the process's heap.
void print_cold_split() {
  const std::string body = article_body();
  constexpr int runs = 4;
  std::vector<std::pair<std::string, double>> steps;
  double resolve_ms = 0.0;
  double alone_ms = 0.0;
  double resolve_heap = 0.0;
  double alone_heap = 0.0;
  for (int run = 0; run <= runs; ++run) {
    auto doc = document_with(article_css, body);
    const double heap_before = heap_mb();
    kestrin_common::set_profiler_enabled(true);
    const double resolve_start = thread_cpu_ms();
    doc->resolve(0.0);
    const double resolve_run = thread_cpu_ms() - resolve_start;
    kestrin_common::set_profiler_enabled(false);
    const double heap_resolved = heap_mb();
    auto records = kestrin_common::take_profile_records();
    auto article = std::make_unique<PelvarArticle>();
    const double alone_start = thread_cpu_ms();
    article->lay_out();
    const double alone_run = thread_cpu_ms() - alone_start;
    const double heap_alone = heap_mb();
    if (run == 0) continue;
    resolve_ms += resolve_run / runs;
    alone_ms += alone_run / runs;
    resolve_heap = heap_resolved - heap_before;
    alone_heap = heap_alone - heap_resolved;
    for (const auto& record : records) {
      if (record.depth > 1) continue;
      const double ms = static_cast<double>(record.duration.count()) / 1e6 / runs;
      auto found = std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return s.first == record.name; });
      if (found == steps.end()) steps.emplace_back(record.name, ms);
      else found->second += ms;
    }
  }
  std::printf("cold article resolve, by step (wall time, mean of %d):\n", runs);
  for (const auto& [name, ms] : steps) std::printf("  %-50s %8.2f ms\n", name.c_str(), ms);
  std::printf("paired, thread CPU: cold resolve %.2f ms (heap +%.1f MB), pelvar alone %.2f ms (heap +%.1f MB): "
              "%.2f x\n",
              resolve_ms, resolve_heap, alone_ms, alone_heap, resolve_ms / alone_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int status = kestrin_bench::run_with_ratios(
      argc, argv,
      {{"BM_ArticleResolveCold", "BM_ArticlePelvarAlone", 1.0 / 1.5},
       {"BM_ArticleResolveWarm", "BM_ArticleResolveCold", 5.0}},
      {{"BM_ChromeFrameUnchanged", 1e-3}});
  print_cold_split();
  return status;
}
