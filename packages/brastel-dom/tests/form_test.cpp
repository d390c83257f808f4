/*
 * Checks form submission and reset by laying out small HTML documents and driving them through the
 * document's own calls. A submission collects the entry list of a form, encodes it by method,
 * encoding type and URL scheme, and hands the result to a navigation provider, which here records
 * it. Some tests read those recorded requests, while others call the entry list and encoding
 * functions directly. The last test changes controls as a user would, resets the form and inspects
 * each control's state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "brastel_dom/form/form.h"
#include "laid_out.h"

namespace {

using namespace brastel_dom;
using namespace brastel_dom::testing;
namespace net = brastel_traits::net;
using brastel_traits::navigation::NavigationOptions;

// Keeps each request in the order it was made, so a test can check its URL, method and body, or
// that none was made, without loading anything.
class RecordingNavigation final : public brastel_traits::navigation::NavigationProvider {
 public:
  void navigate_to(NavigationOptions options) override { requests.push_back(std::move(options)); }
  std::vector<NavigationOptions> requests;
};

// The provider is shared with the document, so requests remain readable here after a submission.
// As the layout is held by a unique_ptr, this can be moved but not copied.
struct FormDoc {
  std::unique_ptr<Laid> laid;
  std::shared_ptr<RecordingNavigation> nav = std::make_shared<RecordingNavigation>();
  BaseDocument& doc() { return *laid->doc.doc; }
  NodeId id(std::string_view name) { return id_of(*laid, name); }
};

// Only the layout is given in the initializer; the recorder comes from its default member
// initializer. It must be installed before a test submits, or the request would not reach the
// recorder.
FormDoc form_doc(std::string_view html) {
  FormDoc f{lay_out(html)};
  f.doc().navigation_provider = f.nav;
  return f;
}

// Joins entries as name=value with '&' and no escaping, so values are compared as collected,
// before URL encoding or line ending conversion. An empty list gives an empty string.
std::string entries_text(const net::FormData& data) {
  std::string out;
  for (const auto& entry : data.entries) {
    if (!out.empty()) out += '&';
    out += entry.name + "=";
    // An unfilled file input holds its own alternative rather than text, so it is told apart here
    // from a field with an empty value.
    if (std::holds_alternative<net::EntryValue::EmptyFile>(entry.value.value())) {
      out += "<empty file>";
    } else {
      out += std::string(entry.value.as_text());
    }
  }
  return out;
}

// GET over http replaces the action's query but keeps its fragment: with value "a b&c", "?a=1#top"
// becomes "?q=a+b%26c#top". POST over http leaves the query alone and carries the entries in the
// body. A mailto action keeps its query and gains the data: "1 2" becomes "body=q=1%202%0D%0A" as
// text/plain, but "body=q=1+2" in the default encoding.
TEST(FormTest, SchemeAndMethodTable) {
  const struct {
    std::string_view form_attrs;
    std::string_view value;
    std::optional<std::string_view> url;  // none: no navigation
    net::HttpMethod method = net::HttpMethod::Get;
    std::string_view content_type = "application/x-www-form-urlencoded";
    bool form_body = false;
  } cases[] = {
      {R"(action="https://x.test/s?a=1")", "v", "https://x.test/s?q=v"},
      {R"(action="http://x.test/s?a=1#top")", "a b&c", "http://x.test/s?q=a+b%26c#top"},
      {R"(method="POST" action="https://x.test/s?a=1")", "v", "https://x.test/s?a=1", net::HttpMethod::Post,
       "application/x-www-form-urlencoded", true},
      {R"(method=post enctype="multipart/form-data" action="https://x.test/up")", "v", "https://x.test/up",
       net::HttpMethod::Post, "multipart/form-data", true},
      {R"(action="data:text/plain,hi")", "v", "data:text/plain,hi?q=v"},
      {R"(method=post action="data:text/plain,hi")", "v", std::nullopt},
      {R"(action="mailto:a@b.test?a=1")", "v", "mailto:a@b.test?a=1&q=v"},
      {R"(method=post enctype="text/plain" action="mailto:a@b.test")", "1 2", "mailto:a@b.test?body=q=1%202%0D%0A",
       net::HttpMethod::Post, "text/plain"},
      {R"(method=post action="mailto:a@b.test?subject=hi")", "1 2", "mailto:a@b.test?subject=hi&body=q=1+2",
       net::HttpMethod::Post},
      {R"(action="ftp://x.test/")", "v", std::nullopt},
      {R"(action="javascript:go")", "v", std::nullopt},
      {R"(method=dialog action="https://x.test/")", "v", std::nullopt},
      {R"(method=bogus action="https://x.test/s")", "v", "https://x.test/s?q=v"},
      {R"(action="https://[::1")", "v", std::nullopt},
      {R"()", "v", "https://kestrin.test/app/?q=v"},
  };
  for (const auto& c : cases) {
    // The value goes between double quotes unescaped, so a table value must not contain a double
    // quote.
    auto f = form_doc(std::string("<form id=f ") + std::string(c.form_attrs) + "><input type=hidden name=q value=\"" +
                      std::string(c.value) + "\"></form>");
    f.doc().submit_form(f.id("f"), f.id("f"));
    SCOPED_TRACE(std::string(c.form_attrs));
    // Cases without a URL must leave the recorder empty, and there is then no first request to
    // read below.
    if (!c.url) {
      EXPECT_TRUE(f.nav->requests.empty());
      continue;
    }
    ASSERT_EQ(f.nav->requests.size(), 1u);
    const NavigationOptions& r = f.nav->requests[0];
    EXPECT_EQ(r.url.href(), *c.url);
    EXPECT_EQ(r.method, c.method);
    EXPECT_EQ(r.content_type, c.content_type);
    EXPECT_EQ(r.source_document, f.doc().document_id);
    // Null unless the body holds form entries. Multipart submissions carry them this way too, so
    // the two encodings differ here only in content type.
    const auto* form_body = std::get_if<net::Body::Form>(&r.document_resource.value);
    EXPECT_EQ(form_body != nullptr, c.form_body);
    if (form_body) {
      EXPECT_EQ(entries_text(form_body->form), "q=" + std::string(c.value));
    }
    // Without a form body the data travels in the URL alone, even for a mailto POST.
    if (!c.form_body) {
      EXPECT_TRUE(std::holds_alternative<net::Body::Empty>(r.document_resource.value));
    }
  }
}

// Covers what enters the list: a checked box without a value sends "on", and _CHARSET_ sends the
// encoding whatever its own value. Disabled, nameless and datalist controls, unchecked boxes and
// buttons other than the submitter are left out. A control outside the form joins through its form
// attribute.
TEST(FormTest, EntryListRules) {
  auto f = form_doc(R"(<form id=f>
      <input id=text name=t value="typed">
      <input type=checkbox name=off>
      <input type=checkbox name=on checked>
      <input type=radio name=r value=r1 checked>
      <input type=hidden name=_CHARSET_ value=ignored>
      <input name=gone disabled value=x>
      <input value=no-name>
      <input name="" value=empty-name>
      <datalist><input name=listed value=x></datalist>
      <input type=image name=img>
      <input type=button name=b value=x>
      <button name=other value=x>other</button>
      <input id=send type=submit name=go value=Go>
      <input type=submit name=go2 value=Go2>
      <input type=file name=upload>
      <select name=s value=sv></select>
    </form>
    <input name=outside value=x>
    <input name=owned form=f value=by-attribute>)");
  const net::FormData entries = form::construct_entry_list(f.doc(), f.id("f"), f.id("send"));
  EXPECT_EQ(entries_text(entries),
            "t=typed&on=on&r=r1&_CHARSET_=UTF-8&go=Go&upload=<empty file>&s=sv&owned=by-attribute");
  // Implicit submission has the form as its submitter: no button's entry.
  EXPECT_EQ(entries_text(form::construct_entry_list(f.doc(), f.id("f"), f.id("f"))),
            "t=typed&on=on&r=r1&_CHARSET_=UTF-8&upload=<empty file>&s=sv&owned=by-attribute");
}

// The three buttons carry the same overrides, but only the button element with type=submit written
// out has them applied. Its URL has no query because POST puts the entries in the body. The other
// two use the form's own GET and action, and having no names they add no entry.
TEST(FormTest, SubmitterOverridesOnlyAsAnExplicitSubmitButton) {
  auto f = form_doc(R"(<form id=f action="https://x.test/get">
      <input type=hidden name=q value=v>
      <button id=explicit type=submit formmethod=post formaction="https://x.test/post">a</button>
      <button id=implicit formmethod=post formaction="https://x.test/post">b</button>
      <input id=input type=submit formmethod=post formaction="https://x.test/post">
    </form>)");
  f.doc().submit_form(f.id("f"), f.id("explicit"));
  f.doc().submit_form(f.id("f"), f.id("implicit"));
  f.doc().submit_form(f.id("f"), f.id("input"));
  ASSERT_EQ(f.nav->requests.size(), 3u);
  EXPECT_EQ(f.nav->requests[0].url.href(), "https://x.test/post");
  EXPECT_EQ(f.nav->requests[0].method, net::HttpMethod::Post);
  EXPECT_EQ(f.nav->requests[1].url.href(), "https://x.test/get?q=v");
  EXPECT_EQ(f.nav->requests[2].url.href(), "https://x.test/get?q=v");
}

// A lone CR or LF becomes one CRLF, and an existing CRLF must not be doubled.
TEST(FormTest, LineEndingsBecomeCrLf) {
  EXPECT_EQ(form::normalize_line_endings("a\nb"), "a\r\nb");
  EXPECT_EQ(form::normalize_line_endings("a\r\nb"), "a\r\nb");
  EXPECT_EQ(form::normalize_line_endings("a\rb\r"), "a\r\nb\r\n");
  EXPECT_EQ(form::normalize_line_endings("\n\n"), "\r\n\r\n");
  // Each pair ends in CRLF, the last one and those with an empty value included.
  const form::NameValuePairs pairs{{"x", "a\r\nb"}, {"y", ""}};
  EXPECT_EQ(form::encode_text_plain(pairs), "x=a\r\nb\r\ny=\r\n");

  auto f = form_doc(R"(<form id=f action="https://x.test/"><textarea id=t name=t></textarea></form>)");
  {
    auto& input = *f.doc().node(f.id("t")).data.downcast_element()->special_as<node::special::TextInput>()->data;
    // Setting text uses the shared font context, so its mutex is held. The block releases it
    // before the form is submitted.
    const std::scoped_lock lock(f.doc().font_ctx->mutex);
    input.set_text(f.doc().font_ctx->context, f.doc().layout_ctx, "a\nb\rc");
  }
  f.doc().submit_form(f.id("f"), f.id("f"));
  ASSERT_EQ(f.nav->requests.size(), 1u);
  EXPECT_EQ(f.nav->requests[0].url.query(), "t=a%0D%0Ab%0D%0Ac");
}

TEST(FormTest, FileInputsSendOneEntryPerFile) {
  auto f = form_doc(R"(<form id=f method=post action="https://x.test/"><input id=up type=file name=up></form>)");
  // Puts the chosen files straight into the control's state. The second path ends in a byte that
  // is not valid UTF-8.
  f.doc().node(f.id("up")).data.downcast_element()->special_data = node::special::FileInput{{"/tmp/a.txt", "/tmp/b\xff"}};
  const net::FormData entries = form::construct_entry_list(f.doc(), f.id("f"), f.id("f"));
  ASSERT_EQ(entries.entries.size(), 2u);
  EXPECT_EQ(std::get<net::EntryValue::File>(entries.entries[1].value.value()).path, "/tmp/b\xff");  // bytes kept
  // The text encoders send a path that is not UTF-8 as an empty value.
  const auto pairs = form::convert_to_list_of_name_value_pairs(entries);
  EXPECT_EQ(pairs[0].second, "/tmp/a.txt");
  EXPECT_EQ(pairs[1].second, "");
}

// A control's form must follow every change to the tree or to its form attribute. The same input
// goes from form a to form b, to no form, back to a by attribute, and finally to none.
TEST(FormTest, ControlThatLeavesItsFormNoLongerSubmitsWithIt) {
  auto f = form_doc(R"(<form id=a action="https://x.test/a"><div id=box><input type=hidden id=h name=h value=1></div></form>
                       <form id=b action="https://x.test/b"></form><div id=away></div>)");
  EXPECT_EQ(entries_text(form::construct_entry_list(f.doc(), f.id("a"), f.id("a"))), "h=1");
  {
    auto m = f.doc().mutate();  // the whole box moves into the other form
    const NodeId box = f.id("box");
    // Only the box is moved, so ownership has to be updated for descendants of a moved node as
    // well.
    m.append_children(f.id("b"), std::span(&box, 1));
  }
  EXPECT_EQ(entries_text(form::construct_entry_list(f.doc(), f.id("a"), f.id("a"))), "");
  EXPECT_EQ(entries_text(form::construct_entry_list(f.doc(), f.id("b"), f.id("b"))), "h=1");
  {
    auto m = f.doc().mutate();  // out of any form
    const NodeId h = f.id("h");
    m.append_children(f.id("away"), std::span(&h, 1));
  }
  EXPECT_EQ(entries_text(form::construct_entry_list(f.doc(), f.id("b"), f.id("b"))), "");
  {
    auto m = f.doc().mutate();  // back through its form attribute
    m.set_attribute(f.id("h"), QualName::plain("form"), "a");
  }
  EXPECT_EQ(entries_text(form::construct_entry_list(f.doc(), f.id("a"), f.id("a"))), "h=1");
  {
    auto m = f.doc().mutate();
    // The input still stands outside both forms, so without the attribute no form owns it.
    m.clear_attribute(f.id("h"), QualName::plain("form"));
  }
  EXPECT_EQ(entries_text(form::construct_entry_list(f.doc(), f.id("a"), f.id("a"))), "");
}

// Names match in any letter case. An unknown name gives no value here, and a submission with one
// goes out as GET, as the method=bogus case above shows.
TEST(FormTest, MethodNames) {
  EXPECT_EQ(form::form_method_from_str("GeT"), form::FormMethod::Get);
  EXPECT_EQ(form::form_method_from_str("POST"), form::FormMethod::Post);
  EXPECT_EQ(form::form_method_from_str("dialog"), form::FormMethod::Dialog);
  EXPECT_FALSE(form::form_method_from_str("put"));
}

}  // namespace

namespace {

TEST(FormTest, ResetRestoresDefaultsAndKeepsTheCaretAtTheEnd) {
  auto f = form_doc(R"(<form id=f><input id=t value="default"><input id=c type=checkbox checked>
      <input id=r type=range min=0 max=10 value=4><input id=up type=file name=up></form>)");
  const auto element = [&](std::string_view name) -> node::ElementData& {
    return *f.doc().node(f.id(name)).data.downcast_element();
  };
  // This reference is used again after the reset, so it relies on the reset changing the text
  // input in place rather than replacing it.
  auto& text = *element("t").special_as<node::special::TextInput>()->data;
  {
    const std::scoped_lock lock(f.doc().font_ctx->mutex);
    auto driver = text.editor.driver(f.doc().font_ctx->context, f.doc().layout_ctx);
    driver.select_all();
    driver.insert_or_replace_selection("typed by the user");
    // Leaves an input method composition open, so the reset has to end it as well as replace the
    // text.
    driver.set_compose("ime", std::nullopt);
  }
  element("c").special_as<node::special::CheckboxInput>()->checked = false;
  element("r").special_as<node::special::RangeInput>()->value = 9;
  element("up").special_data = node::special::FileInput{{"/tmp/a"}};
  f.doc().reset_form(f.id("f"));
  EXPECT_EQ(text.editor.text(), "default");
  EXPECT_FALSE(text.editor.is_composing());
  // "default" is seven bytes long, so offset 7 is its end.
  EXPECT_EQ(text.editor.selection().focus.index.value, 7u);
  EXPECT_TRUE(text.editor.selection().is_collapsed());
  EXPECT_TRUE(element("c").special_as<node::special::CheckboxInput>()->checked);
  EXPECT_EQ(element("r").special_as<node::special::RangeInput>()->value, 4.0);
  EXPECT_TRUE(element("up").special_as<node::special::FileInput>()->paths.empty());
}

}  // namespace
