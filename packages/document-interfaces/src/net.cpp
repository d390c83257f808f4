/*
 * Implements the small helpers of the network types: copying bytes into shared buffers, naming
 * HTTP methods, reading form values as text, and a provider that answers nothing.
 */
#include "brastel_traits/net.h"

#include "kestrin_common/utf8.h"

namespace brastel_traits::net {

// Copies the bytes, so the result does not depend on the caller's view staying alive; empty input
// gives a non-null pointer to an empty buffer.
SharedBytes make_shared_bytes(std::string_view bytes) {
  return std::make_shared<const Bytes>(bytes.begin(), bytes.end());
}

std::string_view http_method_name(HttpMethod method) noexcept {
  switch (method) {
    case HttpMethod::Get: return "GET";
    case HttpMethod::Head: return "HEAD";
    case HttpMethod::Post: return "POST";
    case HttpMethod::Put: return "PUT";
    case HttpMethod::Delete: return "DELETE";
    case HttpMethod::Connect: return "CONNECT";
    case HttpMethod::Options: return "OPTIONS";
    case HttpMethod::Trace: return "TRACE";
    case HttpMethod::Patch: return "PATCH";
  }
  // Reached only by a value that is no enumerator; with no default case, compilers can warn when a
  // new method lacks a name.
  return "GET";
}

// The view points into this value's own string, so it must not outlive the value.
std::string_view EntryValue::as_text() const noexcept {
  if (const auto* text = std::get_if<Text>(&value_)) return text->text;
  if (const auto* file = std::get_if<File>(&value_)) {
    if (kestrin_common::is_valid_utf8(file->path)) return file->path;
  }
  return {};
}

Request Request::get(url::Url url) { return Request{std::move(url), HttpMethod::Get, {}, {}, Body{}}; }

// The handler is taken by value, so it is destroyed without its bytes method being called.
void DummyNetProvider::fetch(std::size_t, Request, std::unique_ptr<NetHandler>) {}

}  // namespace brastel_traits::net
