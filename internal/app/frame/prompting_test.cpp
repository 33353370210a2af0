#include <gtest/gtest.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/app_test_support.h"
#include "internal/clierr/clierr.h"

namespace vn::app {
namespace {

TEST(Prompting, RefusalsWithoutATerminal) {
  Harness h;
  auto [root, app] = newRoot(h.deps());
  auto c = std::make_unique<cli::Command>();
  c->Use = "create";
  std::string title;
  c->Flags().StringVar(&title, "title", "t", "", "Title");
  auto* create = root->AddCommand(std::move(c));

  EXPECT_FALSE(app->canPrompt());
  terminal::Confirmation q;
  q.Prompt = "Delete label \"won?t fix\" from o/r?";
  auto err = app->confirmAction(*create, q);
  EXPECT_EQ(clierr::ExitCode(err), 2);
  EXPECT_EQ(err.Message(), "confirmation required to delete label \"won?t fix\" from o/r; rerun with --yes");

  auto asked = app->requireInput(*create, &title, "title", "Title");
  ASSERT_FALSE(asked.has_value());
  EXPECT_EQ(asked.error().Message(), "create requires --title");
  auto arg = app->requireInput(*create, &title, "tag", "Payload URL");
  EXPECT_EQ(arg.error().Message(), "create requires a payload URL argument");
  title = "  ";
  EXPECT_EQ(app->requireInput(*create, &title, "title", "Title"), false);

  app->opts.yes = true;
  bool deleted = false;
  EXPECT_FALSE(app->deleteConfirmed(*create, "label \"x\"", [&] {
    deleted = true;
    return Error();
  }));
  EXPECT_TRUE(deleted);
}

}  // namespace
}  // namespace vn::app
