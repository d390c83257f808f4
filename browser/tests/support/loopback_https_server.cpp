#include "loopback_https_server.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace kestrin_browser::testing {

LoopbackHttpsServer::LoopbackHttpsServer(const TestCertificates& certificates)
    : server_(certificates.server_certificate.c_str(), certificates.server_key.c_str()) {
  if (!server_.is_valid()) throw std::runtime_error("the loopback HTTPS server could not load its certificate");
  // Kept-alive connections hold server threads; stopping waits for them at most this long.
  server_.set_keep_alive_timeout(1);
  server_.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response&) {
    std::unique_lock lock(mutex_);
    ++requests_[request.path];
    answering_changed_.wait(lock, [this] { return !silent_; });
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Bound at once, so that URLs are known before the routes are registered.
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the loopback HTTPS server could not bind");
}

LoopbackHttpsServer::~LoopbackHttpsServer() { stop(); }

void LoopbackHttpsServer::start() {
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only reaches a server that is already running, so wait until it is.
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackHttpsServer::stop() {
  {
    // Requests held unanswered end, so that the server's threads can be joined.
    std::lock_guard lock(mutex_);
    silent_ = false;
  }
  answering_changed_.notify_all();
  if (!thread_.joinable()) return;
  server_.stop();
  thread_.join();
}

void LoopbackHttpsServer::stop_answering() {
  std::lock_guard lock(mutex_);
  silent_ = true;
}

std::string LoopbackHttpsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::size_t LoopbackHttpsServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

std::filesystem::path fresh_temp_folder(std::string_view prefix) {
  static std::atomic<int> counter{0};
  auto folder = std::filesystem::temp_directory_path() /
                (std::string(prefix) + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

HttpsTestEnvironment::HttpsTestEnvironment()
    : folder_(fresh_temp_folder("kestrin-https")), certificates_(make_test_certificates(folder_ / "tls")) {
  ::setenv("SSL_CERT_FILE", certificates_.ca_certificate.c_str(), 1);
}

HttpsTestEnvironment::~HttpsTestEnvironment() {
  ::unsetenv("SSL_CERT_FILE");
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace kestrin_browser::testing
