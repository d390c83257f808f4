#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A blocking HTTP exchange turned into a request the caller can poll: the builder collects method,
// URL, headers and body; `send` starts a worker thread that performs the whole exchange and delivers
// exactly one result; the caller takes it with `try_recv` whenever it likes.
namespace plovek_net::http_request {

// Codes 0 to 3 in this order.
enum class Method { Post, Put, Get, Delete };

// A response that was read completely: the final status code and the body as UTF-8 text.
struct Response {
  long status = 0;
  std::string body;
};

class HttpError {
 public:
  enum class Kind {
    IOError,      // a response arrived but its body cannot be read as text
    ClientError,  // the client reported a failure
  };

  [[nodiscard]] static HttpError io_error() { return HttpError(Kind::IOError, {}); }
  [[nodiscard]] static HttpError client_error(std::string description) {
    return HttpError(Kind::ClientError, std::move(description));
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  // The client's own description of a ClientError (empty for IOError).
  [[nodiscard]] const std::string& description() const { return description_; }
  // "IOError", or "Dravel error: " followed by the client's description.
  [[nodiscard]] std::string display() const;

 private:
  HttpError(Kind kind, std::string description) : kind_(kind), description_(std::move(description)) {}
  Kind kind_;
  std::string description_;
};

using Result = std::expected<Response, HttpError>;

namespace detail {
struct Channel;
}

// The receiving end of one sent request.
class Request {
 public:
  explicit Request(std::shared_ptr<detail::Channel> channel) : channel_(std::move(channel)) {}

  // The result once the worker has delivered it; it is handed out once, later calls find nothing.
  // Never blocks.
  [[nodiscard]] std::optional<Result> try_recv();

 private:
  std::shared_ptr<detail::Channel> channel_;
};

class RequestBuilder {
 public:
  // GET, no headers, no body. The URL is copied unchanged; the worker checks it.
  explicit RequestBuilder(std::string url) : url_(std::move(url)) {}

  RequestBuilder& method(Method method) {
    method_ = method;
    return *this;
  }
  // Appends a header; a repeated name gives a further entry.
  RequestBuilder& header(std::string name, std::string value) {
    headers_.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  RequestBuilder& body(std::string text) {
    body_ = std::move(text);
    return *this;
  }

  // Consumes the builder: starts the worker thread and returns at once. When no thread can be started, the request is
  // answered at once with a ClientError instead.
  [[nodiscard]] Request send();

 private:
  std::string url_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::optional<std::string> body_;
  Method method_ = Method::Get;
};

}  // namespace plovek_net::http_request
