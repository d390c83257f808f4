// Handles on mounted elements (geometry, scrolling) and the file data of chosen files.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "brastel_dom/mutator/mutator.h"
#include "zembra/zembra.h"
#include "zembra_native_dom/events/path_file_data.h"
#include "zembra_native_dom/zembra_document.h"

namespace {

namespace zev = zembra::events;
using brastel_dom::document::DocumentConfig;
using zembra_native_dom::events::PathFileData;
using zembra_native_dom::zembra_document::ZembraDocument;

// Counts the redraw requests the document's shell receives. Tests compare the count before and
// after an action, because the build may already have asked for some.
struct RedrawCounter final : brastel_traits::shell::ShellProvider {
  std::atomic<int> redraws{0};
  void request_redraw() override { ++redraws; }
};

// A scroll box (100 px high holding 400 px), a box without overflow, and a removable box; each
// keeps the handle its "mounted" event brought.
struct Boxes {
  // Behind a shared_ptr so that copies of Boxes, including the one in the root context and the
  // listeners' captures, add to the same list.
  std::shared_ptr<std::vector<std::shared_ptr<const zev::MountedData>>> handles =
      std::make_shared<std::vector<std::shared_ptr<const zev::MountedData>>>();
  // Read while boxes renders, so setting it to false makes the next poll take the third box away.
  zembra::Signal<bool> extra{true};
};

zembra::Element boxes(zembra::Scope& cx) {
  using namespace zembra::tpl;
  // The numbers index the lists given to VNode below: dyn_attr(0) and dyn_attr(1) take the two
  // mounted listeners, and dyn(0) takes the optional third box.
  static const zembra::Template view{
      "boxes", {el("div", {attr("style", "height: 100px; overflow: auto"), dyn_attr(0)},
                   {el("div", {attr("style", "height: 400px")})}),
                el("div", {attr("style", "height: 50px"), dyn_attr(1)}), dyn(0)}};
  static const zembra::Template extra{"extra", {el("p", {dyn_attr(0)}, {text("extra")})}};
  const Boxes& state = cx.use_context<Boxes>();
  // Stores the shared data rather than the event, so the handle stays usable after the listener
  // returns and even after its element is removed.
  auto keep = [handles = state.handles](const zev::Event<zev::MountedData>& event) {
    handles->push_back(event.shared_data());
  };
  // Left empty when extra is false, which leaves the slot without content.
  std::optional<zembra::VNode> shown;
  if (state.extra()) shown = zembra::VNode(extra, {}, {zembra::on::mounted(keep)});
  return zembra::VNode(view, {std::move(shown)}, {zembra::on::mounted(keep), zembra::on::mounted(keep)});
}

// Mounts boxes in an 800 x 600 viewport and lays it out, so each test starts with three handles
// and known geometry.
class ElementHandles : public testing::Test {
 protected:
  ElementHandles() {
    DocumentConfig config;
    config.viewport = brastel_dom::document::DocumentViewport{800, 600, 1.0f, 1.0f};
    config.shell_provider = shell;
    doc = std::make_unique<ZembraDocument>(zembra::VirtualTree(boxes), std::move(config));
    // The context has to be there before initial_build, because boxes reads it while it renders.
    doc->tree().provide_root_context(Boxes{});
    doc->initial_build();
    // Runs layout once; sizes and offsets read through the handles depend on it.
    doc->inner_mut()->resolve(0.0);
  }
  // Uses at(), so a mounted event that never came shows up as an exception and not as a bad read.
  const zev::MountedData& handle(std::size_t i) const { return *doc->tree().root_scope().use_context<Boxes>().handles->at(i); }
  static constexpr std::size_t scroller = 0, plain = 1, extra = 2;

