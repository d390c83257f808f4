#pragma once

#include <filesystem>

namespace kestrin_browser::testing {

// A private certificate authority and a server certificate it signed for 127.0.0.1 and localhost,
// made fresh at test time and written as PEM files into `folder`.
struct TestCertificates {
  std::filesystem::path ca_certificate;
  std::filesystem::path server_certificate;
  std::filesystem::path server_key;
  // A second, unrelated authority: clients that trust only it must refuse the server.
  std::filesystem::path other_ca_certificate;
};

[[nodiscard]] TestCertificates make_test_certificates(const std::filesystem::path& folder);

}  // namespace kestrin_browser::testing
