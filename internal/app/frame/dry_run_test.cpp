/*
 * Checks which commands get --dry-run, and follows a withheld write from the client to both forms
 * of the report. The client and the application share one recorder, dryRunRequests, so a request
 * made through the first can be reported by the second. A buffer takes the place of the
 * application's output before the first report.
 */
#include <gtest/gtest.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/app/frame/command.h"
#include "internal/testing/fake_forge.h"

namespace vn::app {
namespace {

// The parent takes ownership of the new command, so the returned pointer must not outlive the
// tree.
cli::Command* group(cli::Command& parent, std::string use) {
  auto c = std::make_unique<cli::Command>();
  c->Use = std::move(use);
  return parent.AddCommand(std::move(c));
}

TEST(DryRun, FlagOnTableCommandsOnly) {
  Harness h;
  auto [root, app] = newRoot(h.deps());
  auto* issue = group(*root, "widget");
  auto* comment = &declare(*group(*issue, "create"), {.output = outputKind::text, .writes = true});
  auto* create = &declare(*group(*issue, "delete"), {.output = outputKind::text, .writes = true});
  // Declared without the writes trait, so the walk must pass it by.
  auto* list = &declare(*group(*issue, "list"), {.output = outputKind::text});
  app->addDryRun(*root);
  EXPECT_NE(comment->Flags().Lookup("dry-run"), nullptr);
  EXPECT_NE(create->Flags().Lookup("dry-run"), nullptr);
  EXPECT_EQ(list->Flags().Lookup("dry-run"), nullptr);
  // Applying twice adds nothing twice.
  app->addDryRun(*root);

  auto o = h.run({"version", "--dry-run"});
  EXPECT_EQ(o.code, 2);
  EXPECT_EQ(o.err, "Error: unknown flag: --dry-run\n");
}

TEST(DryRun, Report) {
  vn::testing::FakeForge forge;
  forge.Route("GET", "/api/v1/repos/o/r", vn::testing::Reply::Json(200, R"({"name":"r"})"));
  Harness h;
  auto [root, app] = newRoot(h.deps());
  auto client = transport::New(forge.URL(), "tok", false).DryRun(app->dryRunRequests);
  transport::RequestContext ctx(Context::Background());
  ASSERT_TRUE(client.Do(ctx, "GET", "repos/o/r").has_value());
  // In a raw string \t stays two characters, a JSON escape, which the text report must show as
  // written.
  auto body = transport::BytesBody(R"({"title":"a\tb"})");
  ASSERT_TRUE(client.Do(ctx, "POST", "repos/o/r/issues", body).has_value());
  // Reads went out; the write did not.
  EXPECT_EQ(forge.Requests().size(), 1u);

  auto out = std::make_shared<terminal::Buffer>();
  app->deps.Streams.Out = out;
  auto requests = app->dryRunRequests->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_FALSE(app->reportDryRun(requests));
  EXPECT_EQ(out->Take(),
            "Dry run: would send POST " + forge.URL() + "/api/v1/repos/o/r/issues {\"title\":\"a\\tb\"}\n");

  app->opts.dryRunJSON = true;
  EXPECT_FALSE(app->reportDryRun(requests));
  // The expected keys are in sorted order, body before method, though reportDryRun adds method
  // first.
  EXPECT_EQ(out->Take(),
            "{\"dry_run\":true,\"requests\":[{\"body\":{\"title\":\"a\\tb\"},\"method\":\"POST\",\"url\":\"" +
                forge.URL() + "/api/v1/repos/o/r/issues\"}]}\n");
  // With no requests the JSON form still yields a whole object with an empty list.
  EXPECT_FALSE(app->reportDryRun({}));
  EXPECT_EQ(out->Take(), "{\"dry_run\":true,\"requests\":[]}\n");
}

}  // namespace
}  // namespace vn::app
