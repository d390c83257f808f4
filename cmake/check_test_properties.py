#!/usr/bin/env python3
"""Checks that every case CTest discovered in a kestrin_test program carries the program's whole
environment, and that the labels the scripts select by (threads) name cases.

  check_test_properties.py <ctest> <build dir>
"""
import json
import subprocess
import sys

ctest, build = sys.argv[1], sys.argv[2]
listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"], capture_output=True, text=True, check=True)
tests = json.loads(listing.stdout)["tests"]
faults = []
labelled = {}
for test in tests:
    properties = {p["name"]: p["value"] for p in test.get("properties", [])}
    for label in properties.get("LABELS", []):
        labelled[label] = labelled.get(label, 0) + 1
    # The cases of a GoogleTest program are the tests with GoogleTest's skip marker.
    if "SKIP_REGULAR_EXPRESSION" not in properties:
        continue
    environment = properties.get("ENVIRONMENT", [])
    for variable in ("MESA_SHADER_CACHE_DISABLE=true", "LIBGL_ALWAYS_SOFTWARE=1"):
        if variable not in environment:
            faults.append(f"{test['name']}: no {variable} in its environment {environment}")
if not labelled.get("threads"):
    faults.append("no test is labelled threads")
for fault in faults[:20]:
    print(fault)
print(f"{len(tests)} tests, {labelled.get('threads', 0)} labelled threads, {len(faults)} faults")
sys.exit(1 if faults else 0)
