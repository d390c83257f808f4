/*
 * Drives the HTTP client against a loopback HTTPS server and records everything a caller can
 * observe of a response. The fetch coroutine sends a request and reads the body chunk by chunk to
 * its end or first error, and the tests compare its record with what their routes sent. Routes are
 * registered before the server starts, and the requests then run on the fixture's runtime. One
 * test uses a second coroutine that abandons the response early, to see the transfer stop on the
 * server's side.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "kestrin_browser/http/client.h"
#include "loopback_https_server.h"
#include "sarvo/runtime.h"

namespace {

using namespace std::chrono_literals;
using kestrin_browser::http::HttpClient;
using kestrin_browser::testing::HttpsTestEnvironment;
using kestrin_browser::testing::LoopbackHttpsServer;

std::string pattern(std::size_t size) {
  std::string body(size, '\0');
  // The letter depends on the position, and each 4096-byte block is shifted by one more letter, so
  // chunks that are lost or swapped tend to show. Index 1 gives 'h'; index 4096 gives 28673 mod 26
  // = 21, which is 'v', where the first block's rule would give 'u'.
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return body;
}

struct Fetched {
  long status = 0;
  std::optional<std::uint64_t> length;
  std::optional<std::string> status_error;
  std::string body;
  std::size_t chunks = 0;
  std::optional<std::string> error;  // a request or body error
};

// An error before the response leaves the status at 0. An error during the body keeps the status,
// the length and the bytes read so far, so tests can check both sides of a broken transfer.
sarvo::Task<Fetched> fetch(std::shared_ptr<HttpClient> client, std::string url) {
  Fetched out;
  auto response = co_await client->get(url);
  if (!response) {
    out.error = response.error().message;
    co_return out;
  }
  out.status = response->status();
  out.length = response->content_length();
  // An error status does not end the read: it is noted, and the body is still consumed.
  if (auto status = response->status_error()) out.status_error = status->message;
  for (;;) {
    auto chunk = co_await response->next_chunk();
    if (!chunk) {
      out.error = chunk.error().message;
      co_return out;
    }
    // A chunk result without a value means the body is complete; the check below holds that an
    // empty chunk is never used for that.
    if (!*chunk) co_return out;
    EXPECT_FALSE((*chunk)->empty());
    out.body.append(reinterpret_cast<const char*>((*chunk)->data()), (*chunk)->size());
    ++out.chunks;
  }
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto runtime = sarvo::Runtime::create({.worker_threads = 2});
    ASSERT_TRUE(runtime.has_value());
    runtime_.emplace(std::move(*runtime));
    server_.emplace(env_.certificates());
  }
  void TearDown() override {
    client_.reset();  // closes its kept-alive connections, so the server stops at once
    server_.reset();
    runtime_.reset();
  }
  Fetched run(const std::string& url) { return runtime_->block_on(fetch(client_, url)).value(); }

  HttpsTestEnvironment env_;
  std::optional<sarvo::Runtime> runtime_;
  std::optional<LoopbackHttpsServer> server_;
  std::shared_ptr<HttpClient> client_ = std::make_shared<HttpClient>();
};

TEST_F(HttpClientTest, StreamsTheBodyWithStatusAndLength) {
  // 3145745 bytes: large enough to need many reads, with 17 odd bytes so that the end does not
  // fall on a round block size.
  const std::string body = pattern(3 * 1024 * 1024 + 17);
  server_->routes().Get("/big", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "application/wasm");
  });
  server_->routes().Get("/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t offset, httplib::DataSink& sink) {
      // The offset counts the body bytes already sent: the first call sees 0 and writes three, the
      // next sees 3 and ends the body.
      if (offset >= 3) {
        sink.done();
        return true;
      }
      return sink.write("xyz", 3);
    });
  });
  server_->start();

  auto big = run(server_->url("/big"));
  EXPECT_FALSE(big.error.has_value()) << big.error.value_or("");
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(big.length, body.size());
  EXPECT_FALSE(big.status_error.has_value());
  EXPECT_EQ(big.body, body);

  auto chunked = run(server_->url("/chunked"));
  EXPECT_FALSE(chunked.error.has_value()) << chunked.error.value_or("");
  EXPECT_EQ(chunked.status, 200);
  // A chunked response announces no length, so the client must report none and not zero.
  EXPECT_FALSE(chunked.length.has_value());
  EXPECT_EQ(chunked.body, "xyz");
}

TEST_F(HttpClientTest, ErrorStatusesAreResponsesWithAStatusError) {
  server_->routes().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("no such artifact", "text/plain");
  });
  server_->routes().Get("/broken", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  server_->start();

  auto missing = run(server_->url("/missing"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.status_error, "HTTP status 404 Not Found for " + server_->url("/missing"));
  auto broken = run(server_->url("/broken"));
  EXPECT_EQ(broken.status, 500);
  EXPECT_EQ(broken.status_error, "HTTP status 500 Internal Server Error for " + server_->url("/broken"));
}

TEST_F(HttpClientTest, ConnectionDroppedMidBodyIsABodyError) {
  server_->routes().Get("/dropped", [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(100000, "application/wasm", [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (offset > 0) return false;  // closes the connection with the body unfinished
      return sink.write(std::string(1000, 'x').data(), 1000);
    });
  });
  server_->start();
  auto dropped = run(server_->url("/dropped"));
  EXPECT_EQ(dropped.status, 200);
  // The announced length remains 100000 although at most 1000 bytes arrive; the gap has to surface
  // as a body error, not as a normal end.
  EXPECT_EQ(dropped.length, 100000u);
  ASSERT_TRUE(dropped.error.has_value());
  EXPECT_TRUE(dropped.error->starts_with("error reading the response body from " + server_->url("/dropped")))
      << *dropped.error;
  EXPECT_LE(dropped.body.size(), 1000u);
}

TEST_F(HttpClientTest, RequestFailuresNameTheUrl) {
  server_->routes().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  server_->start();

  // A server whose certificate the trusted bundle does not vouch for.
  ::setenv("SSL_CERT_FILE", env_.certificates().other_ca_certificate.c_str(), 1);
  // The client object already exists when the variable changes, so this case depends on the bundle
  // being looked up no earlier than the request. The variable is set back before the assertions,
  // which may leave the test early.
  auto untrusted = run(server_->url("/ok"));
  ::setenv("SSL_CERT_FILE", env_.certificates().ca_certificate.c_str(), 1);
  ASSERT_TRUE(untrusted.error.has_value());
  EXPECT_TRUE(untrusted.error->starts_with("error sending the request for " + server_->url("/ok"))) << *untrusted.error;
  // The handshake fails before any request is sent, so the route is never reached.
  EXPECT_EQ(server_->requests("/ok"), 0u);

  const std::string closed_port = "https://127.0.0.1:1/catalog.json";
  auto refused = run(closed_port);
  ASSERT_TRUE(refused.error.has_value());
  EXPECT_TRUE(refused.error->starts_with("error sending the request for " + closed_port)) << *refused.error;

  auto plain = run("http://127.0.0.1:" + std::to_string(server_->port()) + "/ok");
  ASSERT_TRUE(plain.error.has_value());

  // The same client succeeds once the right bundle is back, so the earlier failures left nothing
  // behind in it.
  auto trusted = run(server_->url("/ok"));
  EXPECT_EQ(trusted.body, "ok");
}

// The response is local to this coroutine, so returning after the first chunk destroys it with the
// transfer unfinished. A result of 0 stands for a failed request or a body without a chunk.
sarvo::Task<std::size_t> read_one_chunk_then_drop(std::shared_ptr<HttpClient> client, std::string url) {
  auto response = co_await client->get(url);
  if (!response) co_return 0;
  auto chunk = co_await response->next_chunk();
  co_return chunk && *chunk ? (*chunk)->size() : 0;
}

TEST_F(HttpClientTest, DroppingTheResponseStopsTheTransfer) {
  // Atomic because the server sets it from its own thread, when the endless body is released,
  // while the test polls it.
  std::atomic<bool> server_saw_the_end{false};
  server_->routes().Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream",
        [](std::size_t, httplib::DataSink& sink) {
          std::this_thread::sleep_for(2ms);
          return sink.write(std::string(4096, 'e').data(), 4096);
        },
        [&](bool) { server_saw_the_end = true; });
  });
  server_->start();
  auto first = runtime_->block_on(read_one_chunk_then_drop(client_, server_->url("/endless")));
  ASSERT_TRUE(first.has_value());
  EXPECT_GT(*first, 0u);
  // The server notices the closed connection only on a later write, so the test polls for up to
  // ten seconds instead of checking at once.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!server_saw_the_end && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(server_saw_the_end.load());
}

}  // namespace
