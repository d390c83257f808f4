// Resource loading over real HTTP: a loopback server answers the document's requests through a
// network provider that fetches with an HTTP client. Images of every raster format and SVG, a corrupt and
// a missing image, web fonts that change line breaks when they arrive, nested @import chains with
// a cycle, imports under supports() conditions, inline SVG text in a web font, and a render-blocking
// sheet whose server never answers.

#include <gtest/gtest.h>
#include <woff2/encode.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <map>

#include "brastel_dom/net/resource_handler.h"
#include "brastel_dom/net/svg_parse.h"
#include "encoders.h"
#include "laid_out.h"
#include "loopback_http_server.h"
#include "loopback_net.h"
#include "svg_tree/font_database.h"

namespace brastel_dom {
namespace {

using namespace brastel_dom::testing;

// Reads raw bytes without skipping whitespace. A file that cannot be opened gives an empty string
// and no error, so a caller that depends on the content has to check for that.
std::string read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The iterator pair copies byte for byte, so zero bytes in encoded images survive.
std::string as_string(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The buffer starts at the encoder's upper bound. `length` goes in as the capacity and comes back
// as the size really written, to which the string is then cut. A failed conversion gives an empty
// string. The low Brotli quality trades size for speed.
std::string woff2_of(const std::string& ttf) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(ttf.data());
  std::string encoded(woff2::MaxWOFF2CompressedSize(data, ttf.size()), '\0');
  std::size_t length = encoded.size();
  woff2::WOFF2Params params;
  params.brotli_quality = 2;
  if (!woff2::ConvertTTFToWOFF2(data, ttf.size(), reinterpret_cast<std::uint8_t*>(encoded.data()), &length, params)) {
    return {};
  }
  encoded.resize(length);
  return encoded;
}

// A loopback server with files that the test may change, and a document loading from it.
class Site {
  // The server goes first, while the files and flags its handler reads are still there.
  std::mutex mutex_;
  // Read by the server's handler and written by serve(), both under mutex_. Keys have no leading
  // slash, as in "css/b.css".
  std::map<std::string, std::string> files_;
  // Set once, on destruction, to let a handler that is holding back an answer finish. It is atomic
  // because the handler polls it without the lock.
  std::atomic<bool> released_{false};
  std::shared_ptr<LoopbackNet> net_;
  plovek_net_test::LoopbackHttpServer server_;

 public:
  // The timeout is how long the client waits for an answer before the request fails. A test that
  // needs such a failure passes a short one to keep its run short.
  explicit Site(std::chrono::milliseconds read_timeout = std::chrono::milliseconds(2000))
      : net_(std::make_shared<LoopbackNet>(read_timeout)) {
    // One route answers everything. The capture group leaves out the leading slash, so the path
    // can be looked up in files_ directly.
    server_.server().Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
      const std::string path = request.matches[1];
      // "never" is never sent: the client gives up first.
      for (int i = 0; i < 1000 && !released_ && path == "never"; ++i) {
        // Up to 1000 waits of 5 ms make about 5 seconds, longer than the default read timeout of 2
        // seconds, so the client's timeout comes first.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      // The lock is taken after the wait. Held during it, one stalled request would block serve()
      // and the answers to all other paths.
      const std::scoped_lock lock(mutex_);
      const auto file = files_.find(path);
      if (file == files_.end() || path == "never") {
        response.status = 404;
        return;
      }
      // Images, fonts and sheets all go out under the same generic type, so what the document
      // makes of a body cannot depend on the content type.
      response.set_content(file->second, "application/octet-stream");
    });
    server_.start();
    DocumentConfig config;
    config.base_url = server_.url("/");
    // The shell is declared further down but has a default initializer, which has run by the time
    // the constructor's body starts.
    config.shell_provider = shell;
    config.net_provider = net_;
    config.html_parser_provider = std::make_shared<html::GumboHtmlParserProvider>();
    doc = std::make_unique<BaseDocument>(std::move(config));
    doc->set_viewport({800, 600, 1.0f, 1.0f});
  }
  ~Site() {
    // The flag comes before the shutdown: a handler still looping on "never" then ends within a
    // few milliseconds and does not hold up the teardown.
    released_ = true;
    net_->shutdown();
  }

  void serve(const std::string& path, std::string body) {
    const std::scoped_lock lock(mutex_);
    // A second call for a path replaces its body, and a path that answered 404 before starts to
    // work.
    files_.insert_or_assign(path, std::move(body));
  }

