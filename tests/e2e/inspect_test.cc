// The inspect op end to end: real vorn, real headless Chromium, pages served
// on loopback, every request through the agent socket.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include <gtest/gtest.h>

#include "e2e/support/agent_client.h"
#include "e2e/support/browser_probe.h"
#include "e2e/support/loopback_http.h"
#include "e2e/support/vorn_process.h"
#include "support/json.h"

namespace vorn::test {
namespace {

using std::chrono::milliseconds;

// A page whose "Swap" button removes "Old" and adds "Fresh". The repeated and
// control-named paragraphs must not be listed; the script at the end tells the
// test that everything above it is parsed.
constexpr const char* kFirstPage =
    "<!doctype html><title>One</title>\n"
    "<h1>Orders</h1>\n"
    "<button onclick=\"document.getElementById('old').remove();"
    " const b = document.createElement('button'); b.textContent = 'Fresh';"
    " document.body.append(b)\">Swap</button>\n"
    "<button id=\"old\">Old</button>\n"
    "<a href=\"/two\">Next page</a>\n"
    "<label><input type=\"checkbox\"> Agree</label>\n"
    "<p>Some text</p><p>Some text</p><p>Swap</p>\n"
    "<script src=\"/ready.js\"></script>\n";

constexpr const char* kFirstListing =
    "page \"One\"\n"
    "heading \"Orders\"\n"
    "[e1] button \"Swap\"\n"
    "[e2] button \"Old\"\n"
    "[e3] link \"Next page\"\n"
    "[e4] checkbox \"Agree\"\n"
    "text \"Some text\"";

// A page with one console error, one request that cannot connect, and names
// that need escaping: quotes, a backslash, and a lone surrogate, which the
// browser passes on as an escape that is no valid UTF-16.
std::string second_page(int refused_port) {
  return "<!doctype html><title>Two</title><button>Back</button>"
         "<button id=\"odd\">x</button><a href=\"#\">\"quoted\" \\ back</a>"
         "<script>odd.textContent = 'lone \\ud800 here'; console.error('boom')</script>"
         "<img alt=\"\" src=\"http://127.0.0.1:" +
         std::to_string(refused_port) + "/none.png\">";
}

// A loopback port that refuses connections for as long as this lives: bound,
// never listening.
class RefusedPort {
 public:
  RefusedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~RefusedPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The reply line as JSON; null when it is none.
Json parse_reply(const std::string& line) {
  auto parsed = parse_json_lenient(line);
  return parsed ? std::move(*parsed) : Json();
}

// The reply to `request` once `done` holds for its result, at most ~10 s.
Json result_when(AgentClient& agent, const std::string& request,
                 const std::function<bool(const Json&)>& done) {
  Json reply;
  wait_until(
      [&] {
        reply = parse_reply(agent.request(request));
        return reply.is_object() && reply.value("ok", false) && done(reply["result"]);
      },
      milliseconds(10000));
  return reply["result"];
}

class InspectSession {
 public:
  InspectSession()
      : http({{"/one", {"text/html", kFirstPage, ""}},
              {"/ready.js", {"text/javascript", "", ""}},
              {"/two", {"text/html", second_page(refused.port()), ""}},
              // Served so that the favicon's 404 adds no console problem.
              {"/favicon.ico", {"image/x-icon", "", ""}}}) {
    vorn = std::make_unique<VornProcess>(
        std::vector<std::string>{"--agent-socket", dir.file("agent.sock"), http.url("/one")},
        std::map<std::string, std::optional<std::string>>{{"TMPDIR", tmp.path()}});
  }

  // A test that stopped early still lets vorn close its browser: a killed vorn
  // would leave it running.
  ~InspectSession() {
    vorn->send_signal(SIGTERM);
    vorn->wait(milliseconds(15000));
  }

  // Ends the run the way an agent does and checks that vorn went away cleanly.
  void close(AgentClient& agent) {
    EXPECT_EQ(agent.request(R"({"op":"close"})"), R"({"ok":true,"result":{"closing":true}})");
    EXPECT_EQ(vorn->wait(milliseconds(15000)), 0);
  }

