/*
 * Runs an HTTP request on a detached thread and lets the caller poll for its outcome.
 * RequestBuilder::send moves the request into an Exchange, and the thread passes it to perform,
 * which validates it, sets up libcurl and runs the transfer. The outcome, success or error, goes
 * into a Channel shared by the thread and the Request, where try_recv picks it up once.
 */
#include "plovek_net/http_request.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "kestrin_common/ascii.h"
#include "kestrin_common/utf8.h"

namespace plovek_net::http_request {

namespace detail {

// Unbounded single-consumer queue that carries exactly one result.
struct Channel {
  // Guards result, which the worker thread writes and the polling thread takes. There is one slot,
  // so a second deliver would replace a result not yet taken.
  std::mutex mutex;
  std::optional<Result> result;

  void deliver(Result value) {
    const std::lock_guard lock(mutex);
    result = std::move(value);
  }
};

}  // namespace detail

namespace {

// A guest can ask for any URL; a body larger than this is refused rather than held in memory.
constexpr std::size_t max_body_bytes = 64u * 1024 * 1024;
// Limits only the time to connect, not the transfer that follows.
constexpr long connect_timeout_seconds = 30;
constexpr long max_redirects = 10;

// Owns everything the transfer needs, so the worker thread never refers back to the builder.
struct Exchange {
  Method method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
};

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Several workers may get here at the same time, and libcurl's global setup is not guaranteed to
// be thread-safe in every build.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Only http and https are fetched: a guest must not reach files or other protocols.
bool has_web_scheme(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return false;
  const auto scheme = url.substr(0, colon);
  return kestrin_common::equals_ignore_ascii_case(scheme, "http") || kestrin_common::equals_ignore_ascii_case(scheme, "https");
}

// A line break (or NUL) in a header would let the caller inject further headers or a second
// request; a colon in a name would change which header is sent.
bool is_safe_header(std::string_view name, std::string_view value) {
  // The explicit length 3 keeps the NUL in the search set; built from the literal alone, the view
  // would end before it.
  const auto breaks = [](std::string_view text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; };
  return !name.empty() && name.find(':') == std::string_view::npos && !breaks(name) && !breaks(value);
}

struct BodySink {
  std::string text;
  bool too_large = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<BodySink*>(user);
  const std::size_t bytes = size * count;
  // A body of exactly 67108864 bytes still fits; the chunk that would go past that is dropped
  // whole.
  if (sink.text.size() + bytes > max_body_bytes) {
    sink.too_large = true;
    return 0;  // makes the transfer fail with a write error
  }
  sink.text.append(data, bytes);
  return bytes;
}

const char* method_name(Method method) {
  switch (method) {
    case Method::Post: return "POST";
    case Method::Put: return "PUT";
    case Method::Get: return "GET";
    case Method::Delete: return "DELETE";
  }
  return "GET";
}

void set_method_and_body(CURL* curl, const Exchange& exchange) {
  if (exchange.body) {
    // The size has to be set before COPYPOSTFIELDS, which copies that many bytes. Without it
    // libcurl would measure the body with strlen and cut it at the first NUL.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(exchange.body->size()));
    curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, exchange.body->c_str());
    // Setting post fields turns the transfer into a POST, so other methods replace just the method
    // word and keep the body.
    if (exchange.method != Method::Post) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_name(exchange.method));
    return;
  }
  switch (exchange.method) {
    case Method::Get: curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L); break;
    case Method::Post:
      curl_easy_setopt(curl, CURLOPT_POST, 1L);
      // A POST without data would otherwise make libcurl ask its read callback for a body, which
      // reads standard input by default.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, 0L);
      break;
    case Method::Put:
    case Method::Delete: curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method_name(exchange.method)); break;
  }
}

// The certificate authorities of SSL_CERT_FILE and SSL_CERT_DIR replace the system's when set.
void set_trust_store(CURL* curl) {
  if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file) curl_easy_setopt(curl, CURLOPT_CAINFO, file);
  if (const char* dir = std::getenv("SSL_CERT_DIR"); dir && *dir) curl_easy_setopt(curl, CURLOPT_CAPATH, dir);
}