  // Parses `html` into html > (head, body) and resolves.
  NodeId load(std::string_view html) {
    NodeId root{};
    {
      auto m = doc->mutate();
      root = element(m, "html");
      append(m, NodeId{0}, {root});
      m.set_inner_html(root, html);
    }
    // This first pass does not wait for answers, so a test can look at the state while requests
    // are still open. settle() does the waiting.
    doc->resolve(0);
    return root;
  }
  // Resolves until every request, and every request its answer made, is in.
  void settle() {
    std::size_t seen = 0;
    do {
      // The count is taken before the wait. If a sheet's answer makes the resolve ask for an
      // import, the list has grown from, say, 1 to 2 by the end of the round, and another round
      // follows. The loop ends with the first round that adds no request.
      seen = net_->requested().size();
      net_->wait_until_idle();
      doc->resolve(0);
    } while (net_->requested().size() != seen);
  }
  // Counts requests by their full URL, those that failed included.
  [[nodiscard]] std::size_t requests_for(std::string_view path) {
    const std::string url = server_.url("/") + std::string(path);
    const auto all = net_->requested();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), url));
  }
  [[nodiscard]] std::string url(std::string_view path) const { return server_.url("/") + std::string(path); }
  // The id must exist below `root`, since the search result is dereferenced without a check.
  [[nodiscard]] NodeId by_id(NodeId root, std::string_view id) const { return *find_id(*doc, root, id); }

  std::shared_ptr<RecordingShell> shell = std::make_shared<RecordingShell>();
  // Declared after the server and the network provider, so it is destroyed before them.
  std::unique_ptr<BaseDocument> doc;

};

// Null means that the element holds no image, whether none has arrived or the one that did was
// unusable. The node must be an element. The pointer refers to data inside the node, so it is
// fetched anew after each change.
const node::ImageData* image_of(const BaseDocument& doc, NodeId id) {
  const auto* image = doc.node(id).element_data()->special_as<node::special::Image>();
  return image ? &image->image : nullptr;
}

TEST(ResourceLoading, ImagesOfEveryFormatArriveDecodedAndBrokenOnesAreDropped) {
  namespace enc = image_decode::testing;
  std::vector<std::uint8_t> rgba(3 * 2 * 4);
  // The 24 bytes run from 0 to 230 and fit a byte. Alpha differs from pixel to pixel (30, 70, 110
  // and so on), so the exact comparison below would also notice colours multiplied by alpha.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 10);
  Site site;
  site.serve("a.png", as_string(enc::encode_png(rgba.data(), 3, 2)));
  site.serve("b.jpg", as_string(enc::encode_jpeg(rgba.data(), 3, 2)));
  site.serve("c.webp", as_string(enc::encode_webp(rgba.data(), 3, 2)));
  site.serve("d.gif", as_string(enc::encode_gif(false)));
  std::string corrupt = as_string(enc::encode_png(rgba.data(), 3, 2));
  // Half a file keeps a valid PNG signature, so the damage shows up in decoding and not in
  // recognizing the format.
  corrupt.resize(corrupt.size() / 2);
  site.serve("bad.png", corrupt);
  site.serve("icon.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='10'><rect width='5' "
                         "height='5'/></svg>");
  const NodeId root = site.load(
      "<body><img id=png src=a.png><img id=again src=a.png><img id=jpg src=b.jpg><img id=webp src=c.webp>"
      "<img id=gif src=d.gif><img id=svg src=icon.svg><img id=bad src=bad.png><img id=missing src=missing.png></body>");
  site.settle();
  const BaseDocument& doc = *site.doc;

  struct Expect {
    const char* id;
    std::uint32_t width, height;
  };
  for (const Expect& e : {Expect{"png", 3, 2}, {"again", 3, 2}, {"jpg", 3, 2}, {"webp", 3, 2}, {"gif", 4, 4}}) {
    const node::ImageData* image = image_of(doc, site.by_id(root, e.id));
    ASSERT_TRUE(image && image->raster()) << e.id;
    EXPECT_EQ(image->raster()->width, e.width) << e.id;
    EXPECT_EQ(image->raster()->height, e.height) << e.id;
    EXPECT_EQ(image->raster()->pixels->size(), std::size_t{e.width} * e.height * 4) << e.id;
    // The image is laid out at its own size.
    EXPECT_EQ(doc.node(site.by_id(root, e.id)).final_layout().size.width, static_cast<float>(e.width)) << e.id;
  }
  // PNG is lossless, so its pixels must come back byte for byte. The other formats are checked by
  // size alone.
  EXPECT_EQ(*image_of(doc, site.by_id(root, "png"))->raster()->pixels, rgba);
  // What no raster decoder reads is tried as SVG, which is laid out at the document's size.
  const NodeId svg = site.by_id(root, "svg");
  ASSERT_TRUE(image_of(doc, svg) && image_of(doc, svg)->svg());
  EXPECT_EQ(doc.node(svg).final_layout().size.width, 20.0f);
  EXPECT_EQ(doc.node(svg).final_layout().size.height, 10.0f);
  // Two elements use this source, and both are served by the one answer.
  EXPECT_EQ(site.requests_for("a.png"), 1u);
  // A corrupt image and a missing one change nothing, and stop waiting.
  EXPECT_EQ(image_of(doc, site.by_id(root, "bad")), nullptr);
  EXPECT_EQ(image_of(doc, site.by_id(root, "missing")), nullptr);
  EXPECT_TRUE(doc.pending_images.empty());

  // Once the missing image is there, setting the source again asks for it again.
  site.serve("missing.png", as_string(enc::encode_png(rgba.data(), 3, 2)));
  {
    auto m = site.doc->mutate();
    // The attribute gets the value it already had. Setting it still starts a new request, because
    // the failed one left nothing behind to reuse.
    m.set_attribute(site.by_id(root, "missing"), QualName::plain("src"), "missing.png");
  }
  site.settle();
  // The first request, answered with 404, counts as well: 1 + 1 = 2.
  EXPECT_EQ(site.requests_for("missing.png"), 2u);
  EXPECT_NE(image_of(doc, site.by_id(root, "missing")), nullptr);
}

