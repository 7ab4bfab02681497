/*
 * Checks inspect_page, which turns an accessibility-tree reply into a listing, either text lines
 * or JSON items, and records a reference such as e1 for each listed operable node in a RefTable,
 * along with a numbered snapshot id. References and snapshot ids come from one counter in the
 * table, so ids continue across calls that share a table. The cases cover role mapping, name
 * collapsing and cutting, state flags, leaving out repeated texts, query and interactive
 * filtering, and listing limits. Later cases check ax_node_matches_text on single nodes and
 * fetch_ax_tree_with driven through a fake CDP caller run to completion on a private io_context.
 */
#include "agent/inspect.h"

#include <gtest/gtest.h>

#include "unit/agent/ax_reply.h"

namespace vorn {
namespace {

using test::ax;
using test::ax_reply;
using test::buttons_page;
using test::with_flags;

// One RefTable is kept for each test, so several inspect calls in the same test keep counting from
// where the previous call stopped.
class InspectTest : public ::testing::Test {
 protected:
  Json inspect(const Json& reply, InspectOptions options = {}) {
    return inspect_page(table_, reply, options);
  }
  std::string text(const Json& reply, InspectOptions options = {}) {
    Json result = inspect(reply, options);
    return result["text"].get<std::string>();
  }
  static InspectOptions query(std::string q) {
    InspectOptions options;
    options.query = std::move(q);
    return options;
  }
  static InspectOptions limit(std::optional<std::uint64_t> n) {
    InspectOptions options;
    options.limit = n;
    return options;
  }