// Runs on the worker thread and returns every failure as a value. The URL and headers are checked
// before any libcurl call.
Result perform(const Exchange& exchange) {
  if (exchange.url.empty()) return std::unexpected(HttpError::client_error("empty URL"));
  if (!has_web_scheme(exchange.url)) {
    return std::unexpected(HttpError::client_error("unsupported URL (only http and https are fetched)"));
  }
  for (const auto& [name, value] : exchange.headers) {
    if (!is_safe_header(name, value)) {
      return std::unexpected(HttpError::client_error("refused header with an empty name, a colon or a line break"));
    }
  }

  init_curl_once();
  const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(HttpError::client_error("could not create a transfer handle"));

  curl_slist* headers = nullptr;
  for (const auto& [name, value] : exchange.headers) {
    // "Name;" is how the client sends a header with an empty value.
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    // A failed append returns null and leaves the old list intact, so the old head is kept until
    // success is known and can still be freed.
    curl_slist* extended = curl_slist_append(headers, line.c_str());
    if (!extended) {
      curl_slist_free_all(headers);
      return std::unexpected(HttpError::client_error("out of memory"));
    }
    headers = extended;
  }
  // libcurl does not copy the list, so it has to live until the transfer is over.
  const std::unique_ptr<curl_slist, SlistDeleter> header_list(headers);

  char error_text[CURL_ERROR_SIZE] = {};
  BodySink sink;
  CURL* handle = curl.get();
  curl_easy_setopt(handle, CURLOPT_URL, exchange.url.c_str());
  // Keeps libcurl from using signals for timeouts, which is unsafe with several threads.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  // has_web_scheme sees only the first URL; this holds redirect targets, which the server picks,
  // to the same two schemes.
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, max_redirects);
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, connect_timeout_seconds);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  if (header_list) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, header_list.get());
  set_trust_store(handle);
  set_method_and_body(handle, exchange);

  const CURLcode code = curl_easy_perform(handle);
  // Checked before the code, because going over the limit also ends the transfer with a general
  // write error that would hide the cause.
  if (sink.too_large) {
    return std::unexpected(HttpError::client_error("response body exceeds " + std::to_string(max_body_bytes) + " bytes"));
  }
  if (code != CURLE_OK) {
    // The buffer starts out empty, so an empty text means libcurl wrote no detail and the general
    // text for the code is used.
    return std::unexpected(HttpError::client_error(*error_text ? error_text : curl_easy_strerror(code)));
  }
  // A status such as 404 is not an error here; it reaches the caller as a normal Response.
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  // The body is handed on as text, so binary data such as an image ends as an IOError even when
  // the transfer worked.
  if (!kestrin_common::is_valid_utf8(sink.text)) return std::unexpected(HttpError::io_error());
  return Response{status, std::move(sink.text)};
}

}  // namespace

std::string HttpError::display() const {
  if (kind_ == Kind::IOError) return "IOError";
  return "Dravel error: " + description_;
}

// Does not wait for the transfer, as the lock is held only while a result is moved. An empty
// return means either not finished yet or already taken.
std::optional<Result> Request::try_recv() {
  const std::lock_guard lock(channel_->mutex);
  std::optional<Result> taken;
  // Swapping empties the slot; moving out of the optional would leave it holding a moved-from
  // result that the next poll would return again.
  taken.swap(channel_->result);
  return taken;
}

// Moves the URL, headers and body out of the builder, so it has to be filled again before another
// send. Dropping the returned Request does not stop the transfer, since the thread holds its own
// share of the channel.
Request RequestBuilder::send() {
  auto channel = std::make_shared<detail::Channel>();
  Exchange exchange{method_, std::move(url_), std::move(headers_), std::move(body_)};
  try {
    std::thread([channel, exchange = std::move(exchange)] { channel->deliver(perform(exchange)); }).detach();
  } catch (const std::system_error&) {
    // The lambda copied the channel pointer, so it is still usable here, and the caller learns of
    // the failure through try_recv like any other.
    channel->deliver(std::unexpected(HttpError::client_error("failed to spawn thread")));
  }
  return Request(std::move(channel));
}

}  // namespace plovek_net::http_request
