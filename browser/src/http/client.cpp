#include "kestrin_browser/http/client.h"

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "kestrin_common/fatal.h"
#include "sarvo/runtime.h"
#include "sarvo/waker.h"

namespace kestrin_browser::http {
namespace detail {

namespace {

// How much of the body may wait for the reader; the transfer pauses beyond it, so a slow reader
// never makes the client hold a whole artifact in memory.
constexpr std::size_t max_buffered_bytes = 1 << 20;
constexpr long receive_buffer_bytes = 512 * 1024;
// The longest wait on a transfer's sockets between two steps; libcurl's own timers shorten it.
constexpr int poll_timeout_ms = 1000;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) kestrin_common::fatal("libcurl could not be initialised");
  });
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trim_line(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return text;
}

}  // namespace

// Connections, TLS sessions and name lookups shared by every transfer of one client.
struct ClientShared {
  ClientShared() : share(curl_share_init()) {
    if (share == nullptr) kestrin_common::fatal("libcurl could not create a share handle");
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &ClientShared::lock);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &ClientShared::unlock);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
  ClientShared(const ClientShared&) = delete;
  ~ClientShared() { curl_share_cleanup(share); }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<ClientShared*>(user)->mutexes[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<ClientShared*>(user)->mutexes[static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
  }

  CURLSH* share;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes;
};

// One GET, shared by the transfer thread (the producer) and the response (the consumer).
struct Transfer {
  explicit Transfer(std::string u) : url(std::move(u)) {}

  const std::string url;
  std::mutex mutex;
  std::condition_variable space;
  std::atomic<bool> cancelled{false};

  // Filled by the header callback for the head being received.
  long pending_status = 0;
  std::string pending_reason;
  std::optional<std::uint64_t> pending_length;
  bool pending_chunked = false;

  bool head_ready = false;
  long status = 0;
  std::string reason;
  std::optional<std::uint64_t> length;

  Bytes buffer;
  bool done = false;
  std::optional<std::string> error;
  sarvo::Waker waiter;
  // The transfer's multi handle while it runs: a cancel wakes its wait on the sockets at once,
  // where libcurl would look at the progress callback only about once a second on a silent
  // connection (and a program that quits waits for its transfers to end).
  CURLM* running = nullptr;

  void cancel() {
    cancelled.store(true, std::memory_order_release);
    std::lock_guard lock(mutex);
    space.notify_all();
    if (running != nullptr) curl_multi_wakeup(running);
  }

  // Callers hold the mutex; the waker is returned so it is called after the mutex is released.
  [[nodiscard]] sarvo::Waker take_waiter() { return std::move(waiter); }

  void publish_head() {
    head_ready = true;
    status = pending_status;
    reason = pending_reason;
    length = pending_chunked ? std::nullopt : pending_length;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    const std::string_view line = trim_line({data, bytes});
    sarvo::Waker waker;
    {
      std::lock_guard lock(t->mutex);
      if (line.starts_with("HTTP/")) {
        // A new head starts (an interim 1xx response may come before the final one).
        t->pending_status = 0;
        t->pending_reason.clear();
        t->pending_length.reset();
        t->pending_chunked = false;
        const auto first_space = line.find(' ');
        if (first_space != std::string_view::npos) {
          auto rest = line.substr(first_space + 1);
          long code = 0;
          std::from_chars(rest.data(), rest.data() + rest.size(), code);
          t->pending_status = code;
          const auto second_space = rest.find(' ');
          if (second_space != std::string_view::npos) t->pending_reason = std::string(trim_line(rest.substr(second_space + 1)));
        }
      } else if (line.empty()) {
        if (t->pending_status >= 200 && !t->head_ready) {
          t->publish_head();
          waker = t->take_waiter();
        }
      } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
        const auto name = trim_line(line.substr(0, colon));
        const auto value = trim_line(line.substr(colon + 1));
        if (ascii_iequals(name, "content-length")) {
          std::uint64_t length = 0;
          const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
          if (ec == std::errc() && end == value.data() + value.size()) t->pending_length = length;
        } else if (ascii_iequals(name, "transfer-encoding")) {
          t->pending_chunked = true;
        }
      }
    }
    waker.wake();
    return bytes;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    sarvo::Waker waker;
    {
      std::unique_lock lock(t->mutex);
      if (!t->head_ready) t->publish_head();
      t->space.wait(lock, [&] { return t->cancelled.load(std::memory_order_acquire) || t->buffer.size() < max_buffered_bytes; });
      if (t->cancelled.load(std::memory_order_acquire)) return 0;
      t->buffer.insert(t->buffer.end(), data, data + bytes);
      waker = t->take_waiter();
    }
    waker.wake();
    return bytes;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->cancelled.load(std::memory_order_acquire) ? 1 : 0;
  }

  // The whole exchange, on a blocking-pool thread.
  void perform(CURLSH* share) {
    char error_text[CURL_ERROR_SIZE] = {};
    CURLcode code = CURLE_FAILED_INIT;
    if (CURL* easy = curl_easy_init()) {
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_SHARE, share);
      curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
      curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, receive_buffer_bytes);
      curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
      curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
      curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
      curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
      curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
      curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
      // OpenSSL's convention for private certificate authorities; otherwise the system store.
      if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle != nullptr && *bundle != '\0') {
        curl_easy_setopt(easy, CURLOPT_CAINFO, bundle);
      }
      if (const char* folder = std::getenv("SSL_CERT_DIR"); folder != nullptr && *folder != '\0') {
        curl_easy_setopt(easy, CURLOPT_CAPATH, folder);
      }
      code = run_until_done(easy);
      curl_easy_cleanup(easy);
    }
    finish(code, error_text);
  }

  // Runs the exchange on a multi handle of its own, waiting on its sockets between steps, until it
  // ends or is cancelled.
  CURLcode run_until_done(CURL* easy) {
    CURLM* multi = curl_multi_init();
    if (multi == nullptr) return CURLE_OUT_OF_MEMORY;
    CURLcode code = CURLE_OK;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK) {
      curl_multi_cleanup(multi);
      return CURLE_FAILED_INIT;
    }
    {
      std::lock_guard lock(mutex);
      running = multi;
    }
    for (;;) {
      int active = 0;
      if (curl_multi_perform(multi, &active) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
        break;
      }
      if (active == 0) {
        int queued = 0;
        while (const CURLMsg* message = curl_multi_info_read(multi, &queued)) {
          if (message->msg == CURLMSG_DONE && message->easy_handle == easy) code = message->data.result;
        }
        break;
      }
      if (cancelled.load(std::memory_order_acquire)) {
        code = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      if (curl_multi_poll(multi, nullptr, 0, poll_timeout_ms, nullptr) != CURLM_OK) {
        code = CURLE_FAILED_INIT;
        break;
      }
    }
    {
      std::lock_guard lock(mutex);
      running = nullptr;
    }
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return code;
  }

  void finish(CURLcode code, const char* error_text) {
    sarvo::Waker waker;
    {
      std::lock_guard lock(mutex);
      done = true;
      if (code != CURLE_OK) {
        std::string message = head_ready ? "error reading the response body from " : "error sending the request for ";
        message += url;
        message += ": ";
        message += curl_easy_strerror(code);
        if (*error_text != '\0') {
          message += " (";
          message += std::string(trim_line(error_text));
          message += ")";
        }
        error = std::move(message);
      } else if (!head_ready) {
        publish_head();
      }
      waker = take_waiter();
    }
    waker.wake();
  }
};

