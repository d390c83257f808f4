#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "kestrin_common/ed25519.h"

namespace kestrin_common {

// Trusted Ed25519 public keys by key id, matched exactly (case-sensitive, no trimming). Filled once
// and read-only afterwards, so it may be read from any thread.
class Ed25519Keyring {
 public:
  // A later key with the same id replaces the earlier one.
  void insert(std::string key_id, const Ed25519PublicKey& key) { keys_.insert_or_assign(std::move(key_id), key); }
  [[nodiscard]] const Ed25519PublicKey* find(std::string_view key_id) const {
    const auto it = keys_.find(key_id);
    return it == keys_.end() ? nullptr : &it->second;
  }
  [[nodiscard]] bool empty() const { return keys_.empty(); }
  [[nodiscard]] std::size_t size() const { return keys_.size(); }

 private:
  std::map<std::string, Ed25519PublicKey, std::less<>> keys_;
};

}  // namespace kestrin_common
