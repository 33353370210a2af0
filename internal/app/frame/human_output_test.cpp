/*
 * Runs the output functions against a Harness that stands in for the streams, environment,
 * settings and clock, and compares the exact bytes written to stdout and stderr. Most tests walk a
 * table of cases and build a new Harness for each, so no option or buffered text carries over. The
 * later tests reach the same functions through commandEnv, which joins the list, view and record
 * writers to the options of the application. Terminal state and injected dependencies are set
 * before withCommand, while options, environment and settings are changed after it.
 */
#include "internal/app/frame/command.h"
#include "internal/app/frame/human_output.h"

#include <gtest/gtest.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/clierr/clierr.h"
#include "internal/terminal/pager.h"

namespace vn::app {
namespace {

struct Item {
  std::int64_t Number = 0;
  std::string Title;
};
// These lower-case names, not the member names, are what --json, jq queries and templates use in
// the tests below.
VN_RECORD(Item, VN_FIELD(Number, "number"), VN_FIELD(Title, "title"));

const std::string checkMark = "\u2713";
// The reset comes directly after the symbol, so the space and the message that follow are
// uncoloured. These are the bytes that feedback has to produce for a terminal.
const std::string greenCheck = "\x1b[32m\u2713\x1b[0m";
const std::string yellowBang = "\x1b[33m!\x1b[0m";

// The two streams are switched separately because they decide different things: stdout being a
// terminal decides whether the success line appears at all, and stderr decides whether its symbol
// is coloured. A success line with stderr sent to a file is therefore still written, only plain,
// unless the colour preference is "always".
TEST(StatusLines, WhenAndHow) {
  struct Case {
    std::string name;
    bool outTTY, errTTY;
    std::string json;
    bool dryRun;
    std::map<std::string, std::string> env;
    std::string config;
    std::string done, warn;
  } cases[] = {
      // clang-format off
      {"terminal", true, true, "", false, {}, "", greenCheck + " Created a\n", yellowBang + " careful a\n"},
      {"NO_COLOR keeps symbols plain", true, true, "", false, {{"NO_COLOR", "1"}}, "", checkMark + " Created a\n",
       "! careful a\n"},
      {"stdout piped: no success line", false, true, "", false, {}, "", "", yellowBang + " careful a\n"},
      {"machine output: no success line", true, true, "number", false, {}, "", "", yellowBang + " careful a\n"},
      {"dry run: no success line", true, true, "", true, {}, "", "", yellowBang + " careful a\n"},
      {"stderr to a file, auto: plain", true, false, "", false, {}, "", checkMark + " Created a\n", "! careful a\n"},
      {"stderr to a file, always: coloured", true, false, "", false, {}, "color: always\n",
       greenCheck + " Created a\n", yellowBang + " careful a\n"},
      {"VORNA_CLI_COLOR never beats the terminal", true, true, "", false, {{"VORNA_CLI_COLOR", "never"}}, "",
       checkMark + " Created a\n", "! careful a\n"},
      // clang-format on
  };
  for (const auto& c : cases) {
    Harness h;
    h.outTTY = c.outTTY;
    h.errTTY = c.errTTY;
    auto f = h.withCommand();
    h.env = c.env;
    if (!c.config.empty()) h.config(c.config);
    f.app->opts.json = c.json;
    f.app->opts.dryRun = c.dryRun;
    f.app->done(*f.cmd, "Created a");
    // Take also empties the buffer, so the next comparison sees the warning alone.
    EXPECT_EQ(f.err->Take(), c.done) << c.name;
    f.app->warn(*f.cmd, "careful a");
    EXPECT_EQ(f.err->Take(), c.warn) << c.name;
    // Status lines must stay off stdout, where they would mix with a command's data.
    EXPECT_EQ(f.out->String(), "") << c.name;
  }
}

// A line feed or tab becomes a space, while escape and bell bytes are dropped and the printable
// rest stays. That is why "[31m" remains as harmless text in the first message. The second title
// passes through SafeLine twice, once in refLabel and once in feedback, and the second pass
// changes nothing more; its final line feed is the space before the bracket.
TEST(StatusLines, MessageStaysOneSafeLine) {
  Harness h;
  h.outTTY = true;
  h.errTTY = false;
  auto f = h.withCommand();
  f.app->done(*f.cmd, "Created issue o/r#1 (two\nlines\x1b[31m and\ttab)");
  EXPECT_EQ(f.err->String(), checkMark + " Created issue o/r#1 (two lines[31m and tab)\n");
  f.err->Reset();
  f.app->done(*f.cmd, "Created " + refLabel("o/r", 7, "evil\x1b]8;;x\x07title\n"));
  EXPECT_EQ(f.err->String(), checkMark + " Created o/r#7 (evil]8;;xtitle )\n");
}

// Stderr is not a terminal in any of these cases, so errColorEnabled is true only where the
// preference is "always". The piped case with "always" shows the difference between the two colour
// answers: colorEnabled says yes, yet the display's Color stays false because stdout is not a
// terminal. Links have no such extra condition and do go into the pipe.
TEST(Display, Decisions) {
  struct Case {
    std::string name;
    bool outTTY;
    std::map<std::string, std::string> env;
    std::string config;
    bool color, links, markdown, colorEnabled, errColorEnabled;
  } cases[] = {
      // clang-format off
      {"terminal, auto", true, {{"TERM", "xterm"}}, "", true, true, true, true, false},
      {"piped, auto", false, {}, "", false, false, false, false, false},
      {"piped, always: colour stays off stdout, links go out", false, {},
       "color: always\nhyperlinks: always\n", false, true, false, true, true},
      {"terminal, TERM dumb: no links", true, {{"TERM", "dumb"}}, "", false, false, true, false, false},
      {"NO_COLOR: no colour, links unchanged", true, {{"NO_COLOR", "1"}}, "", false, true, true, false, false},
      {"hyperlinks never", true, {}, "hyperlinks: never\n", true, false, true, true, false},
      {"markdown raw", true, {}, "markdown: raw\n", true, true, false, true, false},
      {"unreadable settings fall back to auto", true, {}, "color: [unclosed\n", true, true, true, true, false},
      // clang-format on
  };
  for (const auto& c : cases) {
    Harness h;
    h.outTTY = c.outTTY;
    h.errTTY = false;
    // A fixed clock makes the time in the display predictable: midnight of 5 March plus 15 hours
    // is the 15:00 UTC expected below.
    h.now = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{15};
    auto f = h.withCommand();
    h.env = c.env;
    if (!c.config.empty()) h.config(c.config);
    auto d = f.app->display();
    EXPECT_EQ(d.TTY, c.outTTY) << c.name;
    EXPECT_EQ(d.Color, c.color) << c.name;
    EXPECT_EQ(d.Links, c.links) << c.name;
    EXPECT_EQ(d.Markdown, c.markdown) << c.name;
    EXPECT_EQ(d.Width, 80) << c.name;
    EXPECT_EQ(data::Timestamp(d.Now), "2024-03-05T15:00:00Z") << c.name;
    EXPECT_EQ(f.app->colorEnabled(), c.colorEnabled) << c.name;
    EXPECT_EQ(f.app->errColorEnabled(), c.errColorEnabled) << c.name;
    auto o = f.app->jsonWriter("", "", {});
    // The JSON writer adds its own terminal test to colorEnabled, so "always" must not colour
    // piped JSON.
    EXPECT_EQ(o.Color, c.outTTY && c.colorEnabled) << c.name;
    EXPECT_EQ(o.Links, c.links) << c.name;
    EXPECT_EQ(o.Pretty, c.outTTY) << c.name;
  }
}

// The total is used only when counted is true; the zeros passed with false never show. Page 1
// without more gives "5 of 5", page 3 without more gives just "12", and a further page adds the
// next page number.
TEST(PagingTexts, ShowingAndHint) {
  EXPECT_EQ(showing(30, 1, true, 120, true, "issues"), "Showing 30 of 120 issues \u00b7 next: --page 2");
  EXPECT_EQ(showing(5, 1, false, 0, false, "issues"), "Showing 5 of 5 issues");
  EXPECT_EQ(showing(12, 3, false, 0, false, "issues"), "Showing 12 issues");
  EXPECT_EQ(showing(30, 2, true, 0, false, "issues"), "Showing 30 issues \u00b7 next: --page 3");
  EXPECT_EQ(showing(1, 1, false, 0, false, "revisions of wiki page a\nb\x1b[2J"),
            "Showing 1 of 1 revisions of wiki page a b[2J");

  Harness h;
  auto f = h.withCommand();
  EXPECT_FALSE(f.app->morePagesHint(*f.cmd, false, 4));
  EXPECT_FALSE(f.app->morePagesHint(*f.cmd, true, 4));
  // One line after two calls shows that the first, with nothing more to fetch, wrote nothing. Page
  // 4 leads to the hint for page 5.
  EXPECT_EQ(f.err->String(), "more results available; use --page 5\n");
}

// Each pair covers one rule: a bare "s", an "ies" that becomes "y", a "ches" that loses two
// letters, and a phrase with no plural. In "releases" only the last letter goes, since "ses" is
// not among the longer endings. The pairs with "and" and "you" show that plurals after a linking
// word are left alone.
TEST(PagingTexts, OneOfAList) {
  for (const auto& [plural, one] : std::vector<std::pair<std::string, std::string>>{
           {"runs in o/r", "run in o/r"},
           {"releases in o/r", "release in o/r"},
           {"open pull requests in o/r", "open pull request in o/r"},
           {"repositories of team t", "repository of team t"},
           {"local branches and their pull requests in o/r", "local branch and their pull requests in o/r"},
           {"organizations you belong to", "organization you belong to"},
           {"activity of ada", "activity of ada"},
       })
    EXPECT_EQ(singularNoun(plural), one) << plural;
}

// Ids shorter than the limit come back whole, because substr stops at the end of the text.
TEST(TextBuilders, SHAs) {
  std::string full = "0123456789abcdef0123456789abcdef01234567";
  EXPECT_EQ(shortSHA("abcde"), "abcde");
  EXPECT_EQ(shortSHA(full), "0123456");
  EXPECT_EQ(pipedSHA(full), "0123456789ab");
  EXPECT_EQ(pipedSHA("abc"), "abc");
}

// A list entry must match a whole name, in the same case, with outer spaces ignored. Under "*" it
// is enough that the query or template contains the name, so ".blocks_count" selects "blocks"
// there although the same word in a list does not. An empty selection selects nothing.
TEST(JSONSelects, ListsAndQueries) {
  struct Case {
    std::string json, jq, tmpl;
    bool want;
  } cases[] = {
      // clang-format off
      {"number, blocks", "", "", true},  {"blocks_count", "", "", false},  {"*", ".blocks_count", "", true},
      {"*", ".", "", false},             {"*", "", "{{.blocks}}", true},     {"", "", "", false},
      {"Blocks", "", "", false},
      // clang-format on
  };
  for (const auto& c : cases) {
    Harness h;
    auto f = h.withCommand();
    f.app->opts.json = c.json;
    f.app->opts.jq = c.jq;
    f.app->opts.tmpl = c.tmpl;
    EXPECT_EQ(f.app->jsonSelects({"blocked_by", "blocks"}), c.want) << c.json << " " << c.jq << " " << c.tmpl;
  }
}

// Fields is what will be printed and Allowed is what may be asked for. Both a typed and an untyped
// declaration fill Allowed, but only the typed one expands "*". The CSV case leaves Allowed empty,
// since its fields are described in words and there is no list of names to check against.
TEST(MachineOutput, FieldsAndAllowed) {
  const traits typed{.output = outputKind::fields, .record = &data::RecordTypeOf<Item>()};
  const traits untyped{.output = outputKind::fields, .fields = {"number", "title"}};
  struct Case {
    std::string name;
    traits declared, parent;
    std::string json, csv;
    std::string fields;
    std::vector<std::string> allowed;
  } cases[] = {
      // clang-format off
      {"all fields of a typed record are its declared names",
       typed, {}, "*", "", "number,title", {"number", "title"}},
      {"untyped output passes everything", untyped, {}, "*", "", "*", {"number", "title"}},
      {"the parent declares", {}, typed, "*", "", "number,title", {"number", "title"}},
      {"a user's list unchanged", typed, {}, "title", "", "title", {"number", "title"}},
      {"CSV on described fields is not limited", {.output = outputKind::fields, .fieldsHelp = "name, value"}, {},
       "name", "name", "name", {}},
      // clang-format on
  };
  for (const auto& c : cases) {
    Harness h;
    auto f = h.withCommand();
    cli::Command parent;
    parent.Use = "group";
    declare(parent, c.parent);
    // The parent owns the child, and the returned pointer is valid only while the parent lives.
    // The parent link is what lets a child without a declaration use the one above it.
    auto* child = parent.AddCommand(std::make_unique<cli::Command>());
    child->Use = "list";
    declare(*child, c.declared);
    f.app->opts.json = c.json;
    f.app->opts.csv = c.csv;
    auto o = commandJSONOutput(*f.app, *child);
    EXPECT_EQ(o.Fields, c.fields) << c.name;
    EXPECT_EQ(o.Allowed, c.allowed) << c.name;
    EXPECT_EQ(o.CSV, !c.csv.empty()) << c.name;
  }
}

// The two calls complement each other. Without --json, created prints the address and jsonResult
// prints nothing; with it, both print the selected fields as one JSON line and the address is left
// out. The escape byte in the first address is removed before printing.
TEST(MachineOutput, CreatedAndJSONResult) {
  Harness h;
  auto f = h.withCommand();
  declare(*f.cmd, {.output = outputKind::fields, .fields = {"number", "title"}});
  Item item{12, "x"};
  EXPECT_FALSE(commandEnv(*f.app, *f.cmd).created(item, "https://vorna.example/o/r/issues/12\x1b[2J"));
  EXPECT_FALSE(commandEnv(*f.app, *f.cmd).jsonResult(item));
  EXPECT_EQ(f.out->Take(), "https://vorna.example/o/r/issues/12[2J\n");
  f.app->opts.json = "number";
  EXPECT_FALSE(commandEnv(*f.app, *f.cmd).created(item, "https://vorna.example/o/r/issues/12"));
  EXPECT_FALSE(commandEnv(*f.app, *f.cmd).jsonResult(item));
  EXPECT_EQ(f.out->Take(), "{\"number\":12}\n{\"number\":12}\n");
  f.app->opts.json = "nope";
  // A field outside the declared ones is an error, and the message has to repeat the name so that
  // the user can find it.
  auto err = commandEnv(*f.app, *f.cmd).jsonResult(item);
  EXPECT_NE(err.Message().find("nope"), std::string::npos) << err.Message();
}

// The template gets the record under its declared names, and its text is the entire output: no
// line feed is added after "hi!".
TEST(MachineOutput, TemplateIsWired) {
  Harness h;
  auto f = h.withCommand();
  f.app->opts.json = "*";
  f.app->opts.tmpl = "{{.title}}!";
  EXPECT_FALSE(commandEnv(*f.app, *f.cmd).jsonResult(Item{1, "hi"}));
  EXPECT_EQ(f.out->String(), "hi!");
}

// The escape sequence in the empty message checks that it is cleaned on its way out. An empty
// context stands for a list without a header line.
listSpec<Item> itemSpec(std::string context) {
  return {.Columns = {{.Header = "Number"}, {.Header = "Title"}},
          .Row =
              [](const Item& i) {
                return std::vector<terminal::Cell>{{.Text = std::to_string(i.Number)}, {.Text = i.Title}};
              },
          .Empty = "No items in o/r\x1b[2J",
          .Context = std::move(context)};
}

// The next page is announced once: in the header when a terminal list has a context, otherwise as
// a hint on stderr. The message for an empty list needs a terminal, while JSON gives "[]" so that
// a reader still gets a valid document. An empty page 3 with more to come prints only the hint for
// page 4.
TEST(WriteTable, Cases) {
  // The cases hold pointers to these two lists, so the lists have to outlive the table of cases.
  std::vector<Item> none;
  std::vector<Item> two{{1, "first"}, {2, "second"}};
  struct Case {
    std::string name;
    bool tty;
    std::string json, context;
    const std::vector<Item>* items;
    int page;
    bool more;
    std::int64_t total;
    bool counted;
    std::string out, err;
  } cases[] = {
      // clang-format off
      {"empty on a terminal: the message", true, "", "items", &none, 1, false, 0, false, "",
       "No items in o/r[2J\n"},
      {"empty and piped: nothing", false, "", "items", &none, 1, false, 0, false, "", ""},
      {"empty with more: only the hint", false, "", "items", &none, 3, true, 0, false, "",
       "more results available; use --page 4\n"},
      {"empty under --json", false, "number", "items", &none, 1, true, 0, false, "[]\n",
       "more results available; use --page 2\n"},
      {"piped rows and the hint", false, "", "items", &two, 1, true, 0, false, "1\tfirst\n2\tsecond\n",
       "more results available; use --page 2\n"},
      {"machine output and the hint", false, "number", "items", &two, 1, true, 0, false,
       "[{\"number\":1},{\"number\":2}]\n", "more results available; use --page 2\n"},
      {"terminal: header, blank line, table", true, "", "items", &two, 1, true, 120, true,
       "Showing 2 of 120 items \u00b7 next: --page 2\n\n", ""},
      {"terminal without context: table and hint", true, "", "", &two, 1, true, 0, false, "",
       "more results available; use --page 2\n"},
      // clang-format on
  };
  for (const auto& c : cases) {
    Harness h;
    h.outTTY = c.tty;
    h.errTTY = false;
    auto f = h.withCommand();
    // Without colour the expected header and messages can be written as plain text.
    h.env["NO_COLOR"] = "1";
    declare(*f.cmd, {.output = outputKind::fields, .fields = {"number", "title"}});
    f.app->opts.json = c.json;
    auto err = commandEnv(*f.app, *f.cmd).writeTable(*c.items, itemSpec(c.context), c.page, c.more, c.total, c.counted);
    EXPECT_FALSE(err) << c.name << ": " << err.Message();
    auto out = f.out->String();
    if (c.tty && !c.items->empty()) {
      // The table itself is the table renderer's; here it follows the header.
      auto table = terminal::Table(itemSpec("").Columns,
                                   {{{.Text = "1"}, {.Text = "first"}}, {{.Text = "2"}, {.Text = "second"}}},
                                   f.app->display());
      EXPECT_EQ(out, c.out + table) << c.name;
      EXPECT_NE(table.find("NUMBER"), std::string::npos) << table;
    } else {
      EXPECT_EQ(out, c.out) << c.name;
    }
    EXPECT_EQ(f.err->String(), c.err) << c.name;
  }
}

// Piped rows are written as they are made; what comes out is the table of
// all of them, also where one row has more cells than there are columns.
TEST(WriteTable, PipedRowsAreTheWholeTable) {
  std::vector<Item> items{{1, "first"}, {2, "second"}, {3, "third"}};
  // The first row, the last row, or none has a cell more.
  for (int wide : {1, 3, 4}) {
    listSpec<Item> spec;
    // The second column is for terminals and the third for pipes, so piped output must contain the
    // title and leave out "note".
    spec.Columns = {{.Header = "Number"}, {.Header = "Note", .TTYOnly = true}, {.Header = "Title", .PipedOnly = true}};
    spec.Row = [wide](const Item& i) {
      std::vector<terminal::Cell> row{{.Text = std::to_string(i.Number)}, {.Text = "note"}, {.Text = i.Title}};
      if (i.Number == 2) row[2].Time = data::ParseTime("2026-03-08T13:40:00Z");
      // With wide at 4 no item matches and the rows stay even. At 1 the extra cell comes in the
      // first row written, and at 3 it appears only after two rows are already out.
      if (i.Number == wide) row.push_back({.Text = "extra"});
      return row;
    };
    Harness h;
    h.outTTY = false;
    auto f = h.withCommand();
    declare(*f.cmd, {.output = outputKind::fields, .fields = {"number", "title"}});
    EXPECT_FALSE(commandEnv(*f.app, *f.cmd).writeTable(items, spec, 1, false, 0, false));
    std::vector<std::vector<terminal::Cell>> rows;
    for (const auto& i : items) rows.push_back(spec.Row(i));
    // Table receives all rows at once, which makes it the reference for the output that was
    // written row by row.
    EXPECT_EQ(f.out->String(), terminal::Table(spec.Columns, rows, f.app->display())) << wide;
    EXPECT_EQ(f.out->String().find("note"), std::string::npos) << wide;
  }
}

// The query sees the record and not the rendered view, so ".number" gives 12 although the view
// holds only a title. The second half has no machine options and expects the view exactly as
// Render draws it for a pipe.
TEST(WriteView, JQRunsOnTheRecord) {
  Harness h;
  auto f = h.withCommand();
  declare(*f.cmd, {.output = outputKind::fields, .fields = {"number", "title"}});
  f.app->opts.json = "*";
  f.app->opts.jq = ".number";
  auto view = [](const Item& i) { return terminal::View{.Title = i.Title}; };
  EXPECT_FALSE(commandEnv(*f.app, *f.cmd).writeView(Item{12, "x"}, view));
  EXPECT_EQ(f.out->String(), "12\n");

  Harness other;
  auto piped = other.withCommand();
  EXPECT_FALSE(commandEnv(*piped.app, *piped.cmd).writeView(Item{12, "hello"}, view));
  EXPECT_EQ(piped.out->String(), terminal::View{.Title = "hello"}.Render(piped.app->display()));
  EXPECT_NE(piped.out->String().find("hello"), std::string::npos);
}

// Fails on every call without reading the text. It keeps a copy of the pager name, so a test can
// tell which pager was chosen, or, from an empty name, that paging was not tried.
class failingPager : public terminal::Pager {
 public:
  std::string seen;
  Error Page(const Context&, std::string_view pager, terminal::Reader&, const terminal::Streams&) override {
    seen = pager;
    return Error::Make<terminal::PagerError>(errors::New("exec: \"nopager\": executable file not found"));
  }
};

// The cases also fix the order of the sources: the config file wins over PAGER, and so does
// VORNA_CLI_PAGER, whose surrounding spaces are trimmed before use. The message must name the
// source that won.
TEST(WriteHuman, PagerFailureNamesItsSource) {
  struct Case {
    std::string config;
    std::map<std::string, std::string> env;
    std::string pager, source;
  } cases[] = {
      {"pager: nopager\n", {{"PAGER", "less"}}, "nopager", "pager in config.yml"},
      {"", {{"VORNA_CLI_PAGER", " nopager "}, {"PAGER", "less"}}, "nopager", "VORNA_CLI_PAGER"},
      {"", {{"PAGER", "nopager"}}, "nopager", "PAGER"},
  };
  for (const auto& c : cases) {
    auto pager = std::make_shared<failingPager>();
    Harness h;
    h.outTTY = true;
    h.errTTY = true;
    // The test and the application share the pager, so its record can still be read after the
    // call.
    h.adjust = [pager = pager](Dependencies& d) { d.Pager = pager; };
    auto f = h.withCommand();
    h.env = c.env;
    if (!c.config.empty()) h.config(c.config);
    auto err = f.app->writeHuman(*f.cmd, "one\ntwo\n");
    EXPECT_EQ(pager->seen, c.pager);
    EXPECT_EQ(err.Message(), "pager failed; check " + c.source + ": exec: \"nopager\": executable file not found");
    EXPECT_EQ(clierr::ExitCode(err), 1);
    // The PagerError has been replaced by the reworded error, while its inner text is kept at the
    // end of the message.
    EXPECT_FALSE(errors::As<terminal::PagerError>(err));
  }
  // One line, "cat", or a pipe: written directly.
  for (auto [tty, pagerName, text] :
       {std::tuple{true, "nopager", "one line\n"}, {true, "cat", "a\nb\n"}, {false, "nopager", "a\nb\n"}}) {
    // This pager would fail if it were used, so success together with an empty name shows that the
    // text went straight to stdout.
    auto pager = std::make_shared<failingPager>();
    Harness h;
    h.outTTY = tty;
    h.errTTY = true;
    h.adjust = [pager = pager](Dependencies& d) { d.Pager = pager; };
    auto f = h.withCommand();
    h.env["VORNA_CLI_PAGER"] = pagerName;
    EXPECT_FALSE(f.app->writeHuman(*f.cmd, text));
    EXPECT_EQ(f.out->String(), text);
    EXPECT_EQ(pager->seen, "");
  }
}

}  // namespace
}  // namespace vn::app