namespace {

// A wait on the transfer until `Ready` holds (checked under the transfer's mutex); `Take` gives the
// result. The transfer has one consumer, so one waiter slot serves every kind of wait.
template <bool (*Ready)(const Transfer&), class Take>
class TransferWait {
 public:
  explicit TransferWait(Transfer* t) : t_(t) {}
  bool ready() {
    std::lock_guard lock(t_->mutex);
    return Ready(*t_);
  }
  bool park(sarvo::Waker waker) {
    std::lock_guard lock(t_->mutex);
    if (Ready(*t_)) return false;
    t_->waiter = std::move(waker);
    return true;
  }
  void cancel() noexcept {
    sarvo::Waker dropped;
    std::lock_guard lock(t_->mutex);
    dropped = std::move(t_->waiter);
  }
  auto take() {
    std::lock_guard lock(t_->mutex);
    return Take{}(*t_);
  }

 private:
  Transfer* t_;
};

bool head_known(const Transfer& t) { return t.head_ready || t.done; }
bool body_available(const Transfer& t) { return !t.buffer.empty() || t.done; }

struct TakeNothing {
  void operator()(Transfer&) const noexcept {}
};

// Everything buffered so far, the transfer's error, or nothing at the end of the body.
struct TakeChunk {
  std::expected<std::optional<Bytes>, HttpError> operator()(Transfer& t) const {
    if (!t.buffer.empty()) {
      Bytes chunk = std::exchange(t.buffer, {});
      t.space.notify_all();
      return chunk;
    }
    if (t.error) return std::unexpected(HttpError{*t.error});
    return std::optional<Bytes>();
  }
};

using HeadWait = TransferWait<head_known, TakeNothing>;
using ChunkWait = TransferWait<body_available, TakeChunk>;

}  // namespace
}  // namespace detail

Response::Response(std::shared_ptr<detail::Transfer> transfer) : transfer_(std::move(transfer)) {}
Response::Response(Response&&) noexcept = default;

Response& Response::operator=(Response&& other) noexcept {
  if (this != &other) {
    if (transfer_) transfer_->cancel();
    transfer_ = std::move(other.transfer_);
  }
  return *this;
}

Response::~Response() {
  if (transfer_) transfer_->cancel();
}

long Response::status() const {
  std::lock_guard lock(transfer_->mutex);
  return transfer_->status;
}

std::optional<std::uint64_t> Response::content_length() const {
  std::lock_guard lock(transfer_->mutex);
  return transfer_->length;
}

std::optional<HttpError> Response::status_error() const {
  std::lock_guard lock(transfer_->mutex);
  if (transfer_->status < 400) return std::nullopt;
  std::string message = "HTTP status " + std::to_string(transfer_->status);
  if (!transfer_->reason.empty()) message += " " + transfer_->reason;
  return HttpError{message + " for " + transfer_->url};
}

sarvo::Task<std::expected<std::optional<Bytes>, HttpError>> Response::next_chunk() {
  co_return co_await detail::ChunkWait(transfer_.get());
}

HttpClient::HttpClient() {
  detail::global_init();
  shared_ = std::make_shared<detail::ClientShared>();
}

HttpClient::~HttpClient() = default;

sarvo::Task<std::expected<Response, HttpError>> HttpClient::get(std::string url) {
  auto transfer = std::make_shared<detail::Transfer>(std::move(url));
  Response response(transfer);
  // The job owns its shares of the transfer and the client; dropping the response stops it.
  (void)sarvo::spawn_blocking([transfer, shared = shared_] { transfer->perform(shared->share); });
  co_await detail::HeadWait(transfer.get());
  {
    std::lock_guard lock(transfer->mutex);
    if (!transfer->head_ready && transfer->error) co_return std::unexpected(HttpError{*transfer->error});
  }
  co_return std::move(response);
}

}  // namespace kestrin_browser::http