TEST(ResourceLoading, BytesThatAreNoImageAnswerCouldNotParseImage) {
  TestDocument doc;
  // The handler is driven by hand here, with no network. It reports through the document's
  // channel, and the test reads the event from the other end before any resolve could take it.
  net::ImageHandler handler(doc->tx, doc.shell, doc->document_id, "https://kestrin.test/x.png",
                            net::ImageKind::element_image());
  // The signature is that of a real PNG and the rest is not, so recognizing the format succeeds
  // and decoding fails.
  handler.bytes("https://kestrin.test/x.png", brastel_traits::net::make_shared_bytes("\x89PNG\r\n\x1a\nnot really"));
  const auto event = doc->rx->try_recv();
  ASSERT_TRUE(event);
  ASSERT_FALSE(event->result);
  EXPECT_EQ(event->result.error(), "Could not parse image");
  // A failure asks for a redraw just as a result would. The event waits in the channel until the
  // document resolves again.
  EXPECT_EQ(doc.shell->redraws, 1);
}

TEST(ResourceLoading, AnImageTheProviderDecodedIsTakenAsItIsUnlessItsPixelsDoNotFillItsSize) {
  namespace enc = image_decode::testing;
  std::vector<std::uint8_t> rgba(3 * 2 * 4, 7);
  const auto png = brastel_traits::net::make_shared_bytes(as_string(enc::encode_png(rgba.data(), 3, 2)));
  // Eight bytes are exactly enough for 2 x 1 pixels of four bytes.
  const auto given = std::make_shared<const brastel_traits::net::Bytes>(2 * 1 * 4, std::uint8_t{200});
  struct Case {
    const char* name;
    brastel_traits::net::DecodedImage image;
    std::uint32_t width;  // of the answer
    bool given_pixels;    // the answer holds the given pixels, not the body's
  };
  // The body is always a valid 3 x 2 PNG, so a width of 3 shows that it was decoded instead. The
  // second row claims 2 x 2, which needs 16 bytes where 8 are given. The last has a width of 0,
  // which calls for no bytes at all.
  for (const Case& c : {Case{"whole", {2, 1, given}, 2, true},
                        Case{"short of its size", {2, 2, given}, 3, false},
                        Case{"no pixels", {2, 1, nullptr}, 3, false},
                        Case{"no width", {0, 1, given}, 3, false}}) {
    TestDocument doc;
    net::ImageHandler handler(doc->tx, doc.shell, doc->document_id, "kestrin://assets/a.png",
                              net::ImageKind::element_image());
    handler.bytes_with_image("kestrin://assets/a.png", png, c.image);
    const auto event = doc->rx->try_recv();
    ASSERT_TRUE(event && event->result) << c.name;
    const auto* image = std::get_if<net::resource::Image>(&*event->result);
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(image->width, c.width) << c.name;
    // This compares shared pointers, not contents: pixels that are accepted must be the same
    // buffer and not a copy.
    EXPECT_EQ(image->pixels == given, c.given_pixels) << c.name;
  }
}

