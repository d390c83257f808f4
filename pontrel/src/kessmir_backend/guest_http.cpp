/*
 * Lets a guest make HTTP requests without waiting: one import starts a detached thread and returns
 * a request id, the other asks whether the reply for that id has arrived. The two sides meet in
 * the results map of HttpState, under its mutex, where an empty value means the request is still
 * running. The thread turns a response or a transport failure into one JSON text, which the guest
 * can collect once.
 */
#include "pontrel/kessmir_backend/guest_http.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "kestrin_common/utf8.h"
#include "plovek_net/http_request.h"
#include "pontrel/kessmir_backend/import_tables.h"
#include "pontrel/kessmir_backend/object_table.h"
#include "pontrel/kessmir_backend/shared.h"

namespace pontrel::kessmir_backend {

namespace {

namespace http = plovek_net::http_request;
using namespace std::chrono_literals;

constexpr auto poll_interval = 5ms;
// Stands for a pending request as well as for an id that is unknown or already collected; the
// guest cannot tell these apart.
constexpr std::int32_t no_reply = -1;

http::Method method_from_code(std::int32_t code) {
  switch (code) {
    case 0: return http::Method::Post;
    case 1: return http::Method::Put;
    case 3: return http::Method::Delete;
    // Code 2 and any unlisted code end up as GET.
    default: return http::Method::Get;
  }
}

std::string reply(bool ok, long status, std::string_view body) {
  return std::string("{\"ok\":") + (ok ? "true" : "false") + ",\"status\":" + std::to_string(status) +
         ",\"body\":" + json_string(body) + "}";
}

// Status 0 marks a request that got no HTTP answer; the body then carries the error text.
std::string failure_reply(std::string_view text) { return reply(false, 0, text); }

void store_reply(HttpState& state, std::int32_t id, std::string text) {
  const std::lock_guard lock(state.mutex);
  state.results[id] = std::move(text);
}

std::int32_t http_make_request(Shared& shared, std::int32_t method, std::int32_t url_id, std::int32_t body_id,
                               std::int32_t headers_id) {
  std::string url = js_string(shared.inner, url_id).value_or("");
  std::string body = js_string(shared.inner, body_id).value_or("");
  HeaderMap headers;
  if (const auto found = shared.inner.objects.find(headers_id); found != shared.inner.objects.end()) {
    if (const auto* object = std::get_if<JsObject>(&found->second)) headers = object->fields;
  }

  HttpState& state = *shared.http;
  std::int32_t id = 0;
  {
    const std::lock_guard lock(state.mutex);
    id = static_cast<std::int32_t>(state.next_request_id++);
    // The pending entry must exist before the thread starts; inserted later, it could overwrite
    // the reply of a fast request.
    state.results.insert_or_assign(id, std::nullopt);
  }
  try {
    // The thread owns its strings, headers and handle to the HTTP state, so it never touches the
    // guest's object table.
    std::thread([state = shared.http, id, method, url = std::move(url), body = std::move(body),
                 headers = std::move(headers)]() mutable {
      store_reply(*state, id, perform_http_request(method, std::move(url), std::move(body), headers));
    }).detach();
  } catch (const std::system_error&) {
    // Without a thread nothing would ever answer the request.
    store_reply(state, id, failure_reply("failed to spawn thread"));
  }
  return id;
}

std::int32_t http_try_recv(Shared& shared, std::int32_t request_id) {
  std::string text;
  {
    HttpState& state = *shared.http;
    const std::lock_guard lock(state.mutex);
    const auto found = state.results.find(request_id);
    if (found == state.results.end() || !found->second) return no_reply;
    text = std::move(*found->second);
    // Erasing makes delivery one-time and keeps collected replies from piling up.
    state.results.erase(found);
  }
  // Runs after the lock is released, so a worker storing its reply does not wait for the copy.
  return insert_object(shared.inner, JsBuffer{std::vector<std::uint8_t>(text.begin(), text.end())});
}

constexpr HostImport http_import_table[] = {
    host_import<&http_make_request>("http_make_request"),
    host_import<&http_try_recv>("http_try_recv"),
};

}  // namespace

std::string json_string(std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  std::size_t i = 0;
  while (i < text.size()) {
    const auto decoded = kestrin_common::decode_utf8_scalar(text.substr(i));
    const char32_t c = decoded.scalar;
    if (c == U'"') {
      out += "\\\"";
    } else if (c == U'\\') {
      out += "\\\\";
    } else if (c == U'\t') {
      out += "\\t";
    } else if (c == U'\n') {
      out += "\\n";
    } else if (c == U'\r') {
      // These characters are all below 0x100, so two hex digits after the zeros suffice: 0x1b
      // becomes 001b and 0x85 becomes 0085.
      out += "\\r";
    } else if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
      out += "\\u00";
      out += hex[(c >> 4) & 15];
      out += hex[c & 15];
    } else {
      kestrin_common::append_utf8(out, c);
    }
    // Advances by whole characters; the loop ends only because each decoded length is at least 1.
    i += decoded.length;
  }
  out += '"';
  return out;
}

// Blocks its thread until the request finishes, so it belongs on a worker and not in a guest call.
std::string perform_http_request(std::int32_t method, std::string url, std::string body, const HeaderMap& headers) {
  http::RequestBuilder builder(std::move(url));
  builder.method(method_from_code(method));
  for (const auto& [name, value] : headers) builder.header(name, value);
  if (!body.empty()) builder.body(std::move(body));
  http::Request request = builder.send();
  for (;;) {
    if (auto result = request.try_recv()) {
      if (!*result) return failure_reply(result->error().display());
      // "ok" follows the status: a 4xx or 5xx answer is a failure the guest can see.
      const long status = (*result)->status;
      // Redirect statuses count as ok: 304 gives true and 404 gives false, and the body is passed
      // on in both cases.
      return reply(status >= 200 && status < 400, status, (*result)->body);
    }
    std::this_thread::sleep_for(poll_interval);
  }
}

std::span<const HostImport> http_imports() { return http_import_table; }

}  // namespace pontrel::kessmir_backend