  RefTable table_;
};

// RootWebArea prints as page and StaticText as text. Names are collapsed to single spaces and
// trimmed, and quotes and backslashes are escaped. Operable nodes with a node id get [eN] in
// listing order, an unnamed control prints its role alone, and focused is not printed on the page
// line.
TEST_F(InspectTest, TextListingByteForByte) {
  Json reply = ax_reply({
      with_flags(ax("RootWebArea", "Checkout", 1), {"focused"}),
      ax("heading", "Your  cart\n"),
      ax("StaticText", "Total: 3 \"items\" \\ \t tax"),
      with_flags(ax("button", "Save", 12), {"focused", "disabled"}),
      ax("button", "", 13),
      ax("checkbox", "Gift wrap", 14),
  });
  EXPECT_EQ(text(reply),
            "page \"Checkout\"\n"
            "heading \"Your cart\"\n"
            "text \"Total: 3 \\\"items\\\" \\\\ tax\"\n"
            "[e1] button \"Save\" (focused) (disabled)\n"
            "[e2] button\n"
            "[e3] checkbox \"Gift wrap\"");
}

// Each JSON item always has role, name and focused, has disabled only when it is true, and has ref
// only for referenced nodes. The two references take e1 and e2, so the snapshot takes the next
// number: s3.
TEST_F(InspectTest, JsonListingByteForByte) {
  Json reply = ax_reply({
      ax("RootWebArea", "Checkout", 1),
      ax("StaticText", "Total"),
      with_flags(ax("button", "Save", 12), {"disabled"}),
      with_flags(ax("textbox", "", 13), {"focused"}),
  });
  InspectOptions options;
  options.format = Format::kJson;
  EXPECT_EQ(to_json_line(inspect(reply, options)),
            R"({"items":[{"focused":false,"name":"Checkout","role":"RootWebArea"},)"
            R"({"focused":false,"name":"Total","role":"StaticText"},)"
            R"({"disabled":true,"focused":false,"name":"Save","ref":"e1","role":"button"},)"
            R"({"focused":true,"name":"","ref":"e2","role":"textbox"}],"snapshot":"s3"})");
}

TEST_F(InspectTest, EmptyOrMalformedReplies) {
  InspectOptions json;
  json.format = Format::kJson;
  // The earlier call produced s1, so the counter is at 1 when the odd reply is read, and the first
  // reference is therefore e2 rather than e1.
  EXPECT_EQ(to_json_line(inspect(Json::object(), json)), R"({"items":[],"snapshot":"s1"})");
  // Equal empty snapshots: the id is reused, whatever the format.
  EXPECT_EQ(to_json_line(inspect(Json{{"nodes", 5}})), R"({"snapshot":"s1","text":""})");
  EXPECT_EQ(to_json_line(inspect(Json(nullptr))), R"({"snapshot":"s1","text":""})");
  // Nodes of the wrong shape are skipped, not errors.
  Json odd = ax_reply({Json(3), Json::object(), Json{{"role", "button"}},
                       Json{{"role", {{"value", 7}}}}, ax("button", "ok", 5)});
  // The name value becomes the number 42, so the button is listed as unnamed.
  odd["nodes"][4]["name"]["value"] = 42;
  EXPECT_EQ(text(odd), "[e2] button");
}

TEST_F(InspectTest, RolesAndSkippedNodes) {
  Json ignored = ax("button", "Hidden", 20);
  ignored["ignored"] = true;
  Json no_id = ax("link", "Home");
  Json float_id = ax("link", "About", 0);
  float_id["backendDOMNodeId"] = 21.5;
  Json text_id = ax("heading", "Title", 22);
  // Ignored nodes, the capitalised "Button", generic and image nodes are not listed at all. Links
  // with no id, a fractional id or a negative id are listed without a reference, and a heading is
  // never referenced even with an id. Id 0 is valid, so the searchbox gets e1.
  EXPECT_EQ(text(ax_reply({ignored, ax("Button", "Caps", 23), ax("generic", "div", 24),
                           ax("image", "Logo", 25), no_id, float_id, ax("link", "Neg", -3),
                           text_id, ax("searchbox", "Find", 0)})),
            "link \"Home\"\nlink \"About\"\nlink \"Neg\"\nheading \"Title\"\n[e1] searchbox \"Find\"");
}

TEST_F(InspectTest, EveryOperableRoleCarriesAReference) {
  const char* roles[] = {"link",   "button",   "tab",      "radio",         "option",
                         "switch", "slider",   "textbox",  "searchbox",     "checkbox",
                         "combobox", "menuitem", "menuitemradio", "menuitemcheckbox"};
  std::vector<Json> nodes;
  std::string expected;
  for (std::size_t i = 0; i < std::size(roles); ++i) {
    nodes.push_back(ax(roles[i], "", static_cast<std::int64_t>(i)));
    if (i > 0) expected += '\n';
    expected += "[e" + std::to_string(i + 1) + "] " + roles[i];
  }
  // Every operable role gets a reference even with an empty name, including the first node, whose
  // id is 0.
  EXPECT_EQ(text(ax_reply(nodes), limit(100)), expected);
}

// 200 copies of a two-byte character make 400 bytes, and the name is cut to 360 bytes, which is
// 180 whole characters.
TEST_F(InspectTest, NamesAreCollapsedAndCut) {
  std::string long_name;
  for (int i = 0; i < 200; ++i) long_name += "\u00e9";  // 2 bytes each
  Json reply = ax_reply({
      ax("heading", " \t\n "),
      ax("heading", "\u00a0\u3000"),
      ax("button", long_name, 3),
      ax("StaticText", "  two\r\nlines  and\u2003spaces "),
  });
  InspectOptions options;
  options.format = Format::kJson;
  // Headings whose names are only whitespace, including no-break and ideographic spaces, drop out.
  // That leaves the button and the text. Inner CR LF and the em space collapse to single spaces.
  Json items = inspect(reply, options)["items"];
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0]["name"], long_name.substr(0, 360));
  EXPECT_EQ(items[1]["name"], "two lines and spaces");
}

TEST_F(InspectTest, StateFlags) {
  Json string_true = ax("button", "A", 1);
  string_true["properties"] = Json::array({{{"name", "focused"}, {"value", {{"value", "true"}}}}});
  Json no_array = ax("button", "B", 2);
  no_array["properties"] = Json::object();
  Json false_first = ax("button", "C", 3);
  false_first["properties"] =
      Json::array({{{"name", "disabled"}, {"value", {{"value", false}}}},
                   {{"name", "disabled"}, {"value", {{"value", true}}}}});
  // A string "true" does not set a flag, and properties that are not an array are ignored. A true
  // value after an earlier false for the same flag shows the flag. On the page line only
  // (disabled) appears.
  EXPECT_EQ(text(ax_reply({with_flags(ax("RootWebArea", "Doc"), {"focused", "disabled"}),
                           string_true, no_array, false_first})),
            "page \"Doc\" (disabled)\n[e1] button \"A\"\n[e2] button \"B\"\n[e3] button \"C\" (disabled)");
}

