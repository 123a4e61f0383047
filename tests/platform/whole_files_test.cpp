// Whole files by name, on the system at hand: a file that must be new never replaces one that has
// its name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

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

}  // namespace
}  // namespace nw::platform