  // Declared before doc, so it exists when the constructor body puts it in the config.
  std::shared_ptr<RedrawCounter> shell = std::make_shared<RedrawCounter>();
  std::unique_ptr<ZembraDocument> doc;
};

TEST_F(ElementHandles, ScrollIsClampedToTheScrollSizeAndAsksForARedraw) {
  // The mounted events come in creation order: the template's elements, then the slot's.
  ASSERT_EQ(doc->tree().root_scope().use_context<Boxes>().handles->size(), 3U);
  // The scroll size is the distance that can be scrolled, not the content's size: 400 px of
  // content in a 100 px box leaves 300.
  const zev::Size size = *handle(scroller).get_scroll_size().get();
  EXPECT_EQ(size, (zev::Size{0.0, 300.0}));

  const int before = shell->redraws;
  // Each axis is clamped on its own: x goes from -50 to 0, and y from 10000 to 300.
  ASSERT_TRUE(handle(scroller).scroll({-50.0, 10000.0}, zev::ScrollBehavior::Instant).get());
  EXPECT_EQ(*handle(scroller).get_scroll_offset().get(), (zev::Point{0.0, 300.0}));
  EXPECT_EQ(shell->redraws, before + 1);

  // A box without overflow has a range of 0, so the offset stays put, yet the call succeeds and
  // still asks for a redraw.
  ASSERT_TRUE(handle(plain).scroll({20.0, 40.0}, zev::ScrollBehavior::Smooth).get());
  EXPECT_EQ(*handle(plain).get_scroll_offset().get(), (zev::Point{0.0, 0.0}));
  EXPECT_EQ(shell->redraws, before + 2);
}

TEST_F(ElementHandles, AScrollWhileTheDocumentIsInUseDoesNothing) {
  // The node id is taken first so that the offset can be read through the guard already held,
  // without going through the handle.
  const auto node = static_cast<const zembra_native_dom::events::NodeHandle&>(handle(scroller)).node_id();
  const int redraws = shell->redraws;
  {
    const auto reading = doc->inner();
    // The result is true although nothing moves, so a caller can't tell from it that the scroll
    // was dropped.
    ASSERT_TRUE(handle(scroller).scroll({0.0, 100.0}, zev::ScrollBehavior::Instant).get());
    EXPECT_EQ(reading->node(node).scroll_offset().y, 0.0);
  }
  {
    // As during a render.
    const auto writing = doc->inner_mut();
    ASSERT_TRUE(handle(scroller).scroll({0.0, 100.0}, zev::ScrollBehavior::Instant).get());
    EXPECT_EQ(writing->node(node).scroll_offset().y, 0.0);
  }
  // Neither dropped scroll asked for a redraw, unlike the scroll of a box without overflow.
  EXPECT_EQ(shell->redraws, redraws);
  // Once the document is free again the scroll goes through.
  ASSERT_TRUE(handle(scroller).scroll({0.0, 100.0}, zev::ScrollBehavior::Instant).get());
  EXPECT_EQ(doc->inner()->node(node).scroll_offset().y, 100.0);
}

TEST_F(ElementHandles, TheClientRectIsReadNowAndFailsOnceTheNodeIsGone) {
  const auto rect = handle(plain).get_client_rect().get();
  ASSERT_TRUE(rect);
  // Below the body's 8 px margin and the 100 px scroll box.
  EXPECT_EQ(rect->y, 108.0);
  EXPECT_EQ(rect->height, 50.0);

  // Only marks the view as out of date; the element leaves the document in the poll below. Its
  // handle stays in the list, so handle(extra) still works.
  doc->tree().root_scope().use_context<Boxes>().extra.set(false);
  ASSERT_TRUE(doc->poll(nullptr));
  // All three reads report the missing node as an error instead of giving zeros.
  for (const auto& error : {handle(extra).get_client_rect().get().error(), handle(extra).get_scroll_offset().get().error(),
                            handle(extra).get_scroll_size().get().error()}) {
    EXPECT_EQ(error.kind, zev::MountedError::Kind::OperationFailed);
    EXPECT_EQ(error.message, "Node does not exist");
  }
  // Scrolling a gone node still asks for a redraw; scrolling it into view fails.
  const int before = shell->redraws;
  EXPECT_TRUE(handle(extra).scroll({1.0, 1.0}, zev::ScrollBehavior::Instant).get());
  EXPECT_EQ(shell->redraws, before + 1);
  const auto gone = handle(extra).scroll_to({}).get();
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "Node does not exist");
}

// The box below the scroll box, scrolled into view in a viewport too short for both: the body
// scrolls on the next resolve, not before, and only when the document was free to take the request.
TEST_F(ElementHandles, ScrollToTakesEffectAtTheNextResolve) {
  // At 60 px high the viewport is shorter than the 100 px scroll box alone, so the plain box
  // starts out of view.
  doc->inner_mut()->set_viewport(brastel_dom::document::DocumentViewport{800, 60, 1.0f, 1.0f});
  {
    auto writing = doc->inner_mut();
    // Fixes the root element at 60 px and clips it. Its scroll offset is the one read below.
    writing->mutate().set_attribute(writing->root_element().id, brastel_dom::node::QualName::plain("style"),
                                    "height: 60px; overflow: hidden");
    // Lays the page out with the new sizes before a request is made, so later offsets come from
    // the requests alone.
    writing->resolve(0.0);
  }
  const brastel_traits::NodeId html = doc->inner()->root_element().id;
  // Nearest scrolls just far enough to show the box, which puts its bottom edge at the bottom of
  // the viewport.
  const zev::ScrollToOptions options{zev::ScrollBehavior::Instant, zev::ScrollLogicalPosition::Nearest,
                                     zev::ScrollLogicalPosition::Nearest};
  {
    const auto writing = doc->inner_mut();  // as during a render
    // Reports success although the document is in use. The resolve below leaves the offset at 0,
    // which shows that the request was dropped and not kept for later.
    EXPECT_TRUE(handle(plain).scroll_to(options).get());
  }
  doc->inner_mut()->resolve(0.0);
  EXPECT_EQ(doc->inner()->node(html).scroll_offset().y, 0.0);

  const int before = shell->redraws;
  EXPECT_TRUE(handle(plain).scroll_to(options).get());
  EXPECT_EQ(shell->redraws, before + 1);
  // The accepted request has asked for a redraw but has not moved anything yet.
  EXPECT_EQ(doc->inner()->node(html).scroll_offset().y, 0.0);
  doc->inner_mut()->resolve(0.0);
  // The body's 8 px margin, the 100 px scroll box and the 50 px box end at 158.
  EXPECT_EQ(doc->inner()->node(html).scroll_offset().y, 158.0 - 60.0);
}

