/*
 * Wraps an OpenSSL digest context that the constructor starts, update feeds and finish reads and
 * restarts, so one object can hash several messages in turn. OpenSSL failures go to fatal instead
 * of being returned.
 */
#include "kestrin_common/sha256.h"

#include <openssl/evp.h>

#include "kestrin_common/fatal.h"

namespace kestrin_common {

namespace {

const EVP_MD* sha256_method() {
  // Fetched once: an explicit fetch saves the implicit lookup that EVP_sha256() costs every init.
  static const EVP_MD* const method = [] {
    // The fetched method is kept for the life of the process; a null result falls back to the
    // built-in one.
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
  }();
  return method;
}

}  // namespace

struct Sha256::Context {
  struct Free {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx{EVP_MD_CTX_new()};

  void start() {
    // A failed EVP_MD_CTX_new leaves ctx null, which is caught here before first use.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), sha256_method(), nullptr) != 1) {
      fatal("SHA-256 context could not be initialised");
    }
  }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) { context_->start(); }
Sha256::~Sha256() = default;
// A moved-from object holds no context until it is assigned to again.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(ByteView bytes) {
  if (bytes.empty()) return;
  if (EVP_DigestUpdate(context_->ctx.get(), bytes.data(), bytes.size()) != 1) fatal("SHA-256 update failed");
}

Sha256Digest Sha256::finish() {
  Sha256Digest out{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->ctx.get(), out.data(), &length) != 1 || length != out.size()) {
    fatal("SHA-256 digest failed");
  }
  // A finalised context takes no more data until it is initialised again.
  context_->start();
  return out;
}

Sha256Digest Sha256::digest(ByteView bytes) {
  Sha256 hasher;
  hasher.update(bytes);
  return hasher.finish();
}

}  // namespace kestrin_common
