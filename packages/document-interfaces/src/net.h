#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brastel_traits/url/url.h"
#include "kestrin_common/bytes.h"

namespace brastel_traits::net {

// An immutable byte buffer shared between threads (response bodies, file contents).
using kestrin_common::Bytes;
using SharedBytes = std::shared_ptr<const Bytes>;

[[nodiscard]] SharedBytes make_shared_bytes(std::string_view bytes);

enum class HttpMethod : std::uint8_t { Get, Head, Post, Put, Delete, Connect, Options, Trace, Patch };
[[nodiscard]] std::string_view http_method_name(HttpMethod method) noexcept;

// Header fields in the order they were added.
using HeaderMap = std::vector<std::pair<std::string, std::string>>;

// One value of a form's entry list.
class EntryValue {
 public:
  struct Text { std::string text; };
  struct File { std::string path; };  // the path's raw bytes
  struct EmptyFile {};

  EntryValue(std::string_view text) : value_(Text{std::string(text)}) {}  // NOLINT: made from a text slice
  EntryValue(Text text) : value_(std::move(text)) {}
  EntryValue(File file) : value_(std::move(file)) {}
  EntryValue(EmptyFile empty) : value_(empty) {}

  // Text gives its text; a file its path when that is valid UTF-8, otherwise the empty text; an
  // empty file the empty text.
  [[nodiscard]] std::string_view as_text() const noexcept;
  [[nodiscard]] const std::variant<Text, File, EmptyFile>& value() const noexcept { return value_; }

 private:
  std::variant<Text, File, EmptyFile> value_;
};

struct Entry {
  std::string name;
  EntryValue value;
};

// A form's entry list, in tree order.
struct FormData {
  std::vector<Entry> entries;
};

struct Body {
  struct Bytes { SharedBytes bytes; };
  struct Form { FormData form; };
  struct Empty {};
  std::variant<Empty, Bytes, Form> value;
};

struct Request {
  url::Url url;
  HttpMethod method = HttpMethod::Get;
  std::string content_type;
  HeaderMap headers;
  Body body;

  // A GET request for `url` with no content type, headers or body.
  [[nodiscard]] static Request get(url::Url url);
};

// An image a provider already decoded from the body it answers with: `width` x `height` pixels,
// rows top to bottom, 4 bytes per pixel (red, green, blue, straight alpha).
struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SharedBytes rgba;
};

// Completes one request. The provider calls `bytes` or `bytes_with_image` at most once, on any
// thread, then drops the handler; it may also drop the handler without calling it.
class NetHandler {
 public:
  virtual ~NetHandler() = default;
  // `resolved_url` is the text of the URL that was loaded (the requested URL's text).
  virtual void bytes(std::string resolved_url, SharedBytes body) = 0;
  // The same answer, with the image `body` decodes to, which a provider may have at hand so that an
  // image handler need not decode again. Handlers with no use for it keep this default.
  virtual void bytes_with_image(std::string resolved_url, SharedBytes body, DecodedImage image) {
    (void)image;
    bytes(std::move(resolved_url), std::move(body));
  }
};

// Loads resources for documents; shared and usable from any thread.
class NetProvider {
 public:
  virtual ~NetProvider() = default;
  virtual void fetch(std::size_t document_id, Request request, std::unique_ptr<NetHandler> handler) = 0;
};

// Loads nothing: every handler is released unanswered.
class DummyNetProvider final : public NetProvider {
 public:
  void fetch(std::size_t document_id, Request request, std::unique_ptr<NetHandler> handler) override;
};

}  // namespace brastel_traits::net
