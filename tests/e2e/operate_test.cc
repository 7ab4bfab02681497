// Operating pages end to end: real headless Chromium driven through the agent
// socket with click, hover, drag, type and press, on pages served on loopback
// that record what reached them in page variables, read back with eval or inspect.
#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/support/agent_client.h"
#include "e2e/support/loopback_http.h"
#include "e2e/support/vorn_process.h"
#include "support/json.h"

namespace vorn::test {
namespace {

using std::chrono::milliseconds;

constexpr const char* kRefused =
    "ref is covered, disabled, stale, or outside the main frame; inspect again";

// Every control pushes what reached it onto window.events. A mutation
// observer keeps window.probes = [probe attributes seen set, probe attributes
// present now], over the document and the shadow root.
constexpr const char* kControls = R"HTML(<!doctype html>
<html><head><title>controls</title><style>
  body { margin: 0; font: 14px sans-serif; }
  .at { position: absolute; box-sizing: border-box; margin: 0; }
</style></head><body>
<button id="add" class="at" style="left:10px;top:10px;width:120px;height:30px">Add one</button>

<button id="covered" class="at" style="left:10px;top:60px;width:120px;height:30px">Covered</button>
<div id="overlay" class="at" style="left:0;top:50px;width:300px;height:50px;background:#ddd"></div>

<button id="off" class="at" disabled style="left:10px;top:110px;width:120px;height:30px">Switched off</button>
<button id="aria-off" class="at" aria-disabled="true"
        style="left:10px;top:150px;width:120px;height:30px">Marked off</button>

<label class="at" style="left:10px;top:200px;width:200px;height:30px;display:block">
  <input id="agree" type="checkbox" class="at" style="left:0;top:0;width:20px;height:20px">
  <span class="at" style="left:0;top:0;width:200px;height:30px;background:#cfc">Agree</span>
</label>

<fancy-button id="fancy" class="at" style="left:10px;top:250px;width:120px;height:30px;display:block"></fancy-button>

<div id="hoverme" class="at" style="left:10px;top:300px;width:120px;height:30px">Hover here</div>

<div id="pad" class="at" style="left:300px;top:10px;width:300px;height:300px;background:#eef"></div>
<button id="chip" class="at" style="left:320px;top:400px;width:40px;height:40px">Chip</button>
<button id="far" class="at" style="left:10px;top:1500px;width:120px;height:30px">Far below</button>

<script>
  window.events = [];
  const note = (what) => window.events.push(what);
  window.probes = [0, 0];
  const prefix = 'data-vorn-probe-';
  const shadow = document.getElementById('fancy').attachShadow({mode: 'open'});
  shadow.innerHTML = '<button style="width:120px;height:30px">Shadow inside</button>';
  shadow.querySelector('button').addEventListener('click', () => note('shadow'));
  const present = () => {
    let n = 0;
    for (const root of [document, shadow]) {
      for (const el of root.querySelectorAll('*')) {
        for (const a of el.attributes) if (a.name.startsWith(prefix)) ++n;
      }
    }
    return n;
  };
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      if (r.attributeName.startsWith(prefix) && r.oldValue === null) ++window.probes[0];
    }
    window.probes[1] = present();
  });
  for (const root of [document, shadow]) {
    observer.observe(root, {attributes: true, attributeOldValue: true, subtree: true});
  }
  for (const id of ['add', 'covered', 'overlay', 'off', 'aria-off', 'chip', 'far']) {
    document.getElementById(id).addEventListener('click', () => note(id));
  }
  document.getElementById('agree').addEventListener('change', (e) => note('agree ' + e.target.checked));
  document.getElementById('hoverme').addEventListener('mouseover', () => note('hover'));
  const pad = document.getElementById('pad');
  pad.addEventListener('mousedown', (e) => note('down ' + e.clientX + ',' + e.clientY));
  pad.addEventListener('mousemove', (e) => { if (e.buttons === 1) note('move ' + e.clientX + ',' + e.clientY); });
  pad.addEventListener('mouseup', (e) => note('up ' + e.clientX + ',' + e.clientY));