TEST(ResourceLoading, AWebFontChangesLineBreaksOnceItArrives) {
  const std::string mono = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  // read_file returns an empty string for a missing file, so a machine without this font stops
  // here with a clear cause.
  ASSERT_FALSE(mono.empty());
  Site site;
  site.serve("fonts/mono.woff2", woff2_of(mono));
  // The extension says nothing about the format, so the face can load only if its bytes are
  // recognized.
  site.serve("fonts/sniffed.bin", mono);
  site.serve("fonts/third.ttf", mono);
  const NodeId root = site.load(
      "<head><style>p{margin:0;width:300px;font:16px 'Kestrin Test Mono','DejaVu Sans'}</style></head>"
      "<body><p id=p>iii iii iii iii iii iii iii iii iii iii iii iii</p></body>");
  const auto lines = [&] {
    // Reads the paragraph's inline layout, which must exist already, so this is called after a
    // resolve.
    return site.doc->node(site.by_id(root, "p")).element_data()->inline_layout_data->layout.lines().size();
  };
  // Narrow i's of the fallback font fit on one line.
  EXPECT_EQ(lines(), 1u);
  {
    auto m = site.doc->mutate();
    const NodeId style = element(m, "style");
    append(m, site.doc->node(site.by_id(root, "p")).parent.value(), {style});
    // The rules arrive after the first layout. For the third family, the local font does not exist
    // and the SVG source is passed over without a request. The next source loads, so the one
    // behind it is not asked for. The last rule has no family name and is ignored, source
    // included.
    m.set_inner_html(style,
                     "@font-face{font-family:'Kestrin Test Mono';src:url(fonts/mono.woff2)}"
                     "@font-face{font-family:'Kestrin Sniffed';src:url(fonts/sniffed.bin)}"
                     "@font-face{font-family:'Kestrin Third';src:local(Nothing),url(fonts/skipped.svg),"
                     "url(fonts/third.ttf),url(fonts/never-asked.ttf)}"
                     "@font-face{src:url(fonts/nameless.ttf)}");
  }
  site.settle();
  // The monospaced face, decompressed from WOFF2, breaks them.
  EXPECT_GE(lines(), 2u);

  const std::scoped_lock lock(site.doc->font_ctx->mutex);
  const pelvar::FontCollection& fonts = site.doc->font_ctx->context.collection;
  EXPECT_TRUE(fonts.family_id("Kestrin Test Mono"));
  EXPECT_TRUE(fonts.family_id("Kestrin Sniffed"));
  EXPECT_TRUE(fonts.family_id("Kestrin Third"));
  EXPECT_EQ(site.requests_for("fonts/skipped.svg"), 0u);
  EXPECT_EQ(site.requests_for("fonts/never-asked.ttf"), 0u);
  EXPECT_EQ(site.requests_for("fonts/nameless.ttf"), 0u);
}

