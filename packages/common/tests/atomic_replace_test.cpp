#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kestrin_common/atomic_replace.h"
#include "kestrin_common/read_file.h"

namespace {

using namespace kestrin_common;
namespace fs = std::filesystem;

class AtomicReplaceTest : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("kestrin-atomic-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(AtomicReplaceTest, TemporaryNameReplacesTheExtensionWithTheProcessId) {
  const auto pid = std::to_string(::getpid());
  EXPECT_EQ(sibling_temporary_path("/s/catalog.json"), fs::path("/s/catalog.tmp-" + pid));
  EXPECT_EQ(sibling_temporary_path("/c/x/1.4.0-0a1b2c3d4e5f.json"), fs::path("/c/x/1.4.0-0a1b2c3d4e5f.tmp-" + pid));
  EXPECT_EQ(sibling_temporary_path("plain"), fs::path("plain.tmp-" + pid));
}

TEST_F(AtomicReplaceTest, CreatesFoldersAndReplacesWholeFiles) {
  const auto target = dir / "a" / "b" / "preferences.json";
  ASSERT_TRUE(atomic_replace(target, "first version, rather long"));
  ASSERT_TRUE(atomic_replace(target, "second"));
  EXPECT_EQ(read_file(target).value(), "second");
  EXPECT_FALSE(fs::exists(sibling_temporary_path(target)));
  ASSERT_TRUE(atomic_replace(target, ""));
  EXPECT_EQ(read_file(target).value(), "");
}

TEST_F(AtomicReplaceTest, ReportsTheStepAndPathThatFailed) {
  using Step = AtomicReplaceError::Step;
  std::ofstream(dir / "file") << "x";
  const auto folder_fails = atomic_replace(dir / "file" / "sub" / "p.json", "data");
  ASSERT_FALSE(folder_fails);
  EXPECT_EQ(folder_fails.error().step, Step::CreateFolder);
  EXPECT_EQ(folder_fails.error().path, dir / "file" / "sub");

  // A folder in the target's place: the temporary file is written, the rename fails and the
  // temporary file stays, with the old target untouched.
  const auto target = dir / "taken.json";
  fs::create_directories(target / "inside");
  const auto rename_fails = atomic_replace(target, "data");
  ASSERT_FALSE(rename_fails);
  EXPECT_EQ(rename_fails.error().step, Step::Rename);
  EXPECT_EQ(rename_fails.error().path, target);
  EXPECT_FALSE(rename_fails.error().message.empty());
  EXPECT_EQ(read_file(sibling_temporary_path(target)).value(), "data");
  EXPECT_TRUE(fs::is_directory(target / "inside"));

  // A folder in the temporary file's place: writing it fails.
  const auto blocked = dir / "blocked.json";
  fs::create_directories(sibling_temporary_path(blocked));
  const auto write_fails = atomic_replace(blocked, "data");
  ASSERT_FALSE(write_fails);
  EXPECT_EQ(write_fails.error().step, Step::WriteTemporary);
  EXPECT_EQ(write_fails.error().path, sibling_temporary_path(blocked));
}

TEST_F(AtomicReplaceTest, ReadFileReportsMissingFilesAndFolders) {
  EXPECT_EQ(read_file(dir / "absent").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_file(dir).error(), std::errc::is_a_directory);
}

}  // namespace
