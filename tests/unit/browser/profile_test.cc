/*
 * Tests profile preparation: prepare_persistent_profile creates the directory tree, adds an empty
 * .vorn-profile marker and removes a leftover DevToolsActivePort, but first refuses if a
 * SingletonLock symbolic link names a live process. create_throwaway_profile makes a fresh vorn-
 * directory directly in the temp directory.
 */
#include "browser/profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "unit/browser/browser_test_util.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// Reads a whole file byte for byte into a string.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(PersistentProfile, CreatedWithMarkerAndWithoutStalePort) {
  ScratchDir tmp;
  const fs::path dir = tmp / "deep/er/profile";
  ASSERT_TRUE(prepare_persistent_profile(dir).ok());
  EXPECT_TRUE(fs::is_directory(dir));
  EXPECT_TRUE(fs::is_regular_file(dir / ".vorn-profile"));
  EXPECT_EQ(fs::file_size(dir / ".vorn-profile"), 0u);

  // A second launch keeps the marker as it is and drops the old port file.
  tmp.write("deep/er/profile/.vorn-profile", "kept");
  tmp.write("deep/er/profile/DevToolsActivePort", "9222\n/devtools/browser/old\n");
  ASSERT_TRUE(prepare_persistent_profile(dir).ok());
  EXPECT_EQ(read(dir / ".vorn-profile"), "kept");
  EXPECT_FALSE(fs::exists(dir / "DevToolsActivePort"));
}

TEST(PersistentProfile, RefusedWhileItsLockNamesALiveProcess) {
  ScratchDir tmp;
  fs::create_directories(tmp / "p");
  const std::string pid = std::to_string(getpid());
  // The lock is a symbolic link whose target ends in a dash and a pid; this test's own pid
  // guarantees a live owner.
  fs::create_symlink("somehost-" + pid, tmp / "p/SingletonLock");
  tmp.write("p/DevToolsActivePort", "1\n");
  auto r = prepare_persistent_profile(tmp / "p");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(),
            "profile " + (tmp / "p").string() + " is already in use by a running Chrome (pid " + pid + ");");
  EXPECT_TRUE(r.error().causes().empty());
  // Nothing after the check happened.
  EXPECT_FALSE(fs::exists(tmp / "p/.vorn-profile"));
  EXPECT_TRUE(fs::exists(tmp / "p/DevToolsActivePort"));
}

TEST(PersistentProfile, LocksWithoutALiveOwnerAreLeftAlone) {
  // A pid from a process that has ended and been reaped.
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  int st;
  waitpid(dead, &st, 0);

  // Each target gives no usable positive pid or names no live process: an empty or non-numeric
  // tail, zero with or without a plus, a number too large, or a dead pid. In every case the lock
  // is neither honored nor removed.
  const std::string targets[] = {
      "host-" + std::to_string(dead),
      "host-0",   // kill(0, 0) would probe our own process group
      "host-+0",
      "host-",
      "host-12x",
      "host-99999999999",
      "no-dash-at-the-end-",
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target);
    ScratchDir tmp;
    fs::create_symlink(target, tmp / "SingletonLock");
    ASSERT_TRUE(prepare_persistent_profile(tmp.path()).ok());
    EXPECT_EQ(fs::read_symlink(tmp / "SingletonLock"), target);  // the lock stays
  }
  // A regular file named SingletonLock is not read, even when it holds a live pid.
  ScratchDir regular;  // not a symbolic link: ignored
  regular.write("SingletonLock", std::to_string(getpid()));
  EXPECT_TRUE(prepare_persistent_profile(regular.path()).ok());
}

TEST(PersistentProfile, Failures) {
  ScratchDir tmp;
  auto file = tmp.write("file", "");
  // Creating sub inside a regular file fails, and the cause is the system's error text.
  auto r = prepare_persistent_profile(file / "sub");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "could not create profile directory " + (file / "sub").string());
  EXPECT_EQ(r.error().causes(), std::vector<std::string>{"Not a directory"});

  fs::create_directories(tmp / "p/.vorn-profile");  // the marker's name is taken by a directory
  r = prepare_persistent_profile(tmp / "p");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "could not mark profile directory " + (tmp / "p").string());
  EXPECT_EQ(r.error().causes(), std::vector<std::string>{"Is a directory"});
}

TEST(ThrowawayProfile, FreshVornDirectoryInTemp) {
  auto a = create_throwaway_profile();
  auto b = create_throwaway_profile();
  ASSERT_TRUE(a.ok() && b.ok());
  // Two calls must give distinct directories; each name is vorn- plus 6 characters, 11 in all, and
  // the test removes what it created.
  EXPECT_NE(*a, *b);
  for (const auto& dir : {*a, *b}) {
    EXPECT_EQ(dir.parent_path(), fs::temp_directory_path());
    const std::string name = dir.filename().string();
    EXPECT_EQ(name.size(), 11u);
    EXPECT_TRUE(name.starts_with("vorn-"));
    EXPECT_TRUE(fs::is_directory(dir));
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace vorn