TEST(ResourceLoading, InlineSvgTextFindsAWebFontByItsFontFaceName) {
  Site site;
  // The font's own name is "DejaVu Sans Mono"; the page knows it only by its @font-face name.
  site.serve("mono.ttf", read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
  const NodeId root = site.load(
      "<head><style>@font-face{font-family:'Kestrin Svg Mono';src:url(mono.ttf)}</style></head><body>"
      "<svg id=host width=100 height=40 style=\"font-family:'Kestrin Svg Mono'\"><text id=t y=15>iii</text>"
      "<text id=attr y=35 font-family='Kestrin Svg Mono, serif'>iii</text></svg></body>");
  site.settle();
  const auto* image = image_of(*site.doc, site.by_id(root, "host"));
  ASSERT_TRUE(image && image->svg());
  const svg_tree::Tree& tree = image->svg()->tree;
  // The name reaches the text in two ways: inherited from the CSS on the svg element, and through
  // the font-family attribute, where it heads a fallback list.
  for (const char* id : {"t", "attr"}) {
    const svg_tree::Node* node = tree.node_by_id(id);
    ASSERT_TRUE(node && node->text() && !node->text()->spans.empty() && !node->text()->spans[0].glyphs.empty()) << id;
    // Checks the face that really shaped the first glyph, not the family that was asked for. A
    // fallback font would lack the @font-face name among its families.
    const svg_tree::FaceInfo* face = tree.fontdb().face(node->text()->spans[0].glyphs[0].face);
    ASSERT_NE(face, nullptr) << id;
    EXPECT_NE(std::find(face->families.begin(), face->families.end(), "Kestrin Svg Mono"), face->families.end()) << id;
  }
}

TEST(ResourceLoading, ImportsNestToAnyDepthAndACycleIsFetchedOnce) {
  Site site;
  // a.css leads to css/b.css, which leads to css/c.css and back to a.css, while css/c.css leads
  // back to css/b.css. Names resolve against the importing sheet, so 'c.css' and f.ttf both end up
  // under css/.
  site.serve("a.css", "@import 'css/b.css'; #a{width:10px}");
  site.serve("css/b.css", "@import 'c.css'; @import '../a.css'; #b{width:20px}");
  site.serve("css/c.css", "@import url(b.css); @font-face{font-family:'Kestrin Imported';src:url(f.ttf)} "
                          "#c{width:30px;font-family:'Kestrin Imported'}");
  site.serve("css/f.ttf", read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
  // One import is missing and the other is not valid UTF-8. Neither may keep the sheet's own rule
  // for #d from applying.
  site.serve("d.css", "@import 'missing.css'; @import 'bad.css'; #d{width:40px}");
  site.serve("bad.css", "#d{width:\xFF\xFE}");
  const NodeId root = site.load(
      "<head><link rel=stylesheet href=a.css><style>@import 'd.css';</style></head>"
      "<body><div id=a></div><div id=b></div><div id=c></div><div id=d></div></body>");
  site.settle();
  const BaseDocument& doc = *site.doc;
  // Each width comes from a different sheet, so each row shows that one particular sheet of the
  // chain was applied.
  for (const auto& [id, width] : {std::pair{"a", 10.0f}, {"b", 20.0f}, {"c", 30.0f}, {"d", 40.0f}}) {
    EXPECT_EQ(doc.node(site.by_id(root, id)).final_layout().size.width, width) << id;
  }
  for (const char* path : {"a.css", "css/b.css", "css/c.css", "css/f.ttf", "d.css", "missing.css", "bad.css"}) {
    EXPECT_EQ(site.requests_for(path), 1u) << path;
  }
  // Failed imports and the closed cycle must be taken off this list too, or the page would stay
  // blocked for good.
  EXPECT_TRUE(doc.pending_critical_requests.empty());
  const std::scoped_lock lock(doc.font_ctx->mutex);
  EXPECT_TRUE(doc.font_ctx->context.collection.family_id("Kestrin Imported"));
}

TEST(ResourceLoading, AnImportIsFetchedOnlyWhenItsSupportsConditionHolds) {
  Site site;
  // The two sheets set different properties, so each one's effect can be seen by itself.
  site.serve("grid.css", "#a{width:10px}");
  site.serve("frob.css", "#a{height:20px}");
  const NodeId root = site.load(
      "<head><style>@import url(grid.css) supports(display: grid);"
      "@import 'frob.css' supports(frobnicate: 1);</style></head><body><div id=a></div></body>");
  site.settle();
  const node::Node& a = site.doc->node(site.by_id(root, "a"));
  EXPECT_EQ(a.final_layout().size.width, 10.0f);
  EXPECT_NE(a.final_layout().size.height, 20.0f);
  EXPECT_EQ(site.requests_for("grid.css"), 1u);
  EXPECT_EQ(site.requests_for("frob.css"), 0u);
}

TEST(ResourceLoading, ASheetWhoseServerNeverAnswersStopsBlockingWhenTheRequestFails) {
  // 300 ms is far below the 5 seconds for which the handler can hold the request, so the client
  // fails it quickly.
  Site site(std::chrono::milliseconds(300));
  site.serve("late.css", "#x{width:50px}");
  const NodeId root = site.load("<head><link id=l rel=stylesheet href=never></head><body><div id=x></div></body>");
  // Checked before settle(), while the request is still open. The link has been registered as
  // blocking by the first resolve.
  EXPECT_EQ(site.doc->pending_critical_requests.size(), 1u);
  site.settle();
  EXPECT_TRUE(site.doc->pending_critical_requests.empty());
  EXPECT_NE(site.doc->node(site.by_id(root, "x")).final_layout().size.width, 50.0f);
  // A new href asks again.
  {
    auto m = site.doc->mutate();
    // The earlier failure must not stick to the link element: the new href is fetched and its
    // sheet applied.
    m.set_attribute(site.by_id(root, "l"), QualName::plain("href"), "late.css");
  }
  site.settle();
  EXPECT_EQ(site.doc->node(site.by_id(root, "x")).final_layout().size.width, 50.0f);
  EXPECT_TRUE(site.doc->pending_critical_requests.empty());
}

}  // namespace
}  // namespace brastel_dom
