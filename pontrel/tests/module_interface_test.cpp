#include "pontrel/kessmir_backend/module_interface.h"

#include <gtest/gtest.h>

#include "guest_harness.h"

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

}  // namespace
