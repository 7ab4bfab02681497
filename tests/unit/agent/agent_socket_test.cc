/*
 * Tests three parts of the agent socket. First, parent_path, which works on the text alone.
 * Second, bind_agent_socket and drop_agent_socket: binding refuses a path whose directory is
 * missing, reachable by group or others, reached through a symbolic link, or given relatively, and
 * reports bind failures with their causes; release removes the path only while it is still a
 * socket. Third, the accept loop: a lasting accept error ends it and closes the request channel,
 * while running out of descriptors only delays it.
 */
#include "agent/agent_socket.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "unit/agent/agent_socket_fixture.h"
#include "unit/agent/socket_test_support.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;

// The cases show the rules. A path with no last component ("/", "", "//") has no parent. A bare
// name has the empty parent. Trailing "/" and "." are dropped before the last component, and
// doubled slashes collapse, so "/tmp/x//a.sock" and "/tmp/x/a.sock/." both give "/tmp/x".
TEST(ParentPath, ComputedFromTheTextAlone) {
  struct Case {
    std::string path;
    std::optional<std::string> parent;
  } cases[] = {
      {"/", std::nullopt},        {"", std::nullopt},        {"//", std::nullopt},
      {"a.sock", ""},             {"a.sock/", ""},           {"/a.sock", "/"},
      {"/tmp/x/a.sock", "/tmp/x"}, {"/tmp/x//a.sock", "/tmp/x"}, {"/tmp/x/a.sock/.", "/tmp/x"},
      {"rel/a.sock", "rel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parent_path(c.path), c.parent);
  }
}

// The loop never runs while a test binds, so tasks that bind or drop post stay queued until run()
// drains them.
class BindAgentSocketTest : public ::testing::Test {
 protected:
  // Binds on a loop that is not running, so no task runs until run().
  Result<AgentSocket> bind(const std::string& path) { return bind_agent_socket(io_.get_executor(), path); }
  void run() { io_.run(); }

  PrivateDir dir_;
  asio::io_context io_{1};
};

TEST_F(BindAgentSocketTest, RefusesUnsuitablePaths) {
  std::string loose = dir_.file("loose");
  ASSERT_EQ(::mkdir(loose.c_str(), 0750), 0);
  // mkdir's mode is narrowed by the umask, so chmod sets exactly 0750; the group bits are what
  // make this directory unsuitable.
  ASSERT_EQ(::chmod(loose.c_str(), 0750), 0);
  std::string priv = dir_.file("private");
  ASSERT_EQ(::mkdir(priv.c_str(), 0700), 0);
  std::string link = dir_.file("link");
  fs::create_symlink(priv, link);
  std::string taken = priv + "/taken";
  std::ofstream(taken) << "keep";
  std::string relative = fs::relative(priv, fs::current_path()).string() + "/a.sock";
  // priv, one slash and 108 - priv.size() - 1 letters add up to exactly 108 bytes. That is one
  // byte more than the longest path that binds, as the next test shows with 107.
  std::string too_long = priv + "/" + std::string(108 - priv.size() - 1, 'l');
  ASSERT_EQ(too_long.size(), 108u);
  std::string with_nul = priv + std::string("/a\0b", 4);

  // Each case pins both the message and its cause list. "/" and "" have no parent. "agent.sock"
  // has the empty parent, which cannot be read. The symbolic link and the relative path name a
  // 0700 directory and are still refused.
  const std::string kPrivate = "agent socket needs an absolute path in a private directory (chmod 700)";
  struct Case {
    std::string path;
    std::string message;
    std::vector<std::string> causes;
  } cases[] = {
      {"/", "missing agent socket directory", {}},
      {"", "missing agent socket directory", {}},
      {"agent.sock", "could not read agent socket directory", {"No such file or directory"}},
      {dir_.file("missing/a.sock"), "could not read agent socket directory", {"No such file or directory"}},
      {loose + "/a.sock", kPrivate, {}},
      {link + "/a.sock", kPrivate, {}},
      {relative, kPrivate, {}},
      {taken, "could not bind agent socket " + taken, {"Address already in use"}},
      {too_long, "could not bind agent socket " + too_long, {"path must be shorter than 108 bytes"}},
      {with_nul, "could not bind agent socket " + with_nul, {"path holds a NUL byte"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = bind(c.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.message);
    EXPECT_EQ(r.error().causes(), c.causes);
  }
  // The failed bind on `taken` left the regular file there unchanged: a refused bind removes
  // nothing at the path.
  std::ifstream kept(taken);
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "keep");
}

TEST_F(BindAgentSocketTest, LongestPathBindsAndOwnerBitsAreNotTested) {
  // The owner's bits and the sticky bit are not the socket's business.
  std::string dir = dir_.file("d");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  // 01500 sets the sticky bit and changes the owner's bits, but leaves the group and other bits
  // clear. The bind below still succeeds, so only the group and other bits decide.
  ASSERT_EQ(::chmod(dir.c_str(), 01500), 0);
  // 107 bytes is the longest path accepted: the 108-byte path above fails.
  std::string path = dir + "/" + std::string(107 - dir.size() - 1, 's');
  ASSERT_EQ(path.size(), 107u);
  auto r = bind(path);
  ASSERT_TRUE(r.ok()) << r.error().message();
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // After release the path is gone, as the failing lstat shows.
  drop_agent_socket(std::move(*r));
  EXPECT_NE(::lstat(path.c_str(), &st), 0);
  ::chmod(dir.c_str(), 0700);
  run();
}

TEST_F(BindAgentSocketTest, ReleaseRemovesOnlyASocket) {
  std::string path = dir_.file("a.sock");
  {
    auto r = bind(path);
    ASSERT_TRUE(r.ok());
    // The guard moved into `moved` still removes the socket when `moved` leaves the scope.
    AgentSocket moved = std::move(*r);  // a moved-from guard releases nothing
  }
  // symlink_status is used so that even a dangling link at the path would count as present.
  EXPECT_FALSE(fs::exists(fs::symlink_status(path)));

  auto r = bind(path);
  ASSERT_TRUE(r.ok());
  ::unlink(path.c_str());
  // A regular file now stands where the socket was; releasing the guard must leave it in place.
  std::ofstream(path) << "regular";
  drop_agent_socket(std::move(*r));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));

  // A symbolic link is left in place, even one that points to a socket.
  ::unlink(path.c_str());
  std::string other = dir_.file("b.sock");
  auto b = bind(other);
  ASSERT_TRUE(b.ok());
  auto a = bind(path);
  ASSERT_TRUE(a.ok());
  ::unlink(path.c_str());
  // The link points to b.sock, a live socket, yet it is still not removed, so release never
  // follows a link.
  fs::create_symlink(other, path);
  drop_agent_socket(std::move(*a));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
  drop_agent_socket(std::move(*b));
  run();
}