</script>
</body></html>
)HTML";

// Enter in a field submits the form by GET to /result?q=<value>; the page
// keeps each field's value and the focused field's id in window variables.
constexpr const char* kForm = R"HTML(<!doctype html>
<html><head><title>form</title></head><body>
<form action="/result" method="get">
  <input id="first" aria-label="First">
  <input id="name" name="q" aria-label="Name" value="old">
  <button>Send</button>
</form>
<input id="under" aria-label="Under" style="position:absolute;left:10px;top:100px">
<div style="position:absolute;left:0;top:90px;width:400px;height:50px;background:#ddd"></div>
<p id="note">Plain text</p>
<script>
  window.typed = {first: '', name: 'old', under: ''};
  window.focused = '';
  document.addEventListener('input', (e) => { window.typed[e.target.id] = e.target.value; });
  document.addEventListener('focusin', (e) => { window.focused = e.target.id; });
</script>
</body></html>
)HTML";

constexpr const char* kResult =
    "<!doctype html><title>result</title><p>thanks</p>";

// Start reveals the field; Enter in it adds a list item.
constexpr const char* kShopping = R"HTML(<!doctype html>
<html><head><title>shopping</title></head><body>
<button id="start">Start list</button>
<input id="item" aria-label="Item" hidden>
<ul id="list" aria-label="Items"></ul>
<script>
  const item = document.getElementById('item');
  document.getElementById('start').addEventListener('click', () => { item.hidden = false; });
  item.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    const li = document.createElement('li');
    li.textContent = 'Saved ' + item.value;
    document.getElementById('list').append(li);
  });
</script>
</body></html>
)HTML";

std::map<std::string, HttpResponse> site() {
  return {{"/controls", {"text/html", kControls, ""}},
          {"/form", {"text/html", kForm, ""}},
          {"/result?q=fresh", {"text/html", kResult, ""}},
          {"/shopping", {"text/html", kShopping, ""}}};
}

std::string json_line(const Json& request) { return request.dump(); }

// One vorn with its agent socket in a private directory. A test that ends
// early leaves it running: the destructor then stops it with SIGTERM, which
// closes its browser too.
class Pane {
 public:
  explicit Pane(std::vector<std::string> args) {
    args.insert(args.begin(), {"--agent-socket", dir.file("agent.sock")});
    vorn = std::make_unique<VornProcess>(args);
    agent = std::make_unique<AgentClient>(dir.file("agent.sock"));
  }
  ~Pane() {
    if (closed) return;
    vorn->send_signal(SIGTERM);
    vorn->wait(milliseconds(15000));
  }
  Pane(const Pane&) = delete;
  Pane& operator=(const Pane&) = delete;

