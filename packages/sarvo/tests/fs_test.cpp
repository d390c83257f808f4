/*
 * Checks the asynchronous file functions against a real folder in the system's temporary
 * directory. Each test runs a small coroutine with block_on() and compares what it returns. The
 * result has two layers: the outer one tells whether the task itself ended normally, and the value
 * inside carries the outcome of the file work.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "sarvo/sarvo.h"

namespace {

namespace fs = std::filesystem;

class FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes that run side by side out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("sarvo-fs-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process id may have left. The folder is not created
    // here, so tests start without it.
    fs::remove_all(root_);
    auto runtime = sarvo::Runtime::create({.worker_threads = 2});
    if (!runtime) throw std::runtime_error("runtime");
    runtime_.emplace(std::move(*runtime));
  }
  void TearDown() override {
    // The runtime is destroyed before the folder that its tasks work in is removed.
    runtime_.reset();
    fs::remove_all(root_);
  }

  fs::path root_;
  std::optional<sarvo::Runtime> runtime_;
};

sarvo::fs::Bytes bytes_of(std::string_view text) {
  sarvo::fs::Bytes out(text.size());
  std::memcpy(out.data(), text.data(), text.size());
  return out;
}

// Returns the text read back, or the name of the failing step with its error message, so that a
// failed comparison in the test shows where it stopped.
sarvo::Task<std::string> write_then_read(fs::path folder) {
  auto made = co_await sarvo::fs::create_dir_all(folder);
  if (!made) co_return "mkdir: " + made.error().message();
  auto file = co_await sarvo::fs::File::create(folder / "out.bin");
  if (!file) co_return "create: " + file.error().message();
  // Each write continues where the last one ended, so the three pieces must join up as "hello
  // async files".
  for (const char* piece : {"hello ", "async ", "files"}) {
    auto written = co_await file->write_all(bytes_of(piece));
    if (!written) co_return "write: " + written.error().message();
  }
  auto synced = co_await file->sync_all();
  if (!synced) co_return "sync: " + synced.error().message();
  auto back = co_await sarvo::fs::read(folder / "out.bin");
  if (!back) co_return "read: " + back.error().message();
  co_return std::string(reinterpret_cast<const char*>(back->data()), back->size());
}

TEST_F(FsTest, WritesSyncsAndReadsBack) {
  // Neither the root nor "a" exists yet, so create_dir_all() has to make three levels.
  auto result = runtime_->block_on(write_then_read(root_ / "a" / "b"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, "hello async files");
}

// A default error_code stands for success, so a read that wrongly succeeds fails the comparison in
// the test.
sarvo::Task<std::error_code> read_error(fs::path path) {
  auto back = co_await sarvo::fs::read(path);
  co_return back ? std::error_code{} : back.error();
}

sarvo::Task<std::error_code> create_error(fs::path path) {
  auto file = co_await sarvo::fs::File::create(path);
  co_return file ? std::error_code{} : file.error();
}

TEST_F(FsTest, ReportsTheOperatingSystemError) {
  auto missing = runtime_->block_on(read_error(root_ / "missing"));
  ASSERT_TRUE(missing.has_value());
  EXPECT_EQ(*missing, std::errc::no_such_file_or_directory);
  // Creating a file does not create its parent folders, hence the same error as for a missing
  // file.
  auto no_folder = runtime_->block_on(create_error(root_ / "no" / "such" / "file"));
  ASSERT_TRUE(no_folder.has_value());
  EXPECT_EQ(*no_folder, std::errc::no_such_file_or_directory);
}

sarvo::Task<std::string> create_truncates(fs::path path) {
  auto file = co_await sarvo::fs::File::create(path);
  if (!file) co_return "create failed";
  (void)co_await file->write_all(bytes_of("new"));
  co_return "ok";
}

TEST_F(FsTest, CreateCutsAnExistingFile) {
  fs::create_directories(root_);
  // The temporary stream is closed at the end of this statement, so the old content is on file
  // before the task opens it.
  std::ofstream(root_ / "f") << "a much longer old content";
  auto result = runtime_->block_on(create_truncates(root_ / "f"));
  ASSERT_EQ(result.value(), "ok");
  std::ifstream in(root_ / "f");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  // Without truncation the old tail would remain: "newuch longer old content".
  EXPECT_EQ(content, "new");
}

}  // namespace