// A lasting accept error ends the loop: the request channel closes, though a
// request already in it can still be taken.
TEST(AcceptLoop, LastingErrorEndsTheLoopAndClosesTheChannel) {
  asio::io_context io(1);
  AgentListener listener(io);
  // This socket is never bound and never listens, so every accept on it fails with an error other
  // than running out of descriptors.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);  // never listens: accept fails
  listener.assign(asio::local::stream_protocol(), fd);
  // One request is queued before the loop starts, so the test can check that closing the channel
  // keeps an item already in it.
  auto requests = std::make_shared<RequestQueue>(io.get_executor(), 1);
  auto [reply_tx, reply_rx] = make_one_shot<Json>(io.get_executor());
  auto [written_tx, written_rx] = make_one_shot<std::monostate>(io.get_executor());
  ASSERT_TRUE(requests->try_push(AgentRequest{BatchRequest{}, Json::array(), std::move(reply_tx),
                                              std::move(written_rx)}));
  // The empty braces pass default limits.
  auto loop = spawn_task(io.get_executor(), serve_agent_socket(std::move(listener), requests, {}));
  // run() returns only when no work is left, which requires the accept loop to have ended on its
  // own.
  io.run();
  EXPECT_TRUE(loop.finished());
  EXPECT_TRUE(requests->closed());
  // After the close, pop still yields the queued request, but any new push is refused.
  EXPECT_TRUE(requests->try_pop().has_value());
  EXPECT_FALSE(requests->try_push(AgentRequest{BatchRequest{}, Json::array(), {}, {}}));
}

// An accept that fails for want of descriptors is retried: the loop must not
// end, or the pane could never be driven or closed again.
class AcceptLoopTest : public AgentSocketFixture {};

TEST_F(AcceptLoopTest, RetriesAfterRunningOutOfDescriptors) {
  start();
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  // Use up every descriptor but the one the client takes.
  std::vector<int> fillers;
  rlimit low = old;
  // A soft limit of 256 keeps the filling loop short. The old limit is restored before the reply
  // is read.
  low.rlim_cur = 256;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // Opens /dev/null until open fails, so that no descriptor is left in this process.
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
  ASSERT_FALSE(fillers.empty());
  ::close(fillers.back());
  fillers.pop_back();
  // Client and server share this process's descriptor table. The one descriptor freed above goes
  // to the client's connect, leaving none for the server's accept. The 300 is a short read limit.
  Client c(socket_path(), 300);
  ASSERT_TRUE(c.connected());
  ASSERT_TRUE(c.send(eval_line("late")));
  // The accept keeps failing for want of a descriptor, so the read times out with no reply.
  EXPECT_FALSE(c.read_line());  // the server cannot accept it yet
  for (int fd : fillers) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &old);
  // Once descriptors are free again, a retried accept picks up the waiting connection, and the
  // request sent earlier is answered.
  c.set_read_limit(5000);
  EXPECT_EQ(c.read_line(), R"({"ok":true,"result":{"js":"late","op":"eval"}})");
}

}  // namespace
}  // namespace vorn::test
