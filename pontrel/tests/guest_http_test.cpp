/*
 * Runs the "http" guest against a loopback server and compares the lines it logs with the expected
 * replies. The fixture registers the routes and starts the server; its helper turns a scenario,
 * the server's port and a method code into one key press, then runs frames until the guest logs
 * "again". The tests read three lines in order from that log: the request id, the reply as JSON,
 * and the result of asking again. The death test does the same in a child process that can start
 * no threads, and the JSON test calls the escaping function directly, without a guest.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "guest_harness.h"
#include "loopback_http_server.h"
#include "refuse_new_threads.h"
#include "pontrel/kessmir_backend/guest_http.h"

namespace {

using namespace pontrel_test;
using namespace std::chrono_literals;

class GuestHttp : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A header that did not arrive reads as an empty string, so "injected=" with nothing after it
    // shows that no such header reached the server, and "length=" tells no Content-Length from a
    // length of 0.
    const auto echo = [](const httplib::Request& request, httplib::Response& response) {
      std::string text = request.method + " a=" + request.get_header_value("A") + " b=" + request.get_header_value("B") +
                         " injected=" + request.get_header_value("Injected") + " length=" +
                         request.get_header_value("Content-Length") + " body=" + request.body;
      response.set_content(text, "text/plain");
    };
    httplib::Server& server = loopback_.server();
    server.Get("/echo", echo);
    server.Post("/echo", echo);
    server.Put("/echo", echo);
    server.Delete("/echo", echo);
    server.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("gone", "text/plain");
    });
    server.Get("/special", [](const httplib::Request&, httplib::Response& response) {
      // Mixes bytes JSON must escape (quote, backslash, tab, byte 1) with DEL and two-byte UTF-8
      // characters, so scenario 5 sees both treatments in one body.
      response.set_content("\"\\\t\x01\xc3\xa9\x7f\xc2\xa0/", "text/plain");
    });
    server.Get("/empty", [](const httplib::Request&, httplib::Response& response) { response.set_content("", "text/plain"); });
    // Started after the routes are in place; the port that request() passes on belongs to the
    // running server.
    loopback_.start();
  }

  // Starts a request from the guest and runs frames until the guest has logged its reply.
  std::vector<std::string> request(pontrel::Game& game, int scenario, int method) {
    std::string log = stderr_of([&] { game.key_down(scenario, loopback_.port(), method); });
    // Gives up after 1000 rounds, at least two seconds of sleeping. The result then has fewer than
    // three lines, which the callers' size assertions catch.
    for (int i = 0; i < 1000 && lines_after(log, "[game log] again ").empty(); ++i) {
      std::this_thread::sleep_for(2ms);
      // The log is added up over the frames because the three lines need not come from the same
      // call.
      log += stderr_of([&] { static_cast<void>(game.frame()); });
    }
    return lines_after(log, "[game log] ");
  }

  plovek_net_test::LoopbackHttpServer loopback_;
};

TEST_F(GuestHttp, RepliesCarryStatusAndBody) {
  auto game = load_guest("http");
  ASSERT_TRUE(game) << game.error();
  struct Case {
    int scenario;
    int method;
    std::string reply;
  };
  // Method codes as the cases show them: 0 is POST, 1 PUT, 3 DELETE, and 2 or an unknown code GET.
  // The length of 6 is that of "posted".
  const Case cases[] = {
      {1, 2, R"({"ok":true,"status":200,"body":"GET a=1 b=2 injected= length= body="})"},
      {2, 0, R"({"ok":true,"status":200,"body":"POST a= b= injected= length=6 body=posted"})"},
      {2, 1, R"({"ok":true,"status":200,"body":"PUT a= b= injected= length=6 body=posted"})"},
      {1, 0, R"({"ok":true,"status":200,"body":"POST a=1 b=2 injected= length=0 body="})"},  // empty body: none sent
      {1, 3, R"({"ok":true,"status":200,"body":"DELETE a=1 b=2 injected= length= body="})"},
      {1, 4, R"({"ok":true,"status":200,"body":"GET a=1 b=2 injected= length= body="})"},   // unknown codes: GET
      {1, -1, R"({"ok":true,"status":200,"body":"GET a=1 b=2 injected= length= body="})"},
      {3, 2, R"({"ok":false,"status":404,"body":"gone"})"},
      {4, 2, R"({"ok":true,"status":200,"body":"GET a= b= injected= length= body="})"},  // headers id is a String
      {5, 2, "{\"ok\":true,\"status\":200,\"body\":\"\\\"\\\\\\t\\u0001\xc3\xa9\\u007f\xc2\xa0/\"}"},
      {8, 2, R"({"ok":true,"status":200,"body":""})"},
  };
  // Ids count up from 0 within one loaded game, so each case must make exactly one request for the
  // later ids to match.
  int expected_id = 0;
  for (const Case& c : cases) {
    const auto lines = request(*game, c.scenario, c.method);
    ASSERT_EQ(lines.size(), 3u) << c.scenario;
    EXPECT_EQ(lines[0], "request " + std::to_string(expected_id++));
    EXPECT_EQ(lines[1], "reply " + c.reply) << c.scenario << " " << c.method;
    EXPECT_EQ(lines[2], "again -1 -1");  // a reply is handed out once; an id never issued has none
  }
}

TEST_F(GuestHttp, RefusedRequestsAreFailuresForTheGuest) {
  auto game = load_guest("http");
  ASSERT_TRUE(game) << game.error();
  // Status 0 means no HTTP answer was had. The message is compared only up to its prefix.
  for (const int scenario : {6, 7}) {
    const auto lines = request(*game, scenario, 2);
    ASSERT_EQ(lines.size(), 3u) << scenario;
    EXPECT_TRUE(lines[1].starts_with(R"(reply {"ok":false,"status":0,"body":"Dravel error: )")) << lines[1];
  }
}

using GuestHttpDeathTest = GuestHttp;

TEST_F(GuestHttpDeathTest, ARequestWhoseThreadCannotStartIsAnsweredWithAFailure) {
  // The threadsafe style runs the test binary anew for the child instead of continuing in a fork
  // of a process that already has a server thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto game = load_guest("http");
  ASSERT_TRUE(game) << game.error();
  // The server and the guest are up before threads are refused, and the refusal ends with the
  // child. One frame is enough, as there is no worker to wait for. The pattern is matched against
  // the child's stderr.
  EXPECT_EXIT(
      {
        plovek_net_test::refuse_new_threads();
        game->key_down(1, loopback_.port(), 2);
        static_cast<void>(game->frame());
        std::_Exit(0);
      },
      testing::ExitedWithCode(0),
      R"(\[game log\] reply \{"ok":false,"status":0,"body":"failed to spawn thread"\})");
}

TEST(JsonString, Escapes) {
  using pontrel::kessmir_backend::json_string;
  EXPECT_EQ(json_string(""), "\"\"");
  EXPECT_EQ(json_string("a\"b\\c\td\ne\rf\x08g/"), R"("a\"b\\c\td\ne\rf\u0008g/")");
  // Marks the edges of the escaped range: U+007F and U+009F are escaped, U+00A0 and the euro sign
  // pass through as UTF-8.
  EXPECT_EQ(json_string("\x7f\xc2\x9f\xc2\xa0\xe2\x82\xac"), "\"\\u007f\\u009f\xc2\xa0\xe2\x82\xac\"");
}

}  // namespace
