#include "pontrel/kessmir_backend/module_interface.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "guest_harness.h"
#include "pontrel/kessmir_backend/game.h"

namespace {

using namespace pontrel::kessmir_backend;

TEST(ModuleInterface, ReadsImportsAndExportSignatures) {
  const auto bytes = pontrel_test::guest_bytes("start_calls_imports");
  const auto interface = read_module_interface(bytes);
  ASSERT_TRUE(interface) << interface.error();
  ASSERT_EQ(interface->imports.size(), 3u);
  EXPECT_EQ(interface->imports[0].module, "env");
  EXPECT_EQ(interface->imports[0].name, "sapp_set_cursor");
  EXPECT_EQ(describe(interface->imports[0].type), "(i32, i32) -> ()");
  EXPECT_EQ(describe(interface->imports[1].type), "(i32) -> i32");

  const ModuleExport* memory = interface->find_export("memory");
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(memory->kind, ExternKind::Memory);
  // Function indices count the imported functions first.
  const ModuleExport* frame = interface->find_export("mavik_frame");
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(describe(frame->type), "() -> i32");
  EXPECT_EQ(describe(interface->find_export("allocate_vec_u8")->type), "(i32) -> i32");
  EXPECT_EQ(interface->find_export("nothing"), nullptr);
}

TEST(ModuleInterface, ExportsNoInstanceReadsAreLeftOut) {
  const auto bytes = pontrel_test::guest_bytes("unread_exports");
  const auto trimmed = without_unread_exports(bytes, host_reads_export);
  ASSERT_TRUE(trimmed);
  const auto before = read_module_interface(bytes);
  const auto after = read_module_interface(*trimmed);
  ASSERT_TRUE(before && after);
  std::vector<std::string> names;
  for (const ModuleExport& e : after->exports) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"memory", "allocate_vec_u8", "mavik_init", "mavik_frame"}));
  EXPECT_EQ(describe(after->find_export("mavik_frame")->type), "() -> i32");
  EXPECT_EQ(after->imports.size(), before->imports.size());
  EXPECT_LT(trimmed->size(), bytes.size());
  // Nothing to leave out: the module stays as it is.
  EXPECT_FALSE(without_unread_exports(pontrel_test::guest_bytes("minimal"), host_reads_export));
}

// What the engine must refuse is not made valid by leaving exports out: such a module is left as
// it is. One function of type () -> (); the export section varies; "k" is kept.
TEST(ModuleInterface, ModulesTheEngineWouldRefuseKeepTheirExports) {
  const auto module_with_exports = [](std::vector<std::uint8_t> section) {
    std::vector<std::uint8_t> bytes = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x04, 0x01, 0x60,
                                       0x00, 0x00, 0x03, 0x02, 0x01, 0x00, 0x07, static_cast<std::uint8_t>(section.size())};
    bytes.insert(bytes.end(), section.begin(), section.end());
    bytes.insert(bytes.end(), {0x0a, 0x04, 0x01, 0x02, 0x00, 0x0b});
    return bytes;
  };
  const auto kept = [](std::string_view name) { return name == "k"; };
  const auto trimmed = without_unread_exports(module_with_exports({0x02, 0x01, 'k', 0x00, 0x00, 0x01, 'x', 0x00, 0x00}), kept);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(*trimmed, module_with_exports({0x01, 0x01, 'k', 0x00, 0x00}));
  const std::pair<const char*, std::vector<std::uint8_t>> refused[] = {
      {"a name twice", {0x03, 0x01, 'k', 0x00, 0x00, 0x01, 'x', 0x00, 0x00, 0x01, 'x', 0x00, 0x00}},
      {"a function out of range", {0x02, 0x01, 'k', 0x00, 0x00, 0x01, 'x', 0x00, 0x05}},
      {"a memory that does not exist", {0x02, 0x01, 'k', 0x00, 0x00, 0x01, 'x', 0x02, 0x00}},
      {"an unknown kind", {0x02, 0x01, 'k', 0x00, 0x00, 0x01, 'x', 0x09, 0x00}},
      {"a name that is not UTF-8", {0x02, 0x01, 'k', 0x00, 0x00, 0x01, 0xff, 0x00, 0x00}},
      {"more entries than bytes", {0x03, 0x01, 'k', 0x00, 0x00, 0x01, 'x', 0x00, 0x00}},
  };
  for (const auto& [what, section] : refused) {
    EXPECT_FALSE(without_unread_exports(module_with_exports(section), kept)) << what;
  }
}