// --- File data ---

class FileData : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    folder = std::filesystem::temp_directory_path() / ("zembra-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }
  // Gives back the full path. The stream is a temporary that closes at the end of its statement,
  // so the bytes are in the file before the path is used, and binary mode keeps them unchanged.
  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  std::filesystem::path folder;
};

// The type comes from the path alone; no file is created here. Only the last extension of the last
// component counts, so "archive.tar.gz" is judged by "gz" and "/dir.png/file" has none. A leading
// dot as in ".bashrc" starts a name, not an extension, and whatever is unknown or not valid UTF-8
// falls back to application/octet-stream.
TEST_F(FileData, ContentTypesFollowTheLowerCasedExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  const std::vector<Case> cases{
      {"/pics/photo.JPG", "image/jpeg"},        {"a.jpeg", "image/jpeg"},
      {"a.png", "image/png"},                   {"a.gif", "image/gif"},
      {"a.webp", "image/webp"},                 {"a.svg", "image/svg+xml"},
      {"a.pdf", "application/pdf"},             {"a.txt", "text/plain"},
      {"a.csv", "text/csv"},                    {"a.json", "application/json"},
      {"a.zip", "application/zip"},             {"archive.tar.gz", "application/octet-stream"},
      {"/home/u/.bashrc", "application/octet-stream"}, {"README", "application/octet-stream"},
      {"/dir.png/file", "application/octet-stream"},   {"bad.\xff\xfe", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(PathFileData({c.path, nullptr}).content_type(), c.type) << c.path;
}

TEST_F(FileData, NamesAreTheLastPathComponent) {
  EXPECT_EQ(PathFileData({"/a/b/report.pdf", nullptr}).name(), "report.pdf");
  EXPECT_EQ(PathFileData({"report.pdf", nullptr}).name(), "report.pdf");
  // The root has no last component, so its name is empty.
  EXPECT_EQ(PathFileData({"/", nullptr}).name(), "");
  // A lone 0xE9 byte is not valid UTF-8, so it becomes U+FFFD, which takes the three bytes EF BF
  // BD.
  EXPECT_EQ(PathFileData({"/a/caf\xe9.txt", nullptr}).name(), "caf\xef\xbf\xbd.txt");
}

TEST_F(FileData, ContentsGivenWithTheChoiceWinOverTheDisk) {
  const std::string path = write("notes.txt", "on disk, longer");
  const PathFileData file({path, brastel_traits::net::make_shared_bytes("chosen")});
  // Six bytes for "chosen"; the file on disk has 15, so the size shows which source was used.
  EXPECT_EQ(file.size(), 6U);
  const auto bytes = file.read_bytes().get();
  ASSERT_TRUE(bytes);
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "chosen");
  EXPECT_EQ(*file.read_string().get(), "chosen");
}

TEST_F(FileData, WithoutContentsTheFileIsReadFromDisk) {
  const std::string path = write("data.json", "{\"a\": 1}");
  const PathFileData file({path, nullptr});
  EXPECT_EQ(file.size(), 8U);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // Whole milliseconds since the epoch with the rest cut off: 2 s and 1,999,999 ns give 2001.
  EXPECT_EQ(file.last_modified(), static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1'000'000);
  EXPECT_EQ(*file.read_string().get(), "{\"a\": 1}");
  auto stream = file.byte_stream();
  const auto first = stream.next().get();
  // The outer value tells whether a chunk came, the inner one whether reading it worked. This
  // small file fits in one chunk, and the next call reports the end.
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->size(), 8U);
  EXPECT_FALSE(stream.next().get());

  // These two bytes are not valid UTF-8, so reading them as a string fails instead of replacing
  // them.
  const PathFileData binary({write("blob.bin", "\xff\xfe"), nullptr});
  EXPECT_FALSE(binary.read_string().get());
}

// Size and time answer 0 for a missing file, the same as for an empty one or one dated at the
// epoch. Only a read reports the failure.
TEST_F(FileData, AMissingFileHasNoSizeNorTimeAndFailsToRead) {
  const PathFileData file({(folder / "missing.txt").string(), nullptr});
  EXPECT_EQ(file.size(), 0U);
  EXPECT_EQ(file.last_modified(), 0U);
  const auto bytes = file.read_bytes().get();
  ASSERT_FALSE(bytes);
  // Looks for the system's error text as a part of the message, so text around it does not matter.
  EXPECT_NE(bytes.error().message.find("No such file"), std::string::npos) << bytes.error().message;
}

}  // namespace
