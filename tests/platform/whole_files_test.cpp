// Whole files by name, on the system at hand: a file that must be new never replaces one that has
// its name, and a file is replaced or removed only while it is still as it was read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/io_result.h"
#include "platform/whole_files.h"

namespace nw::platform {
namespace {

class WholeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    do {
      folder_ =
          std::filesystem::temp_directory_path() / ("namewell-whole-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(folder_));
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  static std::string on_disk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // The names in the folder: no temporary file may be left among them.
  size_t entries() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder_),
                                             std::filesystem::directory_iterator()));
  }

  std::filesystem::path folder_;
};

TEST_F(WholeFiles, ANewFileNeverReplacesOne) {
  for (const Flush flush : {Flush::now, Flush::batch}) {
    const std::string taken = path("taken.vcf");
    put(taken, "another program's card");
    const IoResult refused = write_new_file_atomically(taken, "ours", flush);
    EXPECT_TRUE(already_exists(refused)) << reason(refused);
    EXPECT_EQ(on_disk(taken), "another program's card");

    const std::string fresh = path("fresh.vcf");
    ASSERT_TRUE(write_new_file_atomically(fresh, "ours", flush));
    EXPECT_EQ(on_disk(fresh), "ours");
    EXPECT_EQ(entries(), 2u);
    std::filesystem::remove(taken);
    std::filesystem::remove(fresh);
  }
}

// Every way another program may change a file between its read and its replacement or removal
// stops both and leaves that program's change; an unchanged file is replaced or removed.
TEST_F(WholeFiles, AFileChangedSinceItWasReadIsNeitherReplacedNorRemoved) {
  const std::string card = path("card.vcf");
  const struct {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"unchanged", [] {}},
      {"other bytes of the same size, its time set back",
       [&] {
         const auto time = std::filesystem::last_write_time(card);
         put(card, "BEGIN:card two\n");
         std::filesystem::last_write_time(card, time);
       }},
      {"longer", [&] { put(card, "BEGIN:card one\nTEL:1\n"); }},
      {"shorter", [&] { put(card, "BEGIN:card\n"); }},
      {"another file with the same bytes renamed over it",
       [&] {
         put(path("other"), "BEGIN:card one\n");
         std::filesystem::rename(path("other"), card);
       }},
      {"removed", [&] { std::filesystem::remove(card); }},
  };
  for (const auto& c : cases) {
    for (const bool removing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (removing ? ", removing" : ", replacing"));
      put(card, "BEGIN:card one\n");
      std::string bytes;
      FileStamp stamp;
      ASSERT_TRUE(read_whole_file(card, &bytes, &stamp));
      ASSERT_EQ(bytes, "BEGIN:card one\n");
      c.change();
      const bool there = std::filesystem::exists(card);
      const std::string left = there ? on_disk(card) : "";
      const AsRead read{stamp, bytes};
      const IoResult result = removing ? remove_file_if_unchanged(card, read)
                                       : replace_file_if_unchanged(card, "ours", read, Flush::now);
      const bool kept = std::filesystem::exists(card);
      const std::string now = kept ? on_disk(card) : "";
      if (std::string(c.what) == "unchanged") {
        EXPECT_TRUE(result) << reason(result);
        EXPECT_EQ(kept, !removing);
        EXPECT_EQ(now, removing ? "" : "ours");
      } else {
        EXPECT_TRUE(was_changed_since_read(result)) << reason(result);
        EXPECT_EQ(kept, there);
        EXPECT_EQ(now, left);
      }
      EXPECT_EQ(entries(), kept ? 1u : 0u) << "no temporary file left";
    }
  }
}

// A file read with a size it must not pass: one larger is told so and costs no memory; one at
// the size is read whole, with the stamp of the file as it was opened.
TEST_F(WholeFiles, AFileLargerThanItsLimitIsNotRead) {
  const struct {
    size_t size;
    bool larger;
  } cases[] = {{0, false}, {10, false}, {11, true}, {100000, true}};
  for (const auto& c : cases) {
    const std::string name = path("card" + std::to_string(c.size));
    put(name, std::string(c.size, 'x'));
    std::string bytes = "left over";
    FileStamp stamp;
    bool larger = !c.larger;
    ASSERT_TRUE(read_whole_file(name, 10, &bytes, &stamp, &larger)) << c.size;
    EXPECT_EQ(larger, c.larger) << c.size;
    EXPECT_EQ(bytes, c.larger ? "" : std::string(c.size, 'x')) << c.size;
    EXPECT_EQ(stamp.size, c.size);
  }
  std::string bytes;
  FileStamp stamp;
  bool larger = false;
  EXPECT_FALSE(read_whole_file(path("missing"), 10, &bytes, &stamp, &larger));
}

// A folder's regular files are its plain files and the links that lead to one, in name order;
// folders, links to folders and links to nothing are not among them.
TEST_F(WholeFiles, TheRegularFilesOfAFolderAreThoseThatReadAsFiles) {
  put(path("b.vcf"), "b");
  put(path("a.vcf"), "a");
  std::filesystem::create_directory(folder_ / "sub");
  std::vector<std::string> expected = {"a.vcf", "b.vcf"};
#ifndef _WIN32
  std::filesystem::create_symlink(folder_ / "a.vcf", folder_ / "link.vcf");
  std::filesystem::create_directory_symlink(folder_ / "sub", folder_ / "sub-link");
  std::filesystem::create_symlink(folder_ / "none", folder_ / "gone.vcf");
  expected.push_back("link.vcf");
#endif
  std::vector<std::string> names;
  ASSERT_TRUE(regular_files_in(folder_.string(), &names));
  EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace nw::platform