  Json ask(const std::string& line) {
    const std::string reply = agent->request(line);
    Result<Json> json = parse_json(reply);
    if (!json) {
      ADD_FAILURE() << "no JSON reply to " << line << ": " << reply
                    << "; vorn's stderr: " << vorn->err();
      return Json();
    }
    return *json;
  }
  // The result of a request that must succeed; null (after a failure) if not.
  Json ok(const std::string& line) {
    Json reply = ask(line);
    if (reply.value("ok", false)) return reply["result"];
    ADD_FAILURE() << line << " failed: " << reply.dump();
    return Json();
  }
  // The error text of a request that must fail.
  std::string error(const std::string& line) {
    Json reply = ask(line);
    if (reply.value("ok", true) || !reply["error"].is_string()) {
      ADD_FAILURE() << line << " did not fail: " << reply.dump();
      return "";
    }
    return reply["error"];
  }
  // The value of a read-only expression (needs --agent-eval).
  Json eval(const std::string& js) { return ok(json_line({{"op", "eval"}, {"js", js}}))["value"]; }
  // Polls `js` until it yields `want` (the page may take a moment to react);
  // returns the last value seen.
  Json eval_until(const std::string& js, const Json& want) {
    Json got;
    for (int i = 0; i < 50; ++i) {
      // A navigation under way may refuse the expression; ask again.
      Json reply = ask(json_line({{"op", "eval"}, {"js", js}}));
      got = reply.value("ok", false) ? reply["result"]["value"] : reply;
      if (got == want) break;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return got;
  }
  // The inspection, polled until its text contains `needle`.
  Json inspect_until(const std::string& needle, const std::string& request = R"({"op":"inspect"})") {
    Json result = Json::object();
    for (int i = 0; i < 50; ++i) {
      // While the page loads its document may be replaced under the inspection.
      Json reply = ask(request);
      result = reply.value("ok", false) ? reply["result"] : reply;
      if (result.value("text", "").find(needle) != std::string::npos) break;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return result;
  }
  std::string listing_with(const std::string& needle) {
    return inspect_until(needle).value("text", "");
  }
  void close() {
    EXPECT_EQ(agent->request(R"({"op":"close"})"), R"({"ok":true,"result":{"closing":true}})");
    EXPECT_EQ(vorn->wait(milliseconds(15000)), 0);
    closed = true;
  }

  TempDir dir;
  std::unique_ptr<VornProcess> vorn;
  std::unique_ptr<AgentClient> agent;
  bool closed = false;
};

// The reference on the listing line that contains `what`, e.g. `button "Add one"`.
std::string ref_of(const std::string& listing, const std::string& what) {
  const auto at = listing.find(what);
  if (at == std::string::npos) return "";
  const auto line = listing.rfind('\n', at) == std::string::npos ? 0 : listing.rfind('\n', at) + 1;
  if (listing.compare(line, 1, "[") != 0) return "";
  const auto end = listing.find(']', line);
  return listing.substr(line + 1, end - line - 1);
}

// True when a line of `text` starts with `start` and contains `needle`.
bool has_line(const std::string& text, const std::string& start, const std::string& needle) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(start) && line.find(needle) != std::string::npos) return true;
  }
  return false;
}

