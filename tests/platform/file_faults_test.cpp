// The failing-call hook of file.h on the system at hand: for each kind of call, the n-th call
// fails with the chosen error and the system's words for it, changes nothing on disk and is told
// to no observer, while the calls before and after it go on as usual. An atomic write that fails
// at any of its steps leaves no temporary file and the target as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/whole_files.h"

namespace nw::platform {
namespace {

constexpr uint64_t four_gib = 4294967296ULL;

std::string bytes_of(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The system's words for the error: exact on POSIX; Windows and Wine word theirs differently, so
// there only their shape is checked.
void expect_reason(IoResult result, const char* posix_words) {
  const std::string words = reason(result);
#ifdef _WIN32
  (void)posix_words;
  ASSERT_FALSE(words.empty());
  EXPECT_NE(words.back(), '.');
  EXPECT_NE(words.back(), '\n');
#else
  EXPECT_EQ(words, posix_words);
#endif
}

struct CountingObserver : FileObserver {
  void opened(const File&, const std::string&, bool) override { ++told; }
  void wrote(const File&, uint64_t, const void*, size_t) override { ++told; }
  void resized(const File&, uint64_t) override { ++told; }
  void synced(const File&) override { ++told; }
  void removed(const std::string&) override { ++told; }
  void renamed(const std::string&, const std::string&) override { ++told; }
  void folder_synced(const std::string&) override { ++told; }
  int told = 0;
};

// Public throughout: the cases of the table work on it from outside.
class FileFaults : public ::testing::Test {
 public:
  void SetUp() override {
    std::random_device random;
    do {
      folder_ =
          std::filesystem::temp_directory_path() / ("namewell-faults-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(folder_));
    observe_files(&observer_);
  }
  void TearDown() override {
    inject_file_faults(nullptr);
    observe_files(nullptr);
    release_scene();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // The scene every call works on, made anew: the open file "open" holding "abcdef" with a map
  // of its first 3 bytes, and the files n1..n3.
  void make_scene() {
    release_scene();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directory(folder_);
    ASSERT_TRUE(create_new_file(in_folder("open"), &file_));
    ASSERT_TRUE(write_at(file_, 0, "abcdef", 6));
    ASSERT_TRUE(map_file(file_, 3, four_gib, &maps_[0]));
    for (int k = 1; k <= 3; ++k) std::ofstream(name(k), std::ios::binary) << k;
  }
  void release_scene() {
    for (FileMap& map : maps_) unmap_file(&map);
    close_file(&file_);
  }
  std::string in_folder(const std::string& name) const { return (folder_ / name).string(); }
  std::string name(int k) const { return in_folder("n" + std::to_string(k)); }

  // All that a call could change: the folder's names and bytes, the maps, what the observer was
  // told.
  std::string state() const {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string name = entry.path().filename().string();
      entries.push_back(entry.is_directory() ? name + "/" : name + ":" + bytes_of(entry.path()));
    }
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const std::string& entry : entries) text += entry + "\n";
    for (const FileMap& map : maps_) {
      text += "map " + std::to_string(map.data != nullptr) + " " + std::to_string(map.reach) + "\n";
    }
    return text + "told " + std::to_string(observer_.told);
  }

  std::filesystem::path folder_;
  File file_;
  FileMap maps_[4];
  CountingObserver observer_;
};

TEST_F(FileFaults, TheNthCallOfEachKindFailsWithTheChosenErrorAndChangesNothing) {
  using Call = std::function<IoResult(FileFaults&, int k)>;
  const struct {
    const char* name;
    FileCall kind;
    int error;
    const char* words;
    Call call;
  } cases[] = {
      {"create_new_file", FileCall::create, EMFILE, "Too many open files",
       [](FileFaults& t, int k) {
         File made;
         const IoResult created = create_new_file(t.in_folder("new" + std::to_string(k)), &made);
         close_file(&made);
         return created;
       }},
      {"make_folder", FileCall::create, EACCES, "Permission denied",
       [](FileFaults& t, int k) { return make_folder(t.in_folder("folder" + std::to_string(k))); }},
      {"write_at", FileCall::write, ENOSPC, "No space left on device",
       [](FileFaults& t, int k) {
         const char byte = "xyz"[k - 1];
         return write_at(t.file_, static_cast<uint64_t>(k - 1), &byte, 1);
       }},
      {"set_file_size", FileCall::resize, EFBIG, "File too large",
       [](FileFaults& t, int k) { return set_file_size(t.file_, 6 + static_cast<uint64_t>(k)); }},
      {"sync_file of an open file", FileCall::sync, EIO, "Input/output error",
       [](FileFaults& t, int) { return sync_file(t.file_); }},
      {"sync_file by name", FileCall::sync, EIO, "Input/output error",
       [](FileFaults& t, int k) { return sync_file(t.name(k)); }},
      {"map_file", FileCall::map, ENOMEM, "Cannot allocate memory",
       [](FileFaults& t, int k) { return map_file(t.file_, 6, four_gib, &t.maps_[k]); }},
      {"ensure_mapped", FileCall::map, ENOMEM, "Cannot allocate memory",
       [](FileFaults& t, int k) {
         return ensure_mapped(t.file_, 3 + static_cast<uint64_t>(k), &t.maps_[0]);
       }},
      {"rename_without_replacing", FileCall::rename, EACCES, "Permission denied",
       [](FileFaults& t, int k) {
         return rename_without_replacing(t.name(k), t.in_folder("renamed" + std::to_string(k)));
       }},
      {"remove_file", FileCall::remove, EROFS, "Read-only file system",
       [](FileFaults& t, int k) { return remove_file(t.name(k)); }},
      {"sync_folder_of", FileCall::folder_sync, EIO, "Input/output error",
       [](FileFaults& t, int k) { return sync_folder_of(t.name(k)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_scene();
    FaultPlan plan{c.kind, 2, c.error};
    inject_file_faults(&plan);
    const IoResult first = c.call(*this, 1);
    EXPECT_TRUE(first) << reason(first);
    const std::string before = state();
    const IoResult second = c.call(*this, 2);
    EXPECT_EQ(second.error, c.error);
    expect_reason(second, c.words);
    EXPECT_EQ(state(), before) << "the failing call changed something or was observed";
    const IoResult third = c.call(*this, 3);
    inject_file_faults(nullptr);
    EXPECT_TRUE(third) << reason(third);
    EXPECT_EQ(plan.seen, 3);
  }
}

// A write that fails before its rename leaves the target and the folder as they were; one whose
// folder sync fails has replaced the target already, and says so by its failure.
TEST_F(FileFaults, AFailingAtomicWriteLeavesNoTemporaryFileBehind) {
  const struct {
    FileCall kind;
    const char* target_after;
  } cases[] = {
      {FileCall::create, "old"}, {FileCall::write, "old"},       {FileCall::sync, "old"},
      {FileCall::rename, "old"}, {FileCall::folder_sync, "new"},
  };
  const std::string target = in_folder("book.vcf");
  std::ofstream(target, std::ios::binary) << "old";
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    FaultPlan plan{c.kind, 1, ENOSPC};
    inject_file_faults(&plan);
    const IoResult written = write_file_atomically(target, "new", Flush::now);
    inject_file_faults(nullptr);
    EXPECT_EQ(written.error, ENOSPC);
    expect_reason(written, "No space left on device");
    EXPECT_EQ(bytes_of(target), c.target_after);
    std::vector<std::string> names;
    ASSERT_TRUE(regular_files_in(folder_.string(), &names));
    EXPECT_EQ(names, std::vector<std::string>{"book.vcf"});
    std::ofstream(target, std::ios::binary) << "old";
  }
  ASSERT_TRUE(write_file_atomically(target, "new", Flush::now)) << "and without a plan it works";
  EXPECT_EQ(bytes_of(target), "new");
}

// Written piece by piece, the file holds every piece in order; a source that gives up, or a
// failing write of a later piece, leaves the target as it was and no temporary file behind.
TEST_F(FileFaults, APieceWiseAtomicWriteIsWholeOrNothing) {
  const std::string target = in_folder("book.vcf");
  const auto pieces_then = [](Piece end) {
    return [end, n = 0](std::string* piece) mutable {
      *piece = "piece " + std::to_string(++n) + ";";
      return n < 3 ? Piece::more : end;
    };
  };
  const struct {
    const char* name;
    Piece end;
    int failing_write;  // 0: none
    int error;          // of the write; 0: it succeeds
    const char* target_after;
  } cases[] = {
      {"three pieces", Piece::last, 0, 0, "piece 1;piece 2;piece 3;"},
      {"the source gives up", Piece::give_up, 0, given_up().error, "old"},
      {"the second piece cannot be written", Piece::last, 2, ENOSPC, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(target, std::ios::binary) << "old";
    FaultPlan plan{FileCall::write, c.failing_write, ENOSPC};
    inject_file_faults(&plan);
    const IoResult written = write_file_atomically(target, pieces_then(c.end), Flush::now);
    inject_file_faults(nullptr);
    EXPECT_EQ(written.error, c.error);
    EXPECT_EQ(bytes_of(target), c.target_after);
    std::vector<std::string> names;
    ASSERT_TRUE(regular_files_in(folder_.string(), &names));
    EXPECT_EQ(names, std::vector<std::string>{"book.vcf"});
  }
}

}  // namespace
}  // namespace nw::platform
