/*
 * Checks the batch loop, its joined error and its JSON shape with small fake operations. The table
 * test goes through batchDone as a command would, while the others call applyBatch or
 * writeBatchJSON directly to see results and errors apart. Where an operation records the items it
 * starts, a test can tell a failed item from one that was not reached.
 */
#include "internal/app/frame/command.h"
#include "internal/app/batch/batch.h"

#include <gtest/gtest.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/context/context.h"

namespace vn::app {
namespace {

const std::string check = "\u2713";

struct Named {
  std::string Name;
};
VN_RECORD(Named, VN_FIELD(Name, "name"));

// Items are names; an item named "fail..." fails, "code4" fails with exit
// code 4, "abort" stops the batch.
Result<Named> runItem(const std::string& item, std::vector<std::string>& ran) {
  // Recorded before the outcome is chosen, so ran also lists items that fail or abort.
  ran.push_back(item);
  if (item == "abort") return Fail(abortBatchError(errors::New("form left")));
  if (item == "code2") return Fail(clierr::Wrap(2, errors::New("bad input")));
  if (item == "code4") return Fail(clierr::Wrap(4, errors::New("no scope")));
  if (item.starts_with("fail")) return Fail(errors::New("not found"));
  return Named{item};
}

// The joined error has one line per failure in item order, each starting with the item's label,
// except that an abort's text stays unlabelled. The exit code comes from the first failure that
// carries one: fail-a then code4 gives 4, while failures without a code give 1. JSON depends on
// the number of items: fail-a alone prints nothing, two failures print [].
TEST(BatchDone, ItemsFailuresAndMachineOutput) {
  struct Case {
    std::string name;
    std::vector<std::string> items;
    std::string json;
    bool dryRun;
    std::vector<std::string> ran;
    std::string out, err, error;
    int code;
  } cases[] = {
      // clang-format off
      {"second of three fails", {"a", "fail-b", "c"}, "", false, {"a", "fail-b", "c"}, "",
       check + " Deleted a\n" + check + " Deleted c\n", "fail-b: not found", 1},
      {"the same with --json", {"a", "fail-b", "c"}, "name", false, {"a", "fail-b", "c"},
       "[{\"name\":\"a\"},{\"name\":\"c\"}]\n", "", "fail-b: not found", 1},
      {"one success: an object", {"a"}, "name", false, {"a"}, "{\"name\":\"a\"}\n", "", "", 0},
      {"one failure: nothing", {"fail-a"}, "name", false, {"fail-a"}, "", "", "fail-a: not found", 1},
      {"two failures: []", {"fail-a", "fail-b"}, "name", false, {"fail-a", "fail-b"}, "[]\n", "",
       "fail-a: not found\nfail-b: not found", 1},
      {"no items", {}, "name", false, {}, "[]\n", "", "", 0},
      {"abort on the first stops the rest", {"abort", "b", "c"}, "name", false, {"abort"}, "[]\n", "",
       "form left", 1},
      {"first coded failure wins", {"code2", "fail-b"}, "", false, {"code2", "fail-b"}, "", "",
       "code2: bad input\nfail-b: not found", 2},
      {"a later code counts", {"fail-a", "code4"}, "", false, {"fail-a", "code4"}, "", "",
       "fail-a: not found\ncode4: no scope", 4},
      {"dry run: no lines, no JSON", {"a", "b"}, "", true, {"a", "b"}, "", "", "", 0},
      // clang-format on
  };
  for (const auto& c : cases) {
    // Success lines need a terminal; machine output is checked piped.
    Harness h;
    h.outTTY = c.json.empty();
    auto f = h.withCommand();
    declare(*f.cmd, {.output = outputKind::fields, .fields = {"name"}});
    f.app->opts.json = c.json;
    // A dry run still calls the operation for each item, so ran fills up as usual; the success
    // lines are what is held back.
    f.app->opts.dryRun = c.dryRun;
    std::vector<std::string> ran;
    commandEnv env(*f.app, *f.cmd);
    auto err = batchDone(
        env, c.items, [](const std::string& s) { return s; }, [&](const std::string& s) { return runItem(s, ran); },
        [](const Named& n) { return "Deleted " + n.Name; });
    EXPECT_EQ(ran, c.ran) << c.name;
    EXPECT_EQ(f.out->String(), c.out) << c.name;
    EXPECT_EQ(f.err->String(), c.err) << c.name;
    // batchDone also joins the empty Error that writeBatchJSON returns; after a full success the
    // result must still have no text and exit code 0.
    EXPECT_EQ(err.Message(), c.error) << c.name;
    EXPECT_EQ(clierr::ExitCode(err), c.code) << c.name;
  }
}

TEST(ApplyBatch, InterruptStopsBeforeTheNextItem) {
  Harness h;
  auto f = h.withCommand();
  auto [ctx, cancel] = WithCancel(Context::Background());
  f.cmd->SetContext(ctx);
  commandEnv env(*f.app, *f.cmd);
  std::vector<std::string> items{"a", "b", "c"}, ran;
  auto outcome = applyBatch(
      env, items, [](const std::string& s) { return "item " + s; },
      [&](const std::string& s) -> Result<std::string> {
        ran.push_back(s);
        if (s == "b") {
          // The loop looks at the context only before an item, so b still returns and its failure
          // gets the label. c is then not started, and the context's own error follows as the
          // second entry.
          cancel();
          return Fail(errors::WithCause("upload b: " + context::Canceled.Message(), context::Canceled));
        }
        return s;
      });
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(outcome.results, std::vector<std::string>{"a"});
  ASSERT_EQ(outcome.errors.size(), 2u);
  EXPECT_EQ(outcome.errors[0].Message(), "item b: upload b: " + context::Canceled.Message());
  EXPECT_TRUE(outcome.errors[1] == ctx.Err());
  EXPECT_EQ(clierr::ExitCode(errors::Join(outcome.errors)), 3);

  // A context that has already ended runs nothing.
  ran.clear();
  // The context in env is now canceled, and the check precedes the first item, which leaves one
  // error and no results.
  auto none = applyBatch(
      env, items, [](const std::string& s) { return s; },
      [&](const std::string& s) -> Result<std::string> {
        ran.push_back(s);
        return s;
      });
  EXPECT_TRUE(ran.empty());
  ASSERT_EQ(none.errors.size(), 1u);
  EXPECT_TRUE(none.results.empty());
}

TEST(ApplyBatch, AbortWrappedAnywhereStopsAndKeepsItsChain) {
  Harness h;
  auto f = h.withCommand();
  std::vector<int> items{1, 2};
  auto cause = clierr::Wrap(2, errors::New("edit canceled"));
  commandEnv env(*f.app, *f.cmd);
  auto outcome = applyBatch(
      env, items, [](int i) { return std::to_string(i); },
      [&](int) -> Result<int> { return Fail(errors::Wrap(abortBatchError(cause), "editing")); });
  // Both items would fail alike, so a single error shows that the loop stopped after the first.
  // abortBatch is found beneath the editing wrap, and the text has no "1: " label in front.
  ASSERT_EQ(outcome.errors.size(), 1u);
  EXPECT_EQ(outcome.errors[0].Message(), "editing: edit canceled");
  // Holds because abortBatch returns its cause from Causes, which keeps the original error
  // reachable.
  EXPECT_TRUE(errors::Is(outcome.errors[0], cause));
  EXPECT_EQ(clierr::ExitCode(outcome.errors[0]), 2);
}

TEST(WriteBatchJSON, CountDecidesTheShape) {
  Harness h;
  auto f = h.withCommand();
  declare(*f.cmd, {.output = outputKind::fields, .fields = {"name"}});
  f.app->opts.json = "name";
  commandEnv env(*f.app, *f.cmd);
  // One result out of three items still prints as an array: the count of items decides, not the
  // number of successes.
  EXPECT_FALSE(writeBatchJSON(env, 3, std::vector<Named>{{"a"}}));
  EXPECT_EQ(f.out->Take(), "[{\"name\":\"a\"}]\n");
  EXPECT_FALSE(writeBatchJSON(env, 1, std::vector<Named>{{"a"}}));
  EXPECT_EQ(f.out->Take(), "{\"name\":\"a\"}\n");
  f.app->opts.json = "";
  EXPECT_FALSE(writeBatchJSON(env, 2, std::vector<Named>{{"a"}}));
  EXPECT_EQ(f.out->Take(), "");
}

}  // namespace
}  // namespace vn::app
