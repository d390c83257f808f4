#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include "kestrin_common/folder_lock.h"
#include "kestrin_common/read_file.h"

namespace {

using kestrin_common::FolderLock;
namespace fs = std::filesystem;

class FolderLockTest : public ::testing::Test {
 protected:
  fs::path dir = fs::temp_directory_path() / ("kestrin-folder-lock-" + std::to_string(::getpid()));
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
};

// A lock is per open file, so a second attempt in this very process finds the folder taken just
// as another process would.
TEST_F(FolderLockTest, OneHolderAtATimeNamedInTheFile) {
  const fs::path folder = dir / "state" / "nested";
  {
    auto first = FolderLock::try_lock(folder);
    ASSERT_TRUE(std::holds_alternative<FolderLock>(first));
    EXPECT_EQ(kestrin_common::read_file(folder / "kestrin.lock").value(), std::to_string(::getpid()) + "\n");

    const auto second = FolderLock::try_lock(folder);
    ASSERT_TRUE(std::holds_alternative<FolderLock::InUse>(second));
    EXPECT_EQ(std::get<FolderLock::InUse>(second).holder, ::getpid());
    EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "kestrin.lock") << "nothing else is made";
  }
  EXPECT_TRUE(std::holds_alternative<FolderLock>(FolderLock::try_lock(folder))) << "released with its holder";
}

// A holder killed with SIGKILL leaves the file and its id behind, but no lock.
TEST_F(FolderLockTest, AKilledHolderLeavesNoLock) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto held = FolderLock::try_lock(dir);
    const char answer = std::holds_alternative<FolderLock>(held) ? 'y' : 'n';
    (void)!::write(ready[1], &answer, 1);
    ::pause();
    ::_exit(0);
  }
  ::close(ready[1]);
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(answer, 'y');

  const auto taken = FolderLock::try_lock(dir);
  ASSERT_TRUE(std::holds_alternative<FolderLock::InUse>(taken));
  EXPECT_EQ(std::get<FolderLock::InUse>(taken).holder, child);

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(std::holds_alternative<FolderLock>(FolderLock::try_lock(dir)));
}

TEST_F(FolderLockTest, AFolderThatCannotHoldTheLockSaysWhy) {
  // The lock file's place taken by a folder, and a folder whose place is taken by a file.
  fs::create_directories(dir / "taken" / "kestrin.lock");
  std::ofstream(dir / "plain-file") << "x";
  struct Case {
    fs::path folder;
    const char* reason;
  };
  for (const Case& c : {Case{dir / "taken", "Is a directory"}, Case{dir / "plain-file" / "state", "cannot be made"}}) {
    const auto outcome = FolderLock::try_lock(c.folder);
    ASSERT_TRUE(std::holds_alternative<FolderLock::Unavailable>(outcome)) << c.folder;
    EXPECT_NE(std::get<FolderLock::Unavailable>(outcome).reason.find(c.reason), std::string::npos)
        << std::get<FolderLock::Unavailable>(outcome).reason;
  }
}

}  // namespace
