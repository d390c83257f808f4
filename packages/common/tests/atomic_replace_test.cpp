/*
 * Checks that a file is replaced as a whole through a temporary sibling, which step and path a
 * failure names, and which leftover temporaries are removed. The process id in a temporary's name
 * ties these parts together: the writer puts it there, and the cleaner reads it back to tell
 * whether that process still exists. Failures are provoked by putting a file where a folder is
 * needed, or a folder where a file is needed, so they don't depend on permissions and also occur
 * for root.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kestrin_common/atomic_replace.h"
#include "kestrin_common/read_file.h"

namespace {

using namespace kestrin_common;
namespace fs = std::filesystem;

// gtest runs SetUp and TearDown around each test, so every one starts with an empty folder. The
// process id in its name keeps test runs at the same time apart.
class AtomicReplaceTest : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("kestrin-atomic-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

TEST_F(AtomicReplaceTest, TemporaryNameReplacesTheExtensionWithTheProcessId) {
  const auto pid = std::to_string(::getpid());
  EXPECT_EQ(sibling_temporary_path("/s/catalog.json"), fs::path("/s/catalog.tmp-" + pid));
  // Only the last extension goes: the dots inside "1.4.0" stay. A name without an extension, as
  // below, just gets the suffix.
  EXPECT_EQ(sibling_temporary_path("/c/x/1.4.0-0a1b2c3d4e5f.json"), fs::path("/c/x/1.4.0-0a1b2c3d4e5f.tmp-" + pid));
  EXPECT_EQ(sibling_temporary_path("plain"), fs::path("plain.tmp-" + pid));
}

TEST_F(AtomicReplaceTest, CreatesFoldersAndReplacesWholeFiles) {
  const auto target = dir / "a" / "b" / "preferences.json";
  // Neither "a" nor "b" exists yet, so this call has to make both. The second text is shorter on
  // purpose: a tail of the first would show if the old file were written over in place.
  ASSERT_TRUE(atomic_replace(target, "first version, rather long"));
  ASSERT_TRUE(atomic_replace(target, "second"));
  EXPECT_EQ(read_file(target).value(), "second");
  EXPECT_FALSE(fs::exists(sibling_temporary_path(target)));
  // Empty content is valid and leaves an empty file, not a missing one.
  ASSERT_TRUE(atomic_replace(target, ""));
  EXPECT_EQ(read_file(target).value(), "");
}

TEST_F(AtomicReplaceTest, ReportsTheStepAndPathThatFailed) {
  using Step = AtomicReplaceError::Step;
  std::ofstream(dir / "file") << "x";
  // "file" is a regular file, so no folder can be made below it. The error names that folder, not
  // the target.
  const auto folder_fails = atomic_replace(dir / "file" / "sub" / "p.json", "data");
  ASSERT_FALSE(folder_fails);
  EXPECT_EQ(folder_fails.error().step, Step::CreateFolder);
  EXPECT_EQ(folder_fails.error().path, dir / "file" / "sub");

  // A folder in the target's place: the temporary file is written, the rename fails and the
  // temporary file stays, with the old target untouched.
  const auto target = dir / "taken.json";
  // The inner folder shows afterwards that the failed rename left the content in place.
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

// The id of a process that has ended and been reaped.
pid_t ended_process() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and stdio buffers the child inherited from the test program. The
  // wait that follows is needed as well: until it is reaped, an ended child keeps its id and still
  // counts as existing.
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST_F(AtomicReplaceTest, RemovesOnlyTheTemporariesOfEndedProcesses) {
  const auto dead = std::to_string(ended_process());
  const auto own = std::to_string(::getpid());
  // The parent serves as a process that is alive but is not this one.
  const auto running = std::to_string(::getppid());
  // Nine files, of which two carry the ended id. The ids "12x", "" and "0" are no process ids, so
  // these names must never count as stale.
  for (const std::string& name : std::vector<std::string>{"catalog.tmp-" + dead, "catalog.tmp-" + own, "catalog.tmp-" + running,
                                 "preferences.tmp-" + dead, "catalog.tmp-12x", "catalog.tmp-", "catalog.tmp-0",
                                 "catalog.json", "catalog.part"}) {
    std::ofstream(dir / name) << "x";
  }
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "sub" / ("catalog.tmp-" + dead)) << "x";

  EXPECT_TRUE(is_stale_temporary(dir / ("catalog.tmp-" + dead)));
  EXPECT_FALSE(is_stale_temporary(dir / ("catalog.tmp-" + running)));
  // With a stem, only that stem's temporaries go, so the one of "preferences" waits for the call
  // without a stem.
  EXPECT_EQ(remove_stale_temporaries(dir, "catalog"), 1u);
  EXPECT_FALSE(fs::exists(dir / ("catalog.tmp-" + dead)));
  EXPECT_TRUE(fs::exists(dir / ("preferences.tmp-" + dead)));
  EXPECT_EQ(remove_stale_temporaries(dir), 1u);
  std::size_t left = 0;
  // The bool adds 0 or 1, so the folder "sub" is not counted: nine files less the two removed
  // leave 7.
  for (const auto& entry : fs::directory_iterator(dir)) left += entry.is_regular_file();
  EXPECT_EQ(left, 7u);  // own, running, the three malformed names, catalog.json, catalog.part
  EXPECT_TRUE(fs::exists(dir / "sub" / ("catalog.tmp-" + dead)));  // not below the folder
  EXPECT_EQ(remove_stale_temporaries(dir / "absent"), 0u);
}

TEST_F(AtomicReplaceTest, ReadFileReportsMissingFilesAndFolders) {
  EXPECT_EQ(read_file(dir / "absent").error(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(read_file(dir).error(), std::errc::is_a_directory);
}

}  // namespace
