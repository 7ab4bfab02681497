// eval, navigate and state through the real agent socket, with real headless
// Chromium on pages served on loopback.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "e2e/support/agent_client.h"
#include "e2e/support/browser_probe.h"
#include "e2e/support/loopback_http.h"
#include "e2e/support/vorn_process.h"
#include "support/json.h"

namespace vorn::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

std::map<std::string, HttpResponse> site() {
  return {{"/favicon.ico", {"image/x-icon", "", ""}},
          {"/page", {"text/html", "<!doctype html><title>start</title><h1>Start</h1>", ""}},
          {"/other", {"text/html", "<!doctype html><title>other</title><button>Save</button>", ""}},
          {"/noisy", {"text/html", "<!doctype html><script>console.error('boom')</script>", ""}},
          {"/get",
           {"text/html",
            "<!doctype html><a id=\"d\" href=\"/report.bin\" download>report</a>"
            "<script>document.getElementById('d').click()</script>",
            ""}},
          {"/report.bin",
           {"application/octet-stream", "0123456789",
            "Content-Disposition: attachment; filename=\"report.bin\"\r\n"}}};
}

// A loopback port that nothing listens on: bound by us, then let go.
int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// One vorn on the start page; its session directory is the socket's directory.
struct Session {
  explicit Session(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--agent-socket", socket_path()};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(http.url("/page"));
    vorn = std::make_unique<VornProcess>(args);
  }
  // Leaves no browser behind, whatever the test did.
  ~Session() {
    if (closed) return;
    if (agent && agent->ok()) agent->request(R"({"op":"close"})");
    if (!vorn->wait(milliseconds(15000))) {
      vorn->send_signal(SIGTERM);
      vorn->wait(milliseconds(10000));
    }
  }
  // Ends the session through the socket; the exit status, or -1.
  int close() {
    closed = true;
    if (agent->request(R"({"op":"close"})") != R"({"ok":true,"result":{"closing":true}})") return -1;
    return vorn->wait(milliseconds(15000)).value_or(-1);
  }
  std::string socket_path() const { return dir.file("agent.sock"); }
  bool connect() {
    agent = std::make_unique<AgentClient>(socket_path());
    return agent->ok();
  }
  Json request(const std::string& line) {
    std::string text = agent->request(line);
    auto reply = parse_json(text);
    return reply && reply->is_object() ? *reply : Json{{"unreadable", text}};
  }
  // The result of a successful reply; otherwise {"unexpected": reply}, so
  // that a failure shows in the comparison that meets it.
  Json result(const std::string& line) {
    Json reply = request(line);
    if (reply.value("ok", false) && reply["result"].is_object()) return reply["result"];
    return Json{{"unexpected", reply}};
  }
  // Polls state until `done` holds for its result (at most 15 s); the last one.
  template <class Pred>
  Json state_until(Pred done) {
    Json state;
    wait_until(
        [&] {
          state = result(R"({"op":"state"})");
          return done(state);
        },
        milliseconds(15000));
    return state;
  }

  TempDir dir;
  LoopbackHttp http{site()};
  std::unique_ptr<VornProcess> vorn;
  std::unique_ptr<AgentClient> agent;
  bool closed = false;
};

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  if (!object.is_object()) return {object.dump()};
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

using Keys = std::vector<std::string>;

