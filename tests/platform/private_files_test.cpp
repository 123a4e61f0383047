// Files and folders by name on POSIX systems are private: a file write_file_atomically() creates
// is 0600 and a folder make_folder() creates 0700 under every umask (also one that would take
// the owner's own rights away), a file it rewrites keeps its mode (and its owner and group, where
// the process may give them), a folder that was there keeps its own, and a link planted at the
// name of a temporary file is never followed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/whole_files.h"

namespace nw::platform {
namespace {

// The mode in octal digits, as ls and chmod show it.
std::string octal(unsigned mode) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04o", mode);
  return digits;
}

std::string mode_of(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return octal(info.st_mode & 07777);
}

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PrivateFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    do {
      folder_ =
          std::filesystem::temp_directory_path() / ("namewell-private-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(folder_));
    found_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(found_umask_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string in_folder(const std::string& name) const { return (folder_ / name).string(); }

  std::filesystem::path folder_;
  mode_t found_umask_ = 0;
};

TEST_F(PrivateFiles, WhatIsCreatedIsTheOwnersAloneWhateverTheUmask) {
  for (const mode_t mask : {00, 022, 027, 0277}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    ::umask(mask);
    const std::string name = "u" + std::to_string(mask);
    for (const Flush flush : {Flush::now, Flush::later}) {
      const std::string file = in_folder(name + (flush == Flush::now ? ".now" : ".later"));
      ASSERT_TRUE(write_file_atomically(file, "card", flush));
      EXPECT_EQ(mode_of(file), "0600");
    }
    const std::string folder = in_folder(name + ".d");
    ASSERT_TRUE(make_folder(folder));
    EXPECT_EQ(mode_of(folder), "0700");
    ASSERT_TRUE(write_file_atomically(folder + "/inside", "card", Flush::now))
        << "the owner can write in the folder made";
  }
}

TEST_F(PrivateFiles, ARewrittenFileKeepsItsModeAndAFolderThatWasThereKeepsItsOwn) {
  for (const unsigned mode : {0600u, 0640u, 0644u, 0604u, 0400u}) {
    SCOPED_TRACE(mode);
    const std::string file = in_folder("card" + std::to_string(mode) + ".vcf");
    std::ofstream(file, std::ios::binary) << "old";
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
    ASSERT_TRUE(write_file_atomically(file, "new", Flush::now));
    EXPECT_EQ(bytes_of(file), "new");
    EXPECT_EQ(mode_of(file), octal(mode));
  }
  const std::string folder = in_folder("shared");
  std::filesystem::create_directory(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  ASSERT_TRUE(make_folder(folder));
  EXPECT_EQ(mode_of(folder), "0755");
}

// Only a process that may give files away can show it; others keep the owner by being it.
TEST_F(PrivateFiles, ARewrittenFileKeepsItsOwnerAndGroupWhereTheProcessMayGiveThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser gives a file another owner";
  const std::string file = in_folder("theirs.vcf");
  std::ofstream(file, std::ios::binary) << "old";
  ASSERT_EQ(::chown(file.c_str(), 4321, 8765), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(write_file_atomically(file, "new", Flush::now));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, 4321u);
  EXPECT_EQ(info.st_gid, 8765u);
  EXPECT_EQ(octal(info.st_mode & 07777), "0640");
}

// The temporary file's name carries a random part, so names planted in advance are never met:
// links at the names a guessable scheme would use (".NAME.PID-N.tmp", N from 1 to 100), one to a
// file of the victim's and the rest to names that do not exist yet, are left as they are, and the
// target gets its bytes all the same.
TEST_F(PrivateFiles, ALinkPlantedAtATemporaryNameIsNeverFollowed) {
  const std::string victim = in_folder("victim");
  std::ofstream(victim, std::ios::binary) << "victim's own";
  const std::string stem = in_folder(".book.vcf." + std::to_string(::getpid()) + "-");
  const std::string to_victim = stem + "1.tmp";
  const std::string to_nowhere = stem + "2.tmp";
  ASSERT_EQ(::symlink(victim.c_str(), to_victim.c_str()), 0);
  ASSERT_EQ(::symlink(in_folder("made-through-a-link").c_str(), to_nowhere.c_str()), 0);
  for (int n = 3; n <= 100; ++n) {
    const std::string planted = stem + std::to_string(n) + ".tmp";
    ASSERT_EQ(::symlink(in_folder("made-through-a-link").c_str(), planted.c_str()), 0);
  }

  const std::string target = in_folder("book.vcf");
  ASSERT_TRUE(write_file_atomically(target, "contacts", Flush::now));
  EXPECT_EQ(bytes_of(target), "contacts");
  EXPECT_EQ(mode_of(target), "0600");
  EXPECT_EQ(bytes_of(victim), "victim's own");
  EXPECT_FALSE(file_exists(in_folder("made-through-a-link")));
  EXPECT_TRUE(std::filesystem::is_symlink(to_victim));
  EXPECT_TRUE(std::filesystem::is_symlink(to_nowhere));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
    names.push_back(entry.path().filename().string());
  }
  std::vector<std::string> expected = {"book.vcf", "victim"};
  for (int n = 1; n <= 100; ++n) {
    expected.push_back(".book.vcf." + std::to_string(::getpid()) + "-" + std::to_string(n) +
                       ".tmp");
  }
  std::sort(names.begin(), names.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected) << "no temporary file of its own is left";
}

}  // namespace
}  // namespace nw::platform
