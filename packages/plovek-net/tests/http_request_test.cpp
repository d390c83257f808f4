/*
 * Exercises the request builder end to end against a real HTTP server on the loopback interface. A
 * typical test creates its own server, sends a request to one of its routes, polls until the
 * single result arrives and checks the response or the error in it. The handlers run on the
 * server's threads while the test body runs on its own, so the recorded request is shared under a
 * mutex, and a promise lets a test decide when the slow route may answer. The last two tests need
 * no server: one stops threads from starting, the other aims at a closed port.
 */
#include "plovek_net/http_request.h"

#include <gtest/gtest.h>
#include "loopback_http_server.h"
#include "refuse_new_threads.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

using namespace plovek_net::http_request;
using namespace std::chrono_literals;

// A loopback HTTP server that records the last request it received.
class LoopbackServer {
 public:
  // The routes are registered before `start()`, because from then on the server may call them from
  // its own threads.
  LoopbackServer() {
    httplib::Server& server = loopback_.server();
    const auto record = [this](const httplib::Request& request, httplib::Response& response) {
      {
        const std::lock_guard lock(mutex_);
        // Recorded before the reply is set, so a client that has its answer finds its own request
        // in `last()`.
        last_ = request;
      }
      response.set_content(request.method + ":" + request.body, "text/plain");
    };
    server.Get("/echo", record);
    server.Post("/echo", record);
    server.Put("/echo", record);
    server.Delete("/echo", record);
    server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("no such thing", "text/plain");
    });
    server.Get("/binary", [](const httplib::Request&, httplib::Response& response) {
      // The byte 0xff never occurs in UTF-8, so this body cannot be read as text.
      response.set_content(std::string("\xff\xfe", 2), "application/octet-stream");
    });
    server.Get("/slow", [this](const httplib::Request&, httplib::Response& response) {
      // Holds the reply back until `release_slow()`. A promise gives out its future once, so this
      // route serves one request per server.
      release_.get_future().wait();
      response.set_content("late", "text/plain");
    });
    loopback_.start();
  }

  [[nodiscard]] std::string url(std::string_view path) const { return loopback_.url(path); }
  // Returns a copy made under the lock, as a handler may replace the record at any time.
  [[nodiscard]] httplib::Request last() {
    const std::lock_guard lock(mutex_);
    return last_;
  }
  void release_slow() { release_.set_value(); }

 private:
  std::mutex mutex_;
  httplib::Request last_;
  std::promise<void> release_;
  plovek_net_test::LoopbackHttpServer loopback_;  // stopped first, while the handlers' state lives
};

// Polls every 2 ms without a deadline, so it relies on the worker delivering a result in every
// case, failures included. The result is moved out, after which the request has nothing more to
// give.
Result wait_for(Request& request) {
  for (;;) {
    if (auto result = request.try_recv()) return std::move(*result);
    std::this_thread::sleep_for(2ms);
  }
}

TEST(HttpRequest, MethodsBodiesAndHeadersReachTheServer) {
  LoopbackServer server;
  struct Case {
    // Without a method or body the builder is left alone, which checks its defaults: the first
    // case expects a plain GET with nothing after the colon.
    std::optional<Method> method;
    std::optional<std::string> body;
    std::string expected_reply;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "GET:"},
      {Method::Post, "posted", "POST:posted"},
      {Method::Put, "put", "PUT:put"},
      {Method::Delete, std::nullopt, "DELETE:"},
  };
  for (const auto& c : cases) {
    RequestBuilder builder(server.url("/echo"));
    if (c.method) builder.method(*c.method);
    // The second call replaces the first body, so "first" must not show up in the reply.
    if (c.body) builder.body("first").body(*c.body);
    builder.header("X-Twice", "one").header("X-Twice", "two");
    Request request = builder.send();
    const Result result = wait_for(request);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->body, c.expected_reply);
    // Both entries of the repeated name must arrive; a builder that overwrote the first would give
    // 1.
    EXPECT_EQ(server.last().get_header_value_count("X-Twice"), 2u);
  }
}

TEST(HttpRequest, ResultIsHandedOutOnceAndOnlyWhenDone) {
  LoopbackServer server;
  Request request = RequestBuilder(server.url("/slow")).send();
  // Gives the worker time to get going. The check after it does not depend on this delay, since
  // the route cannot answer before it is released.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(request.try_recv().has_value());
  server.release_slow();
  const Result result = wait_for(request);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->body, "late");
  EXPECT_FALSE(request.try_recv().has_value());
}

TEST(HttpRequest, ErrorStatusIsAResponseWithItsStatus) {
  LoopbackServer server;
  Request request = RequestBuilder(server.url("/missing")).send();
  const Result result = wait_for(request);
  // A 404 is still a completely read response, so it comes as a value and not as an error.
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->status, 404);
  EXPECT_EQ(result->body, "no such thing");
}

TEST(HttpRequest, BodyThatIsNotTextIsAnIoError) {
  LoopbackServer server;
  Request request = RequestBuilder(server.url("/binary")).send();
  const Result result = wait_for(request);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), HttpError::Kind::IOError);
  EXPECT_EQ(result.error().display(), "IOError");
}

TEST(HttpRequest, RefusedRequestsAreClientErrors) {
  LoopbackServer server;
  const std::string refused_urls[] = {"", "file:///etc/passwd", "ftp://127.0.0.1/", "not a url"};
  for (const auto& url : refused_urls) {
    Request request = RequestBuilder(url).send();
    const Result result = wait_for(request);
    ASSERT_FALSE(result.has_value()) << url;
    EXPECT_EQ(result.error().kind(), HttpError::Kind::ClientError);
    EXPECT_TRUE(result.error().display().starts_with("Dravel error: ")) << result.error().display();
  }
  // A line break would let a value or name start a header line of its own, and a name has to be a
  // plain token, neither empty nor holding a colon or space. The URL is a working route, so only
  // the header can be the cause of the failure.
  const std::pair<std::string, std::string> refused_headers[] = {
      {"X-A", "v\r\nX-Injected: 1"}, {"X-A\nX-B", "v"}, {"", "v"}, {"X-A: b", "v"}};
  for (const auto& [name, value] : refused_headers) {
    Request request = RequestBuilder(server.url("/echo")).header(name, value).send();
    const Result result = wait_for(request);
    ASSERT_FALSE(result.has_value()) << name;
    EXPECT_EQ(result.error().kind(), HttpError::Kind::ClientError);
  }
}

TEST(HttpRequestDeathTest, AWorkerThatCannotStartIsAClientError) {
  // This style starts the test program afresh for the child instead of continuing from a fork of a
  // process that may already have threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The statement runs in a child process because refusing threads cannot be undone and would
  // break the other tests. The exit code carries the verdict: 0 only if the very first poll finds
  // the expected error.
  EXPECT_EXIT(
      {
        plovek_net_test::refuse_new_threads();
        Request request = RequestBuilder("http://127.0.0.1:9/").send();
        const auto result = request.try_recv();  // answered at once, without a worker
        const bool refused = result && !result->has_value() &&
                             result->error().display() == "Dravel error: failed to spawn thread";
        std::_Exit(refused ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(HttpRequest, ConnectionFailureIsAClientError) {
  // A port that was free a moment ago: bound, then closed again, so nothing listens there.
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zeroed, so the port is 0 and `bind` picks a free one; `getsockname` then tells which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(sock);
  const int port = ntohs(address.sin_port);
  Request request = RequestBuilder("http://127.0.0.1:" + std::to_string(port) + "/").send();
  const Result result = wait_for(request);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().display().starts_with("Dravel error: "));
}

}  // namespace