TEST_F(InspectTest, TextsRepeatingAControlOrAnEarlierTextAreLeftOut) {
  Json reply = ax_reply({
      ax("RootWebArea", "Shop", 1),
      ax("StaticText", "Shop"),       // the title
      ax("heading", "Deals"),
      ax("StaticText", "Deals"),      // a heading
      ax("StaticText", "Add to cart"),  // a button further down
      ax("StaticText", "Only 3 left"),
      ax("StaticText", "Only  3 left"),  // the same after collapsing
      ax("button", "Add to cart", 10),
      ax("StaticText", "Only 3 left"),
  });
  // Texts equal to the title, a heading, an earlier text after collapsing, or any control name,
  // even one further down, are left out. The second call shows e1 again for the same button, and
  // the third call's link is e4 because the shared counter has moved on.
  EXPECT_EQ(text(reply), "page \"Shop\"\nheading \"Deals\"\ntext \"Only 3 left\"\n[e1] button \"Add to cart\"");
  // Control names are taken from the whole page whatever the query or flag.
  EXPECT_EQ(text(reply, query("cart")), "[e1] button \"Add to cart\"");
  // A text seen before the query rejected it still counts as seen.
  Json seen = ax_reply({ax("StaticText", "Sold"), ax("StaticText", "Sold"), ax("link", "sold out", 4)});
  EXPECT_EQ(text(seen, query("sold")), "text \"Sold\"\n[e4] link \"sold out\"");
}

// In the first call the button takes e1 and the snapshot takes s2. The second call lists e3 and e4
// and takes s5, so the link in the third call is e6. Non-ASCII letters are matched regardless of
// case.
TEST_F(InspectTest, QueryMatchesNameOrRoleIgnoringCase) {
  Json reply = ax_reply({
      ax("RootWebArea", "Settings", 1),
      ax("button", "save draft", 2),
      ax("checkbox", "Newsletter", 3),
      ax("menuitemcheckbox", "Bold", 4),
      ax("StaticText", "Checkout soon"),
      ax("link", "\u00c4RGER", 5),
  });
  EXPECT_EQ(text(reply, query("SAVE")), "[e1] button \"save draft\"");
  EXPECT_EQ(text(reply, query("check")),
            "[e3] checkbox \"Newsletter\"\n[e4] menuitemcheckbox \"Bold\"\ntext \"Checkout soon\"");
  EXPECT_EQ(text(reply, query("\u00e4rg")), "[e6] link \"\u00c4RGER\"");
  EXPECT_EQ(text(reply, query("PAGE")), "");  // the text-line word is not the role
  EXPECT_EQ(text(reply, query("rootweb")), "page \"Settings\"");
}

TEST_F(InspectTest, InteractiveKeepsPageAndControls) {
  // With interactive set, headings and texts are dropped, while the page node and operable
  // controls remain.
  InspectOptions options;
  options.interactive = true;
  Json reply = ax_reply({ax("RootWebArea", "Doc", 1), ax("heading", "Intro"),
                         ax("StaticText", "Hello"), ax("link", "More", 2)});
  EXPECT_EQ(text(reply, options), "page \"Doc\"\n[e1] link \"More\"");
}

