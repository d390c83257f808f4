/*
 * Checks the small value types and defaults that the network, navigation and shell interfaces hand
 * to their users. The cases are independent and work in memory: no request is sent and no file is
 * opened. Several expectations fix what a caller sees when there is nothing to give, such as empty
 * text or an absent clipboard.
 */
#include <gtest/gtest.h>

#include "brastel_traits/navigation.h"
#include "brastel_traits/net.h"
#include "brastel_traits/shell.h"

namespace {

using namespace brastel_traits;

TEST(EntryValue, ReadsAsText) {
  EXPECT_EQ(net::EntryValue("abc").as_text(), "abc");
  EXPECT_EQ(net::EntryValue(net::EntryValue::File{"/tmp/a.txt"}).as_text(), "/tmp/a.txt");
  // The byte 0xFF never occurs in UTF-8, so this path has no text form and reads as empty instead
  // of being passed on raw.
  EXPECT_EQ(net::EntryValue(net::EntryValue::File{"/tmp/\xFF.txt"}).as_text(), "");
  EXPECT_EQ(net::EntryValue(net::EntryValue::EmptyFile{}).as_text(), "");
}

TEST(Request, GetHasNoBodyOrHeaders) {
  const auto request = net::Request::get(url::Url::parse("https://h/x.png").value());
  EXPECT_EQ(request.method, net::HttpMethod::Get);
  EXPECT_TRUE(request.content_type.empty());
  EXPECT_TRUE(request.headers.empty());
  EXPECT_TRUE(std::holds_alternative<net::Body::Empty>(request.body.value));
}

TEST(NavigationOptions, BuilderReplacesMethodAndBody) {
  // The setters are chained on a temporary and the final result is stored; the 3 comes back as
  // source_document.
  auto options = navigation::NavigationOptions(url::Url::parse("https://h/submit").value(),
                                               "application/x-www-form-urlencoded", 3)
                     .set_method(net::HttpMethod::Post)
                     .set_document_resource(net::Body{net::Body::Bytes{net::make_shared_bytes("a=1")}});
  EXPECT_EQ(options.method, net::HttpMethod::Post);
  EXPECT_EQ(options.source_document, 3u);
  ASSERT_TRUE(std::holds_alternative<net::Body::Bytes>(options.document_resource.value));
}

TEST(ShellProvider, DefaultsDoNothingAndReportNoClipboard) {
  shell::DummyShellProvider shell;
  EXPECT_FALSE(shell.get_clipboard_text().has_value());
  EXPECT_FALSE(shell.set_clipboard_text("x").has_value());
  EXPECT_TRUE(shell.open_file_dialog(NodeId{1}, true, std::nullopt).empty());
  EXPECT_FALSE(shell.poll_file_dialog().has_value());
}

TEST(CursorKind, KeywordsFollowTheCssOrder) {
  EXPECT_EQ(shell::cursor_kind_keyword(shell::CursorKind::Default), "default");
  EXPECT_EQ(shell::cursor_kind_keyword(shell::CursorKind::NwseResize), "nwse-resize");
  // Fixes the numeric position, so an enumerator inserted or removed before AllResize fails here.
  EXPECT_EQ(static_cast<int>(shell::CursorKind::AllResize), 35);
  EXPECT_EQ(shell::cursor_kind_from_keyword("zoom-out"), shell::CursorKind::ZoomOut);
  EXPECT_FALSE(shell::cursor_kind_from_keyword("none").has_value());
}

}  // namespace
