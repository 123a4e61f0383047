// The file interface the store builds on, on the system at hand: files are created exclusively
// and only existing files open, bytes pass unchanged (line ends and Ctrl-Z included), a map
// starts from an empty file and follows the file as it grows to exact sizes, stores into it
// reach the file at once, the writer's lock keeps every other writer out while its own and every
// reader's reads and writes go on, a reader waits for the content lock, and a copy in memory
// keeps what it copied.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

#include "platform/file.h"
#include "platform/io_result.h"
#include "platform/whole_files.h"

namespace nw::platform {
namespace {

constexpr uint64_t four_gib = 4294967296ULL;

// Bytes that a text-mode stream would change or stop at, repeated to n bytes.
std::string awkward_bytes(size_t n, char first) {
  static const std::string pattern(
      "\r\n\x1a\0\xff\n\r"
      "a",
      8);
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = i == 0 ? first : pattern[i % pattern.size()];
  return bytes;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    do {
      folder_ = std::filesystem::temp_directory_path() /
                ("namewell-platform-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(folder_));
    path_ = (folder_ / "f.edb").string();
  }
  void TearDown() override {
    for (FileMap& map : maps_) unmap_file(&map);
    for (File& file : files_) close_file(&file);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Files and maps made through these are released at the end of the test.
  File& created() {
    files_.emplace_back();
    EXPECT_TRUE(create_new_file(path_, &files_.back()));
    return files_.back();
  }
  File& opened() {
    files_.emplace_back();
    EXPECT_TRUE(open_for_update(path_, &files_.back()));
    return files_.back();
  }
  FileMap& mapped(const File& file, uint64_t size) {
    maps_.emplace_back();
    EXPECT_TRUE(map_file(file, size, four_gib, &maps_.back()));
    return maps_.back();
  }
  std::string on_disk() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static std::string in_map(const FileMap& map, uint64_t size) {
    return std::string(reinterpret_cast<const char*>(map.data), size);
  }

  std::filesystem::path folder_;
  std::string path_;
  std::deque<File> files_;  // a deque keeps references to its elements valid as it grows
  std::deque<FileMap> maps_;
};

TEST_F(FileTest, CreationIsExclusive) {
  File& first = created();
  ASSERT_TRUE(write_at(first, 0, "abc", 3));
  close_file(&first);
  File second;
  const IoResult again = create_new_file(path_, &second);
  EXPECT_FALSE(again);
  EXPECT_TRUE(already_exists(again)) << reason(again);
  EXPECT_EQ(on_disk(), "abc") << "an existing file is neither truncated nor written";
  const IoResult nowhere = create_new_file((folder_ / "missing" / "f.edb").string(), &second);
  EXPECT_FALSE(nowhere);
  EXPECT_FALSE(already_exists(nowhere)) << "a missing folder is another failure";
}

TEST_F(FileTest, OnlyExistingFilesOpen) {
  std::filesystem::create_directory(folder_ / "a folder");
  std::ofstream(path_, std::ios::binary) << "x";
  const struct {
    std::filesystem::path path;
    bool readable;
    bool updatable;
  } cases[] = {
      {folder_ / "f.edb", true, true},
      {folder_ / "missing.edb", false, false},
      {folder_ / "missing" / "f.edb", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    EXPECT_EQ(static_cast<bool>(can_open_for_reading(c.path.string())), c.readable);
    File file;
    const bool updatable = static_cast<bool>(open_for_update(c.path.string(), &file));
    EXPECT_EQ(updatable, c.updatable);
    if (updatable) close_file(&file);
  }
  File folder;
  EXPECT_FALSE(open_for_update((folder_ / "a folder").string(), &folder));
}

TEST_F(FileTest, AMapFollowsTheFileFromEmptyToExactSizes) {
  File& file = created();
  FileMap& map = mapped(file, 0);
  std::string expected;
  const size_t sizes[] = {1, 146, 147, 4095, 4096, 4097, 65536, 70001};
  for (size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string tail = awkward_bytes(size - expected.size(), static_cast<char>(size));
    ASSERT_TRUE(write_at(file, expected.size(), tail.data(), tail.size()));
    ASSERT_TRUE(ensure_mapped(file, size, &map));
    expected += tail;
    uint64_t reported = 0;
    ASSERT_TRUE(file_size(file, &reported));
    EXPECT_EQ(reported, size) << "the file holds exactly the bytes written";
    EXPECT_TRUE(in_map(map, size) == expected);
    EXPECT_TRUE(on_disk() == expected);
  }
}

TEST_F(FileTest, StoresIntoTheMapReachTheFileAtOnceAndSurviveGrowth) {
  File& file = created();
  const std::string start = awkward_bytes(5000, 'a');
  ASSERT_TRUE(write_at(file, 0, start.data(), start.size()));
  FileMap& map = mapped(file, start.size());
  std::string expected = start;
  for (size_t at : {size_t{0}, size_t{4095}, size_t{4999}}) {
    map.data[at] = '\x1a';
    expected[at] = '\x1a';
  }
  EXPECT_TRUE(on_disk() == expected) << "before any growth";
  ASSERT_TRUE(write_at(file, expected.size(), "\n\r", 2));
  ASSERT_TRUE(ensure_mapped(file, expected.size() + 2, &map));
  expected += "\n\r";
  map.data[1] = 'Z';
  expected[1] = 'Z';
  EXPECT_TRUE(in_map(map, expected.size()) == expected);
  EXPECT_TRUE(on_disk() == expected) << "after growth";
}

// The writer's lock: every other open file (of this process too) is refused it and finds it
// held, and a whole-file read is refused; the file's bytes stay open to the writer's own reads,
// writes and map and to every reader's reads (locks on Windows are mandatory, so a lock on the
// content would refuse them there).
TEST_F(FileTest, TheWritersLockKeepsOtherWritersOutButNoReads) {
  File& owner = created();
  ASSERT_TRUE(lock_for_writing(owner));
  FileMap& map = mapped(owner, 0);
  ASSERT_TRUE(write_at(owner, 0, "ab\r\n", 4));
  ASSERT_TRUE(ensure_mapped(owner, 4, &map));
  map.data[0] = 'M';
  EXPECT_EQ(in_map(map, 4), "Mb\r\n");

  File& other = opened();
  EXPECT_TRUE(locked_by_another(lock_for_writing(other))) << "a second open file";
  EXPECT_TRUE(locked_by_another(test_writer_lock(other)));
  std::string copy;
  EXPECT_TRUE(locked_by_another(read_file_shared(path_, 100, &copy))) << "a salvage's read";
  close_file(&other);
  EXPECT_FALSE(lock_for_writing(opened())) << "closing another open file keeps the lock";
  File& reader = opened();
  char bytes[4] = {};
  EXPECT_TRUE(read_at(reader, 0, bytes, 4)) << "a reader reads beside the writer";
  EXPECT_EQ(std::string(bytes, 4), "Mb\r\n");
  EXPECT_TRUE(hold_copy_lock(reader));
  EXPECT_TRUE(release_copy_lock(reader));

  ASSERT_TRUE(write_at(owner, 4, "z", 1));
  ASSERT_TRUE(ensure_mapped(owner, 5, &map));
  EXPECT_EQ(in_map(map, 5), "Mb\r\nz");
  unmap_file(&map);
  close_file(&owner);
  EXPECT_EQ(on_disk(), "Mb\r\nz");
  File& next = opened();
  EXPECT_TRUE(test_writer_lock(next)) << "closing the owner ends the lock";
  EXPECT_TRUE(lock_for_writing(next)) << "and the test left nothing held";
}

// The copy lock: readers share it, the writer's test finds a copy under way while any reader
// holds it (trying again for no longer than it is told).
TEST_F(FileTest, TheCopyLockIsSharedAndNoLockCallWaits) {
  File& writer = created();
  ASSERT_TRUE(write_at(writer, 0, "abcd", 4));
  ASSERT_TRUE(lock_for_writing(writer));
  File& first_reader = opened();
  File& second_reader = opened();
  EXPECT_TRUE(copies_end_within(writer, 0)) << "no copy under way";
  ASSERT_TRUE(hold_copy_lock(first_reader));
  ASSERT_TRUE(hold_copy_lock(second_reader)) << "readers share it";
  EXPECT_FALSE(copies_end_within(writer, 20)) << "two copies under way";
  ASSERT_TRUE(release_copy_lock(first_reader));
  EXPECT_FALSE(copies_end_within(writer, 0)) << "one copy under way";
  ASSERT_TRUE(release_copy_lock(second_reader));
  EXPECT_TRUE(copies_end_within(writer, 0)) << "the copies ended";
}

// A copy in memory keeps the bytes it was made with, whatever the file does next.
TEST_F(FileTest, ACopyInMemoryIsNoViewOfTheFile) {
  File& file = created();
  ASSERT_TRUE(write_at(file, 0, "abcd", 4));
  FileMap copy;
  ASSERT_TRUE(copy_into_memory(file, 4, &copy));
  ASSERT_TRUE(write_at(file, 0, "wxyz", 4));
  copy.data[3] = 'D';
  EXPECT_EQ(in_map(copy, 4), "abcD");
  EXPECT_EQ(on_disk(), "wxyz");
  unmap_file(&copy);
}

}  // namespace
}  // namespace nw::platform
