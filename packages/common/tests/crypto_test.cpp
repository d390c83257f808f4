/*
 * Checks SHA-256 hashing and Ed25519 verification against published vectors, fresh libsodium
 * signatures and input that must be refused. Raw bytes first pass through from_bytes, and only the
 * key and signature types it yields reach ed25519_verify. Refusal therefore has two places: wrong
 * lengths and unusable key points fail when the type is built, a changed message or signature
 * fails at verification.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "kestrin_common/ed25519.h"
#include "kestrin_common/hex.h"
#include "kestrin_common/sha256.h"

namespace {

using namespace kestrin_common;

// Meant for the constants of this file: the text must be valid hexadecimal, as the error case is
// not handled.
Bytes unhex(std::string_view text) { return hex_decode(text).value(); }

TEST(Sha256, MatchesTheFipsVectorsWhateverThePieces) {
  EXPECT_EQ(hex_encode(Sha256::digest("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex_encode(Sha256::digest("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  Sha256 hasher;
  // The 56 bytes arrive in eight pieces of 7. With the 9 bytes of padding and length that SHA-256
  // needs at least, they come to 65 and spill into a second 64-byte block.
  for (std::size_t i = 0; i < two_blocks.size(); i += 7) hasher.update(std::string_view(two_blocks).substr(i, 7));
  EXPECT_EQ(hex_encode(hasher.finish()), "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");

  // finish starts over, and a million bytes in uneven pieces give the long-message vector.
  const std::string a(1'000'000, 'a');
  // 65,537 is 1024 blocks plus one byte, so each piece starts one byte further into a block.
  // Sixteen pieces are needed, the last of 16,945 bytes.
  for (std::size_t i = 0; i < a.size(); i += 65'537) hasher.update(std::string_view(a).substr(i, 65'537));
  EXPECT_EQ(hex_encode(hasher.finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// RFC 8032 section 7.1, test 2 (one-byte message 0x72).
constexpr std::string_view rfc_public = "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c";
constexpr std::string_view rfc_signature =
    "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
    "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00";

TEST(Ed25519, VerifiesTheRfcVectorAndRefusesAnyChange) {
  const auto key = Ed25519PublicKey::from_bytes(unhex(rfc_public));
  ASSERT_TRUE(key) << key.error();
  auto signature_bytes = unhex(rfc_signature);
  const auto signature = Ed25519Signature::from_bytes(signature_bytes).value();
  const Bytes message = {0x72};
  EXPECT_TRUE(ed25519_verify(*key, message, signature));
  EXPECT_FALSE(ed25519_verify(*key, Bytes{0x73}, signature));
  EXPECT_FALSE(ed25519_verify(*key, Bytes{}, signature));
  // Byte 10 lies in the first half of the signature, the encoded point R. The length stays right,
  // so from_bytes still accepts it and the verification itself has to refuse.
  signature_bytes[10] ^= 1;
  EXPECT_FALSE(ed25519_verify(*key, message, Ed25519Signature::from_bytes(signature_bytes).value()));
}

// The key pair is new on each run, so this covers keys other than the one in the RFC.
TEST(Ed25519, VerifiesWhatLibsodiumSigns) {
  unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  ASSERT_EQ(crypto_sign_keypair(pk, sk), 0);
  const std::string text = "payload bytes";
  unsigned char sig[crypto_sign_BYTES];
  // The null pointer leaves out the signature length, which is crypto_sign_BYTES in any case.
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()), text.size(), sk);
  const auto key = Ed25519PublicKey::from_bytes(ByteView(pk, sizeof pk)).value();
  EXPECT_TRUE(ed25519_verify(key, as_bytes(text), Ed25519Signature::from_bytes(ByteView(sig, sizeof sig)).value()));
}

TEST(Ed25519, ChecksLengthsAndPoints) {
  // The length is checked before the point, so these give the length message whatever the bytes
  // are.
  EXPECT_EQ(Ed25519PublicKey::from_bytes(Bytes(31, 1)).error(), "public key must be 32 bytes");
  EXPECT_EQ(Ed25519PublicKey::from_bytes(Bytes(33, 1)).error(), "public key must be 32 bytes");
  EXPECT_EQ(Ed25519Signature::from_bytes(Bytes(63, 0)).error(), "signature must be 64 bytes, got 63");
  // The right length is enough here; whether a signature holds is for ed25519_verify to say.
  EXPECT_TRUE(Ed25519Signature::from_bytes(Bytes(64, 0)));

  const std::string not_a_point = "public key is not a valid Ed25519 point";
  Bytes identity(32, 0);
  identity[0] = 1;  // the neutral element: small order
  EXPECT_EQ(Ed25519PublicKey::from_bytes(identity).error(), not_a_point);
  EXPECT_EQ(Ed25519PublicKey::from_bytes(Bytes(32, 0)).error(), not_a_point);  // order 4
  Bytes non_canonical(32, 0xFF);
  // The encoding is little-endian and its top bit is the sign of x, so 0x7F in the last byte sets
  // all 255 bits of y and leaves the sign clear.
  non_canonical[31] = 0x7F;  // y = 2^255 - 1 is not below the field prime
  EXPECT_EQ(Ed25519PublicKey::from_bytes(non_canonical).error(), not_a_point);
}

}  // namespace
