#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sarvo/task.h"

namespace kestrin_browser::http {

using Bytes = std::vector<std::uint8_t>;

// A failure of the client, as its own message text.
struct HttpError {
  std::string message;
};

namespace detail {
struct Transfer;
struct ClientShared;
}  // namespace detail

// The response of a GET: its final status and head, and the body as a stream of chunks. Reading
// the body waits on the transfer; dropping the response stops the transfer.
class Response {
 public:
  Response(Response&&) noexcept;
  Response& operator=(Response&&) noexcept;
  ~Response();

  [[nodiscard]] long status() const;
  // The declared Content-Length, when the response has one.
  [[nodiscard]] std::optional<std::uint64_t> content_length() const;
  // For a status of 400 or above: the client's message naming the status, for example
  // "HTTP status 404 Not Found for https://example.test/a.wasm".
  [[nodiscard]] std::optional<HttpError> status_error() const;

  // The next piece of the body (never empty): whatever has arrived since the last call, up to the
  // client's buffer size. Nothing at the end of the body; an error when the transfer failed.
  sarvo::Task<std::expected<std::optional<Bytes>, HttpError>> next_chunk();

 private:
  friend class HttpClient;
  explicit Response(std::shared_ptr<detail::Transfer> transfer);
  std::shared_ptr<detail::Transfer> transfer_;
};

// The asynchronous HTTPS client on libcurl. One plain GET per request: no headers of its own, no
// time-out, no retry, redirects not followed (libcurl's default), TLS peer and host verified. The
// trusted certificates are the system store, or those named by SSL_CERT_FILE and SSL_CERT_DIR
// (OpenSSL's convention) when set. Only https URLs are accepted. Transfers run on the sarvo
// runtime's blocking pool, so no runtime worker ever blocks on the network; the client reuses its
// connections and TLS sessions between requests. Share one client through a shared_ptr.
class HttpClient {
 public:
  HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  ~HttpClient();

  // Sends the request and waits for the final response head. Must run inside a sarvo task.
  sarvo::Task<std::expected<Response, HttpError>> get(std::string url);

 private:
  std::shared_ptr<detail::ClientShared> shared_;
};

}  // namespace kestrin_browser::http