TEST(ModuleInterface, MalformedBytesAreDescribedNotRead) {
  const std::vector<std::vector<std::uint8_t>> malformed = {
      {},
      {'n', 'o', 't', ' ', 'w', 'a', 's', 'm'},
      {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x7f},           // section longer than the module
      {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x07, 0x05, 0x01, 0x01, 'x', 0x00, 0x05},  // export of function 5
      {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x01, 0x06, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},  // LEB too long
  };
  for (const auto& bytes : malformed) {
    EXPECT_FALSE(read_module_interface(bytes)) << bytes.size();
  }
}

// LEB128 integers take at most ceil(N / 7) bytes for N bits, and the last byte only the bits left:
// the limits of a 64-bit memory import (up to 10 bytes) and a 32-bit import count (up to 5).
TEST(ModuleInterface, IntegersOfTheMostBytesTheirWidthAllows) {
  const auto module_with = [](std::vector<std::uint8_t> count, std::vector<std::uint8_t> minimum) {
    std::vector<std::uint8_t> section = count;
    section.insert(section.end(), {0x01, 'e', 0x01, 'm', 0x02, 0x04});  // "e" "m": memory, 64-bit limits
    section.insert(section.end(), minimum.begin(), minimum.end());
    std::vector<std::uint8_t> bytes = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, 0x02,
                                       static_cast<std::uint8_t>(section.size())};
    bytes.insert(bytes.end(), section.begin(), section.end());
    return bytes;
  };
  const std::vector<std::uint8_t> one = {0x01};
  const std::vector<std::uint8_t> padded_one = {0x81, 0x80, 0x80, 0x80, 0x00};
  std::vector<std::uint8_t> top_bit(9, 0x80);  // 2^63, ten bytes
  top_bit.push_back(0x01);
  std::vector<std::uint8_t> bit_64 = top_bit;
  bit_64.back() = 0x02;
  std::vector<std::uint8_t> eleven(10, 0x80);
  eleven.push_back(0x00);
  struct Case {
    std::vector<std::uint8_t> count, minimum;
    bool reads;
  };
  const Case cases[] = {
      {one, top_bit, true},
      {padded_one, one, true},
      {one, bit_64, false},                                   // a 65th bit
      {one, eleven, false},                                   // an eleventh byte
      {{0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, one, false},     // a sixth byte for 32 bits
      {{0x80, 0x80, 0x80, 0x80, 0x10}, one, false},           // a 33rd bit
  };
  for (const Case& c : cases) {
    const auto interface = read_module_interface(module_with(c.count, c.minimum));
    EXPECT_EQ(interface.has_value(), c.reads) << c.minimum.size() << " " << c.count.size();
  }
}

long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A megabyte of function section declares a million functions of one 1000-parameter signature:
// the reader keeps one copy of the signature, not one per function (a gigabyte).
TEST(ModuleInterface, ManyFunctionsOfOneLongSignatureCostNoCopies) {
  const auto leb = [](std::vector<std::uint8_t>& out, std::uint64_t value) {
    do {
      std::uint8_t b = value & 0x7f;
      value >>= 7;
      out.push_back(value ? b | 0x80 : b);
    } while (value);
  };
  const auto section = [&](std::vector<std::uint8_t>& module, std::uint8_t id, const std::vector<std::uint8_t>& body) {
    module.push_back(id);
    leb(module, body.size());
    module.insert(module.end(), body.begin(), body.end());
  };
  std::vector<std::uint8_t> types = {0x01, 0x60};
  leb(types, 1000);
  types.insert(types.end(), 1000, 0x7f);
  types.push_back(0x00);
  std::vector<std::uint8_t> functions;
  leb(functions, 1000000);
  functions.insert(functions.end(), 1000000, 0x00);
  const std::vector<std::uint8_t> exports = {0x01, 0x04, 'l', 'a', 's', 't', 0x00, 0xbf, 0x84, 0x3d};  // function 999999
  std::vector<std::uint8_t> module = {0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00};
  section(module, 1, types);
  section(module, 3, functions);
  section(module, 7, exports);

  const long before = max_rss_kib();
  const auto interface = read_module_interface(module);
  ASSERT_TRUE(interface) << interface.error();
  EXPECT_LT(max_rss_kib() - before, 100 * 1024);
  ASSERT_EQ(interface->exports.size(), 1u);
  EXPECT_EQ(interface->exports[0].type.params.size(), 1000u);
}

}  // namespace