TEST(OperateE2E, PointerActsReachTheirTargetsAndRefuseHiddenOrDisabledOnes) {
  LoopbackHttp http(site());
  Pane pane({"--agent-eval", http.url("/controls")});
  ASSERT_TRUE(pane.agent->ok());
  const std::string listing = pane.listing_with("Chip");
  const std::string add = ref_of(listing, "button \"Add one\"");
  ASSERT_FALSE(add.empty()) << listing;

  // By reference, then by selector, which names the same reference.
  EXPECT_EQ(pane.ok(json_line({{"op", "click"}, {"ref", add}})), Json::parse(R"({"dispatched":true})"));
  EXPECT_EQ(pane.eval_until("window.events", Json::parse(R"(["add"])")), Json::parse(R"(["add"])"));
  EXPECT_EQ(pane.ok(R"({"op":"click","selector":"#add"})"),
            Json({{"dispatched", true}, {"ref", add}}));
  EXPECT_EQ(pane.eval_until("window.events.length", 2), 2);

  // Hidden or switched-off targets are refused before any mouse event.
  for (const char* selector : {"#covered", "#off", "#aria-off"}) {
    SCOPED_TRACE(selector);
    EXPECT_EQ(pane.error(json_line({{"op", "click"}, {"selector", selector}})), kRefused);
  }
  // The shadow root's own button is out of reach of the page-level probe.
  const std::string inside = ref_of(listing, "button \"Shadow inside\"");
  ASSERT_FALSE(inside.empty()) << listing;
  EXPECT_EQ(pane.error(json_line({{"op", "click"}, {"ref", inside}})), kRefused);

  // A label wrapping its check box takes the click for it; the shadow host
  // passes the click on to what it draws.
  EXPECT_EQ(pane.ok(R"({"op":"click","selector":"#agree"})")["dispatched"], true);
  EXPECT_EQ(pane.ok(R"({"op":"click","selector":"#fancy"})")["dispatched"], true);
  EXPECT_EQ(pane.ok(R"({"op":"hover","selector":"#hoverme"})"), Json::parse(R"({"dispatched":true})"));
  const Json after_clicks = Json::parse(R"(["add","add","agree true","shadow","hover"])");
  EXPECT_EQ(pane.eval_until("window.events", after_clicks), after_clicks);

  // A drag by coordinates: press, four moves, release, as the page saw them.
  const Json dragged = pane.ok(
      R"({"op":"drag","from":{"x":350,"y":50},"to":{"x":450,"y":250},"steps":4})");
  EXPECT_EQ(dragged, Json::parse(R"({"dragged":{"from":{"x":350.0,"y":50.0},"steps":4,)"
                                 R"("to":{"x":450.0,"y":250.0}}})"));
  const Json drag_events = Json::parse(
      R"(["down 350,50","move 375,100","move 400,150","move 425,200","move 450,250","up 450,250"])");
  EXPECT_EQ(pane.eval_until("window.events.slice(5)", drag_events), drag_events);

  // A drag from a reference starts at the centre of its box.
  const std::string chip = ref_of(listing, "button \"Chip\"");
  ASSERT_FALSE(chip.empty()) << listing;
  const Json from_chip =
      pane.ok(json_line({{"op", "drag"}, {"from", {{"ref", chip}}}, {"to", {{"x", 500}, {"y", 100}}}}));
  EXPECT_EQ(from_chip["dragged"]["from"], Json::parse(R"({"x":340.0,"y":420.0})"));
  EXPECT_EQ(from_chip["dragged"]["steps"], 8);

  // In a batch the dispatched acts leave no entry, the drag keeps its own,
  // and a refusal stops the batch at its step. The click names its target
  // by a point in the first button.
  const int before = pane.eval("window.events.length").get<int>();
  const Json batch = pane.ok(json_line(Json::array(
      {{{"op", "click"}, {"x", 70}, {"y", 25}},
       {{"op", "drag"}, {"from", {{"x", 310}, {"y", 20}}}, {"to", {{"x", 320}, {"y", 30}}}, {"steps", 1}},
       {{"op", "click"}, {"selector", "#off"}},
       {{"op", "click"}, {"selector", "#add"}}})));
  EXPECT_EQ(batch, Json::parse(std::string(R"({"completed":2,"failed":{"error":")") + kRefused +
                               R"(","step":3},"results":[{"result":{"dragged":{"from":{"x":310.0,)"
                               R"("y":20.0},"steps":1,"to":{"x":320.0,"y":30.0}}},"step":2}]})"));
  const Json after_batch = Json::parse(R"(["add","down 310,20","move 320,30","up 320,30"])");
  EXPECT_EQ(pane.eval_until("window.events.slice(" + std::to_string(before) + ")", after_batch), after_batch);

  // A target below the fold is scrolled to first; a point past the
  // viewport's edge is refused.
  EXPECT_EQ(pane.ok(R"({"op":"click","selector":"#far"})")["dispatched"], true);
  EXPECT_EQ(pane.eval_until("window.events.includes('far')", true), true);
  EXPECT_EQ(pane.error(R"({"op":"click","x":1280,"y":10})"), "click is outside the browser viewport");

  // Every probe the hit tests set is gone again, also the shadow root's.
  const Json probes = pane.eval("window.probes");
  ASSERT_TRUE(probes.is_array());
  EXPECT_GT(probes[0], 0);
  EXPECT_EQ(probes[1], 0);
  pane.close();
}

TEST(OperateE2E, TypingKeysAndHistorySteps) {
  LoopbackHttp http(site());
  Pane pane({"--agent-eval", http.url("/form")});
  ASSERT_TRUE(pane.agent->ok());
  const std::string listing = pane.listing_with("Name");
  const std::string name = ref_of(listing, "\"Name\"");
  ASSERT_FALSE(name.empty()) << listing;

  // Without "clear" the text joins what the field holds (at the caret, which
  // a field never focused before has at its start); with it, replaces it.
  EXPECT_EQ(pane.ok(json_line({{"op", "type"}, {"ref", name}, {"text", "new"}})),
            Json::parse(R"({"dispatched":true})"));
  EXPECT_EQ(pane.eval_until("window.typed.name", "newold"), "newold");
  EXPECT_EQ(pane.ok(R"({"op":"type","selector":"#name","text":"fresh","clear":true})"),
            Json({{"dispatched", true}, {"ref", name}}));
  EXPECT_EQ(pane.eval_until("window.typed.name", "fresh"), "fresh");

  // Typing needs no hit test: a covered field takes the text; an element
  // that cannot take focus is refused.
  EXPECT_EQ(pane.ok(R"({"op":"type","selector":"#under","text":"below"})")["dispatched"], true);
  EXPECT_EQ(pane.eval_until("window.typed.under", "below"), "below");
  EXPECT_EQ(pane.error(R"({"op":"type","selector":"#note","text":"x"})"),
            "selector target is no longer focusable; inspect the page again");

  EXPECT_EQ(pane.ok(R"({"op":"type","selector":"#name","text":"","clear":false})")["dispatched"], true);
  EXPECT_EQ(pane.error(R"({"op":"press","key":"f5"})"), "unknown key; see vorn-agent schema");
  EXPECT_EQ(pane.ok(R"({"op":"press","key":"Shift+Tab"})"), Json::parse(R"({"dispatched":true})"));
  EXPECT_EQ(pane.eval_until("window.focused", "first"), "first");

  // Enter submits; back and forward then walk the two pages.
  EXPECT_EQ(pane.ok(R"({"op":"press","key":"enter"})"), Json::parse(R"({"dispatched":true})"));
  EXPECT_EQ(pane.eval_until("document.title", "result"), "result");
  EXPECT_TRUE(http.was_requested("/result?q=fresh"));
  EXPECT_EQ(pane.ok(R"({"op":"press","key":"back"})"), Json::parse(R"({"dispatched":true})"));
  EXPECT_EQ(pane.eval_until("document.title", "form"), "form");
  EXPECT_EQ(pane.ok(R"({"op":"press","key":"forward"})"), Json::parse(R"({"dispatched":true})"));
  EXPECT_EQ(pane.eval_until("document.title", "result"), "result");
  // The form's references went with its document.
  EXPECT_EQ(pane.error(json_line({{"op", "type"}, {"ref", name}, {"text", "x"}})),
            "unknown or stale ref; inspect the current page and retry");
  pane.close();
}

// What an agent does with no more than the socket: open a page, look, act,
// and see what its acts changed.
TEST(OperateE2E, APlainClientRunsAWholeSession) {
  LoopbackHttp http(site());
  Pane pane({});
  ASSERT_TRUE(pane.agent->ok());
  EXPECT_EQ(pane.ok(json_line({{"op", "navigate"}, {"url", http.url("/shopping")}})),
            Json::parse(R"({"dispatched":true})"));
  const std::string listing = pane.listing_with("Start list");
  const std::string start = ref_of(listing, "button \"Start list\"");
  ASSERT_FALSE(start.empty()) << listing;
  EXPECT_EQ(pane.ok(json_line({{"op", "click"}, {"ref", start}})), Json::parse(R"({"dispatched":true})"));

  const std::string with_field = pane.listing_with("\"Item\"");
  const std::string item = ref_of(with_field, "\"Item\"");
  ASSERT_FALSE(item.empty()) << with_field;
  EXPECT_EQ(pane.ok(json_line({{"op", "type"}, {"ref", item}, {"text", "milk"}})),
            Json::parse(R"({"dispatched":true})"));
  EXPECT_EQ(pane.ok(R"({"op":"press","key":"enter"})"), Json::parse(R"({"dispatched":true})"));

  const Json change = pane.inspect_until("Saved milk", R"({"op":"inspect","since":"auto"})");
  EXPECT_EQ(change["changed"], true) << change.dump();
  EXPECT_TRUE(has_line(change.value("text", ""), "+ ", "Saved milk")) << change.dump();
  pane.close();
}

}  // namespace
}  // namespace vorn::test
