#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "test_certificates.h"

namespace kestrin_browser::testing {

// A real HTTPS server on 127.0.0.1 (cpp-httplib with OpenSSL) for delivery tests. It binds its port
// when made; register routes through routes(), then start(). It stops when destroyed and counts the
// requests per path. After stop_answering() it still accepts connections and reads requests but
// answers none of them (as a server process that hangs) until it is stopped.
class LoopbackHttpsServer {
 public:
  explicit LoopbackHttpsServer(const TestCertificates& certificates);
  LoopbackHttpsServer(const LoopbackHttpsServer&) = delete;
  LoopbackHttpsServer& operator=(const LoopbackHttpsServer&) = delete;
  ~LoopbackHttpsServer();

  [[nodiscard]] httplib::Server& routes() { return server_; }
  void start();
  void stop();
  void stop_answering();

  [[nodiscard]] int port() const { return port_; }
  // "https://127.0.0.1:{port}" followed by the path.
  [[nodiscard]] std::string url(std::string_view path) const;
  [[nodiscard]] std::size_t requests(const std::string& path) const;

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::map<std::string, std::size_t> requests_;
  std::condition_variable answering_changed_;
  bool silent_ = false;
};

// Test-wide set-up for HTTPS: a temporary folder with fresh certificates, and SSL_CERT_FILE naming
// the test authority for as long as this object lives.
class HttpsTestEnvironment {
 public:
  HttpsTestEnvironment();
  HttpsTestEnvironment(const HttpsTestEnvironment&) = delete;
  HttpsTestEnvironment& operator=(const HttpsTestEnvironment&) = delete;
  ~HttpsTestEnvironment();

  [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
  [[nodiscard]] const TestCertificates& certificates() const { return certificates_; }

 private:
  std::filesystem::path folder_;
  TestCertificates certificates_;
};

// A fresh empty folder under the system's temporary folder, named after the prefix, the process and
// a counter.
[[nodiscard]] std::filesystem::path fresh_temp_folder(std::string_view prefix);

}  // namespace kestrin_browser::testing