  RefusedPort refused;
  TempDir dir;
  TempDir tmp;
  LoopbackHttp http;
  std::unique_ptr<VornProcess> vorn;
};

TEST(InspectE2E, ReferencesSnapshotsAndDifferencesFollowThePage) {
  InspectSession s;
  AgentClient agent(s.dir.file("agent.sock"));
  ASSERT_TRUE(agent.ok());
  ASSERT_TRUE(wait_until([&] { return s.http.was_requested("/ready.js"); }, milliseconds(20000)))
      << "vorn's stderr: " << s.vorn->err();
  const std::string url = s.http.url("/one");

  // The first listing mints e1..e4 in document order and takes s5; a second
  // inspection of the unchanged page gives the same references and snapshot.
  Json first = {{"snapshot", "s5"}, {"text", kFirstListing}, {"url", url}};
  const std::string first_reply = to_json_line(Json{{"ok", true}, {"result", first}});
  EXPECT_EQ(agent.request(R"({"op":"inspect"})"), first_reply);
  EXPECT_EQ(agent.request(R"({"op":"inspect"})"), first_reply);

  Json unchanged = {{"changed", false}, {"snapshot", "s5"}, {"url", url}};
  EXPECT_EQ(agent.request(R"({"op":"inspect","since":"auto"})"),
            to_json_line(Json{{"ok", true}, {"result", unchanged}}));

  Json items = parse_reply(agent.request(R"({"op":"inspect","format":"json"})"))["result"]["items"];
  EXPECT_EQ(to_json_line(items),
            R"([{"focused":false,"name":"One","role":"RootWebArea"},)"
            R"({"focused":false,"name":"Orders","role":"heading"},)"
            R"({"focused":false,"name":"Swap","ref":"e1","role":"button"},)"
            R"({"focused":false,"name":"Old","ref":"e2","role":"button"},)"
            R"({"focused":false,"name":"Next page","ref":"e3","role":"link"},)"
            R"({"focused":false,"name":"Agree","ref":"e4","role":"checkbox"},)"
            R"({"focused":false,"name":"Some text","role":"StaticText"}])");

  // The click removes Old, adds Fresh (a new reference) and focuses Swap, which
  // therefore shows up once as removed and once as added.
  EXPECT_EQ(agent.request(R"({"op":"click","ref":"e1"})"), R"({"ok":true,"result":{"dispatched":true}})");
  Json diff = {{"changed", true},
               {"snapshot", "s7"},
               {"text",
                "- [e1] button \"Swap\"\n- [e2] button \"Old\"\n"
                "+ [e1] button \"Swap\" (focused)\n+ [e6] button \"Fresh\""},
               {"url", url}};
  EXPECT_EQ(agent.request(R"({"op":"inspect","since":"auto"})"),
            to_json_line(Json{{"ok", true}, {"result", diff}}));
  // The same difference as JSON, against the snapshot before the click.
  Json json_diff = parse_reply(agent.request(R"({"op":"inspect","since":"s5","format":"json"})"))["result"];
  EXPECT_EQ(to_json_line(json_diff["removed"]),
            R"([{"focused":false,"name":"Swap","ref":"e1","role":"button"},)"
            R"({"focused":false,"name":"Old","ref":"e2","role":"button"}])");
  EXPECT_EQ(to_json_line(json_diff["added"]),
            R"([{"focused":true,"name":"Swap","ref":"e1","role":"button"},)"
            R"({"focused":false,"name":"Fresh","ref":"e6","role":"button"}])");
  EXPECT_EQ(json_diff["changed"], true);

  struct Case {
    const char* request;
    const char* text;
    bool truncated;
  };
  const Case cases[] = {
      {R"({"op":"inspect","query":"SOME"})", "text \"Some text\"", false},
      {R"({"op":"inspect","query":"check"})", "[e4] checkbox \"Agree\"", false},
      {R"({"op":"inspect","limit":2})", "page \"One\"\nheading \"Orders\"", true},
      {R"({"op":"inspect","interactive":true})",
       "page \"One\"\n[e1] button \"Swap\" (focused)\n[e3] link \"Next page\"\n"
       "[e4] checkbox \"Agree\"\n[e6] button \"Fresh\"",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    Json result = parse_reply(agent.request(c.request))["result"];
    EXPECT_EQ(result.value("text", "?"), c.text);
    // Present, and true, only when more nodes passed than the limit.
    EXPECT_EQ(result.contains("truncated") ? result["truncated"] : Json(), c.truncated ? Json(true) : Json());
  }

  // A fragment change keeps the document: references stay valid, but the
  // snapshots before it are gone.
  Json moved = parse_reply(agent.request(R"({"op":"navigate","url":")" + url +
                                         R"(#part","snapshot":true})"))["result"];
  EXPECT_EQ(moved["url"], url + "#part");
  Json after_move = parse_reply(agent.request(R"({"op":"inspect","since":"s7"})"))["result"];
  EXPECT_EQ(after_move["reset"], true);
  // Listed in the browser's tree order, where the body's texts come after its
  // controls.
  EXPECT_EQ(after_move.value("text", ""),
            "page \"One\"\nheading \"Orders\"\n[e1] button \"Swap\" (focused)\n[e3] link \"Next page\"\n"
            "[e4] checkbox \"Agree\"\n[e6] button \"Fresh\"\ntext \"Some text\"");
  EXPECT_EQ(agent.request(R"({"op":"click","ref":"e6"})"), R"({"ok":true,"result":{"dispatched":true}})");

  // Another document: every old reference is stale and old snapshot ids reset.
  Json navigated = parse_reply(agent.request(
      R"({"op":"navigate","url":")" + s.http.url("/two") + R"(","snapshot":true})"))["result"];
  EXPECT_EQ(navigated["navigated"], true);
  EXPECT_EQ(navigated["url"], s.http.url("/two"));
  for (const char* ref : {"e1", "e6"}) {
    SCOPED_TRACE(ref);
    EXPECT_EQ(agent.request(std::string(R"({"op":"click","ref":")") + ref + R"("})"),
              R"({"error":"unknown or stale ref; inspect the current page and retry","ok":false})");
  }
  Json problems = {{"console", 2}, {"network", 1}};
  Json later = result_when(agent, R"({"op":"inspect","since":"s5"})", [&](const Json& r) {
    return r.value("problems", Json()) == problems && r.value("text", "").ends_with("back\"");
  });
  EXPECT_EQ(later["problems"], problems);
  EXPECT_EQ(later["reset"], true);
  EXPECT_EQ(later["url"], s.http.url("/two"));
  // Reference numbers here depend on how far the page had got when the
  // navigation settled; their order and the rest of each line do not.
  const std::regex ref_number(R"(\[e[0-9]+\])");
  EXPECT_EQ(std::regex_replace(later.value("text", ""), ref_number, "[e]"),
            "page \"Two\"\n[e] button \"Back\"\n[e] button \"lone \xEF\xBF\xBD here\"\n"
            "[e] link \"\\\"quoted\\\" \\\\ back\"");

  s.close(agent);
}

}  // namespace
}  // namespace vorn::test
