/*
 * Tests the two checks of the orphan sweep: parse_orphaned_browsers reads ps lines of pid, parent
 * pid and command and keeps headless browsers whose parent is 1 and that name a user data
 * directory, and is_own_profile_dir decides whether such a directory belongs to this program.
 * Parsing keeps any directory, so ownership is a separate step.
 */
#include "browser/orphan_sweep.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace vorn {
namespace {

namespace fs = std::filesystem;

// What `ps axww -o pid=,ppid=,command` printed here while an orphaned
// browser, a live instance's browser and their helpers were running.
constexpr std::string_view kPsListing =
    "      1       0 process_api\n"
    "  11033       1 /usr/lib/chromium/chromium --show-component-extension-options "
    "--no-default-browser-check --load-extension=/usr/share/chromium/extensions/x about:blank "
    "--headless --remote-debugging-address=127.0.0.1 --remote-debugging-port=0 --no-first-run "
    "--user-data-dir=/tmp/vorn-cgo0vJ --no-sandbox about:blank\n"
    "  11050       1 /usr/lib/chromium/chrome_crashpad_handler --monitor-self "
    "--database=/root/.config/chromium/Crash Reports --annotation=plat=Linux\n"
    "  11053   11033 /usr/lib/chromium/chromium --type=zygote --no-zygote-sandbox --no-sandbox "
    "--headless --crashpad-handler-pid=0 --user-data-dir=/tmp/vorn-cgo0vJ --no-first-run\n"
    "  11060       1 [chromium] <defunct>\n"
    "  12001    9000 /usr/lib/chromium/chromium --headless --user-data-dir=/tmp/vorn-live12 "
    "about:blank\n"
    "  12002       1 /usr/lib/chromium/chromium --type=renderer --headless "
    "--user-data-dir=/home/u/profile --lang=en-US\n";

TEST(ParseOrphanedBrowsers, FindsOrphansInRealListing) {
  // Only 11033 and 12002 qualify: the crash handler lacks --headless, 11053 and 12001 have living
  // parents, and the defunct entry has no switches; 12002 is kept even though its profile is not a
  // throwaway one.
  std::vector<OrphanCandidate> want = {{11033, "/tmp/vorn-cgo0vJ"}, {12002, "/home/u/profile"}};
  EXPECT_EQ(parse_orphaned_browsers(kPsListing), want);
}

TEST(ParseOrphanedBrowsers, LineRules) {
  // Leading spaces and tabs, a plus or minus sign on the pid and a trailing carriage return are
  // accepted; the pid is signed, so -5 comes back as -5, while 2147483648, one past the largest
  // 32-bit int, drops the line. With --headless=new, with no program word before the switch, or
  // with --headless after --user-data-dir, the line is dropped.
  struct Case {
    const char* line;
    std::optional<OrphanCandidate> found;
  } cases[] = {
      {"5 1 chrome --headless --user-data-dir=/tmp/vorn-a x", OrphanCandidate{5, "/tmp/vorn-a"}},
      {"  \t5   \t 1 chrome --headless --user-data-dir=/p", OrphanCandidate{5, "/p"}},
      {"+5 1 chrome --headless --user-data-dir=/p", OrphanCandidate{5, "/p"}},
      {"-5 1 chrome --headless --user-data-dir=/p", OrphanCandidate{-5, "/p"}},
      {"5 1 chrome --headless --user-data-dir=/p\r", OrphanCandidate{5, "/p"}},
      // Only the piece up to a second switch counts, and only its first word.
      {"5 1 c --headless --user-data-dir=  /a b --user-data-dir=/c", OrphanCandidate{5, "/a"}},
      {"5 1 c --headless --user-data-dir= --user-data-dir=/c", std::nullopt},
      {"5 1 c --headless --user-data-dir=   ", std::nullopt},
      {"5 1 c --headless --no-user-data-dir", std::nullopt},
      {"5 2 c --headless --user-data-dir=/p", std::nullopt},   // parent alive
      {"5 01 c --headless --user-data-dir=/p", std::nullopt},  // exactly "1"
      {"5 1", std::nullopt},
      {"5", std::nullopt},
      {"", std::nullopt},
      {"x5 1 c --headless --user-data-dir=/p", std::nullopt},
      {"+-5 1 c --headless --user-data-dir=/p", std::nullopt},
      {"2147483648 1 c --headless --user-data-dir=/p", std::nullopt},
      {"5 1 c --headless=new --user-data-dir=/p", std::nullopt},
      {"5 1 c --user-data-dir=/p --headless", std::nullopt},  // last word only
      {"5 1 --headless --user-data-dir=/p", std::nullopt},  // no space before it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto found = parse_orphaned_browsers(c.line);
    if (c.found) {
      EXPECT_EQ(found, std::vector<OrphanCandidate>{*c.found});
    } else {
      EXPECT_TRUE(found.empty());
    }
  }
}

TEST(ParseOrphanedBrowsers, KeepsLineOrder) {
  // Results follow line order, not pid order, and a CRLF ending is handled like LF.
  auto found = parse_orphaned_browsers(
      "9 1 c --headless --user-data-dir=/b\r\n"
      "3 1 c --headless --user-data-dir=/a\n");
  std::vector<OrphanCandidate> want = {{9, "/b"}, {3, "/a"}};
  EXPECT_EQ(found, want);
}

TEST(IsOwnProfileDir, ThrowawayNameOrPersistentMarker) {
  // The name test looks only at the last path component, ignoring a trailing slash, and needs the
  // literal prefix vorn- with anything or nothing after it; these paths need not exist.
  EXPECT_TRUE(is_own_profile_dir("/nowhere/vorn-abc123"));
  EXPECT_TRUE(is_own_profile_dir("/nowhere/vorn-"));
  EXPECT_TRUE(is_own_profile_dir("/nowhere/vorn-x/"));
  EXPECT_FALSE(is_own_profile_dir("/nowhere/vorn"));
  EXPECT_FALSE(is_own_profile_dir("/nowhere/xvorn-abc"));
  EXPECT_FALSE(is_own_profile_dir("/vorn-x/profile"));

  // Without a vorn- name, a real directory counts only when .vorn-profile inside it is a regular
  // file; the directory is removed at the end.
  char tmpl[] = "/tmp/own-profile-test-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  EXPECT_FALSE(is_own_profile_dir(dir));
  fs::create_directory(dir / ".vorn-profile");  // not a regular file
  EXPECT_FALSE(is_own_profile_dir(dir));
  fs::remove(dir / ".vorn-profile");
  std::ofstream(dir / ".vorn-profile").close();
  EXPECT_TRUE(is_own_profile_dir(dir));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vorn