TEST_F(InspectTest, LimitsAndTruncation) {
  struct Case {
    int buttons;  // plus the page node
    std::optional<std::uint64_t> limit;
    std::size_t listed;
    bool truncated;
  };
  // The default limit is 60 items including the page node, and a limit of 1000 is held to 150. A
  // limit of 0 still lists one item. truncated is present only when nodes were left out: 60
  // buttons plus the page make 61 nodes, so 60 are listed and the result is truncated, while 59
  // buttons fit exactly.
  const Case cases[] = {
      {70, std::nullopt, 60, true}, {59, std::nullopt, 60, false}, {60, std::nullopt, 60, true},
      {5, 0, 1, true},              {200, 1000, 150, true},        {149, 1000, 150, false},
      {2, 3, 3, false},             {3, 3, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.buttons << " buttons, limit "
                                    << (c.limit ? std::to_string(*c.limit) : "none"));
    // A fresh table for each case makes the reference count and snapshot number start from zero.
    RefTable table;
    InspectOptions options;
    options.format = Format::kJson;
    options.limit = c.limit;
    Json result = inspect_page(table, buttons_page(c.buttons), options);
    EXPECT_EQ(result["items"].size(), c.listed);
    EXPECT_EQ(result.contains("truncated"), c.truncated);
    if (c.truncated) {
      EXPECT_EQ(result["truncated"], true);
    }
    // Only listed nodes get references; the snapshot takes the next number.
    EXPECT_EQ(table.refs.size(), c.listed - 1);
    EXPECT_EQ(result["snapshot"], "s" + std::to_string(c.listed));
  }
}

TEST_F(InspectTest, MatchesTextOfOneNode) {
  // Matching on one node collapses the name's spaces, matches part of the raw role such as check
  // in checkbox, never the display word page, and rejects generic and ignored nodes.
  EXPECT_TRUE(ax_node_matches_text(ax("button", "Save  Draft", 1), "save draft"));
  EXPECT_TRUE(ax_node_matches_text(ax("checkbox", "x", 1), "check"));
  EXPECT_TRUE(ax_node_matches_text(ax("RootWebArea", "Home"), "rootwebarea"));
  EXPECT_FALSE(ax_node_matches_text(ax("RootWebArea", "Home"), "page"));
  EXPECT_FALSE(ax_node_matches_text(ax("generic", "Save"), "save"));
  Json ignored = ax("button", "Save", 1);
  ignored["ignored"] = true;
  EXPECT_FALSE(ax_node_matches_text(ignored, "save"));
}

// Runs `op` on a fresh io_context until it finishes.
Result<Json> run(awaitable<Result<Json>> op) {
  asio::io_context io;
  std::optional<Result<Json>> out;
  // The lambda owns op by move, so the awaitable outlives the co_spawn call that schedules it.
  auto body = [&out, op = std::move(op)]() mutable -> awaitable<void> { out = co_await std::move(op); };
  asio::co_spawn(io, std::move(body), asio::detached);
  io.run();
  return std::move(*out);
}

TEST(FetchAxTreeWith, AsksForTheTreeAndInspectsIt) {
  RefTable table;
  std::uint64_t generation = 0;
  std::string sent;
  CdpCaller call = [&](std::string method, Json params) -> awaitable<Result<Json>> {
    sent = method + " " + to_json_line(params);
    co_return buttons_page(1);
  };
  // The fake caller records the method and parameters it receives and answers with a one-button
  // page. With default options this yields text output, and the snapshot is s2 because e1 was
  // used.
  Result<Json> result = run(fetch_ax_tree_with(table, generation, {}, call));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(sent, R"(Accessibility.getFullAXTree {"depth":24})");
  EXPECT_EQ(to_json_line(*result), R"({"snapshot":"s2","text":"page \"Page\"\n[e1] button \"b1\""})");
}

TEST(FetchAxTreeWith, FailuresStoreNothing) {
  RefTable table;
  std::uint64_t generation = 3;
  CdpCaller failing = [](std::string, Json) -> awaitable<Result<Json>> {
    co_return Error("timed out waiting for Accessibility.getFullAXTree");
  };
  // A caller error is returned as it is.
  Result<Json> failed = run(fetch_ax_tree_with(table, generation, {}, failing));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "timed out waiting for Accessibility.getFullAXTree");

  // The document is replaced while the reply is awaited.
  CdpCaller navigating = [&](std::string, Json) -> awaitable<Result<Json>> {
    ++generation;
    co_return buttons_page(1);
  };
  Result<Json> changed = run(fetch_ax_tree_with(table, generation, {}, navigating));
  ASSERT_FALSE(changed.ok());
  EXPECT_EQ(changed.error().message(), "page changed during inspection; inspect again");
  EXPECT_EQ(table.counter, 0u);
  EXPECT_TRUE(table.refs.empty());
  EXPECT_TRUE(table.snapshots.empty());
}

}  // namespace
}  // namespace vorn
