#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>


// Guest HTTP requests: a guest describes a request with object-table values, starts it without
// blocking and polls for its reply, a small JSON text with "ok", "status" and "body".
namespace pontrel::kessmir_backend {

using HeaderMap = std::unordered_map<std::string, std::string>;

// Shared between a guest's Shared state and its running request threads.
struct HttpState {
  std::mutex mutex;
  std::uint32_t next_request_id = 0;
  // An entry without text is a pending request.
  std::unordered_map<std::int32_t, std::optional<std::string>> results;
};

// The text as a JSON string: quote and backslash escaped, tab, line feed and carriage return as
// \t \n \r, other characters below U+0020 and U+007F to U+009F as \u00xx, everything else as is.
[[nodiscard]] std::string json_string(std::string_view text);

// Performs one request to completion on the calling thread and returns the reply text.
[[nodiscard]] std::string perform_http_request(std::int32_t method, std::string url, std::string body,
                                               const HeaderMap& headers);

}  // namespace pontrel::kessmir_backend
