#!/usr/bin/python3
"""Writes the envelope seeds of fuzz_catalog_envelope: every payload seed signed with the fuzzers'
fixed key (fuzz_catalog.h), and a few envelopes that fail one check each.

Run from anywhere: browser/fuzz/make_catalog_seeds.py (needs python3-cryptography)."""
import base64
import json
import pathlib

from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

HERE = pathlib.Path(__file__).resolve().parent
KEY = Ed25519PrivateKey.from_private_bytes(b"kestrin-fuzz-catalog-signing-key")
KEY_ID = "fuzz-catalog-key"


def envelope(payload: bytes, key_id=KEY_ID, signature=None, encoded=None) -> bytes:
    signature = KEY.sign(payload).hex() if signature is None else signature
    encoded = base64.b64encode(payload).decode() if encoded is None else encoded
    return json.dumps({"keyId": key_id, "payloadBase64": encoded, "signatureHex": signature},
                      separators=(",", ":")).encode()


def main():
    out = HERE / "seeds" / "catalog_envelope"
    out.mkdir(parents=True, exist_ok=True)
    for path in sorted((HERE / "seeds" / "catalog_payload").iterdir()):
        (out / path.name).write_bytes(envelope(path.read_bytes()))
    minimal = (HERE / "seeds" / "catalog_payload" / "minimal.json").read_bytes()
    signed = KEY.sign(minimal).hex()
    (out / "unknown_key.json").write_bytes(envelope(minimal, key_id="other-key"))
    (out / "upper_signature.json").write_bytes(envelope(minimal, signature=signed.upper()))
    (out / "short_signature.json").write_bytes(envelope(minimal, signature=signed[:126]))
    (out / "unpadded_base64.json").write_bytes(
        envelope(minimal, encoded=base64.b64encode(minimal).decode().rstrip("=")))
    (out / "positional_envelope.json").write_bytes(
        json.dumps([KEY_ID, base64.b64encode(minimal).decode(), signed]).encode())


main()