TEST(ScriptingE2E, EvalRunsReadOnlyExpressionsAndRefusesTheRest) {
  Session s({"--agent-eval"});
  ASSERT_TRUE(s.connect());
  // Until the start page is in, an evaluation may meet its arrival.
  ASSERT_EQ(s.state_until([&](const Json& st) { return st["url"] == s.http.url("/page"); })["url"],
            s.http.url("/page"));
  struct Case {
    const char* name;
    std::string js;
    std::string reply;
  };
  const std::string at_limit = "'" + std::string(16382, 'a') + "'";  // JSON text of 16,384 bytes
  const Case cases[] = {
      {"sum", "1+1", R"({"ok":true,"result":{"value":2}})"},
      {"text", "'hi'", R"({"ok":true,"result":{"value":"hi"}})"},
      {"undefined", "undefined", R"({"ok":true,"result":{"value":null}})"},
      {"a function", "() => 1", R"({"ok":true,"result":{"value":null}})"},
      {"the page's own document", "document.title", R"({"ok":true,"result":{"value":"start"}})"},
      {"assignment", "window.x=1",
       R"({"error":"EvalError: Possible side-effect in debug-evaluate","ok":false})"},
      {"blank", "  \n ",
       R"({"error":"js must be a nonempty expression of at most 4096 bytes","ok":false})"},
      {"4097 bytes", std::string(4097, '1'),
       R"({"error":"js must be a nonempty expression of at most 4096 bytes","ok":false})"},
      {"one byte over 16 KiB", "'a'.repeat(16383)",
       R"({"error":"eval output exceeds 16 KiB; return a smaller value","ok":false})"},
      {"cut by the page", "'a'.repeat(20000)",
       R"({"error":"eval output exceeds 16 KiB; return a smaller value","ok":false})"},
      // The page itself ends it after its 1000 ms and the browser refuses the command.
      {"endless loop", "(() => { while (true) {} })()",
       R"({"error":"Runtime.evaluate: Execution was terminated","ok":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json request = {{"op", "eval"}, {"js", c.js}};
    EXPECT_EQ(s.agent->request(request.dump()), c.reply);
  }
  // 16,384 bytes of JSON text is still an answer.
  Json request = {{"op", "eval"}, {"js", "'a'.repeat(16382)"}};
  EXPECT_EQ(s.result(request.dump()), Json({{"value", std::string(16382, 'a')}}));

  // An exception's description comes back, stack lines included, cut to 250 characters.
  Json thrown = s.request(R"({"op":"eval","js":"nosuchname"})");
  EXPECT_EQ(thrown.value("error", "").rfind("ReferenceError: nosuchname is not defined", 0),
            0u)
      << thrown;
  Json long_error =
      s.request(R"j({"op":"eval","js":"(() => { throw new Error('x'.repeat(300)) })()"})j");
  EXPECT_EQ(long_error, Json({{"error", "Error: " + std::string(243, 'x')}, {"ok", false}}));

  // The refused assignment is no problem of the page.
  EXPECT_FALSE(s.result(R"({"op":"state"})").contains("problems"));
  EXPECT_EQ(s.close(), 0);
}

TEST(ScriptingE2E, WithoutThePermissionEvalIsRefusedAndStateReportsTheSession) {
  Session s;
  ASSERT_TRUE(s.connect());
  EXPECT_EQ(s.agent->request(R"({"op":"eval","js":"1+1"})"),
            R"({"error":"eval is disabled; open a new pane with vorn-agent open --allow-eval","ok":false})");

  // Once the start page is shown the status line is gone; a frame is held
  // once a capture made it within its 300 ms.
  Json state = s.state_until([&](const Json& st) {
    return st.value("url", "") == s.http.url("/page") && st["notice"].is_null() &&
           st["hasFrame"] == true;
  });
  EXPECT_EQ(keys_of(state), (Keys{"hasFrame", "notice", "position", "url", "viewport"})) << state;
  EXPECT_EQ(state["hasFrame"], Json(true));
  EXPECT_EQ(state["viewport"], Json::parse(R"({"height":800,"width":1280})"));
  EXPECT_EQ(keys_of(state["position"]),
            (Keys{"atBottom", "atTop", "scrollHeight", "scrollY", "viewportHeight"}));
  EXPECT_EQ(state["position"]["atTop"], Json(true));
  EXPECT_EQ(state["position"]["atBottom"], Json(true));
  EXPECT_EQ(state["position"]["scrollY"], Json(0));

  // A snapshot adds its own keys; "url" stays the report's.
  Json with_snapshot = s.result(R"({"op":"state","snapshot":true})");
  for (const char* key : {"hasFrame", "notice", "position", "url", "viewport"}) {
    EXPECT_TRUE(with_snapshot.contains(key)) << key << " " << with_snapshot;
  }
  EXPECT_GT(with_snapshot.size(), 5u) << with_snapshot;
  EXPECT_EQ(with_snapshot["url"], Json(s.http.url("/page")));
  // "limit" alone takes no snapshot.
  EXPECT_EQ(keys_of(s.result(R"({"op":"state","limit":3})")), keys_of(state));
  EXPECT_EQ(s.close(), 0);
}

TEST(ScriptingE2E, NavigateSettlesOrDispatchesAndStateFollowsThePage) {
  Session s;
  ASSERT_TRUE(s.connect());
  ASSERT_TRUE(wait_until([&] { return s.http.was_requested("/page"); }, milliseconds(20000)))
      << "vorn's stderr: " << s.vorn->err();

  // With a snapshot the answer is the settled page.
  Json nav = {{"op", "navigate"}, {"url", s.http.url("/other")}, {"snapshot", true}};
  Json settled = s.result(nav.dump());
  // Settled means the new document is committed; its content may still be
  // arriving, so only the shape of the inspection is fixed.
  EXPECT_EQ(keys_of(settled), (Keys{"navigated", "snapshot", "text", "url"})) << settled;
  EXPECT_EQ(settled["navigated"], Json(true));
  EXPECT_EQ(settled["url"], Json(s.http.url("/other")));
  Json same_page = s.result(nav.dump());
  EXPECT_EQ(same_page["navigated"], Json(true)) << "the tab already shows it";

  // Without one it answers as soon as the browser took the command.
  nav = {{"op", "navigate"}, {"url", s.http.url("/noisy")}, {"format", "json"}};
  EXPECT_EQ(s.agent->request(nav.dump()), R"({"ok":true,"result":{"dispatched":true}})");
  Json noisy = s.state_until([](const Json& st) { return st.contains("problems"); });
  EXPECT_EQ(noisy["url"], Json(s.http.url("/noisy")));
  EXPECT_EQ(noisy["problems"], Json::parse(R"({"console":1,"network":0,"tail":["console error: boom"]})"));

  // A page whose download lands in the session directory.
  nav = {{"op", "navigate"}, {"url", s.http.url("/get")}};
  EXPECT_EQ(s.agent->request(nav.dump()), R"({"ok":true,"result":{"dispatched":true}})");
  Json downloaded = s.state_until([](const Json& st) {
    return st.contains("downloads") && st["downloads"][0]["state"] == "completed";
  });
  EXPECT_EQ(downloaded["downloads"],
            Json::parse(R"([{"bytes":10,"filename":"report.bin","state":"completed"}])"));
  EXPECT_TRUE(fs::exists(fs::path(s.dir.path()) / "report.bin"));

  const std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  struct Case {
    const char* name;
    Json request;
    std::string reply;
  };
  const Case cases[] = {
      {"nothing listens", {{"op", "navigate"}, {"url", refused}},
       R"({"error":"navigation failed: net::ERR_CONNECTION_REFUSED","ok":false})"},
      {"nothing listens, with a snapshot", {{"op", "navigate"}, {"url", refused}, {"snapshot", true}},
       R"({"error":"navigation failed: net::ERR_CONNECTION_REFUSED","ok":false})"},
      {"other scheme", {{"op", "navigate"}, {"url", "ftp://127.0.0.1/"}},
       R"({"error":"Only http:// and https:// URLs are supported","ok":false})"},
      {"white space inside", {{"op", "navigate"}, {"url", "127.0.0.1/a b"}},
       R"({"error":"Enter a website URL without spaces","ok":false})"},
      {"nothing after the scheme", {{"op", "navigate"}, {"url", "https://"}},
       R"({"error":"Enter a valid website URL","ok":false})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s.agent->request(c.request.dump()), c.reply);
  }
  EXPECT_EQ(s.close(), 0);
}

}  // namespace
}  // namespace vorn::test
