/*
 * Checks how failed API answers become service errors and how those errors read as text. apiErr
 * builds the transport error that a failed request would leave. One test runs a table of such
 * errors through Classify, another compares the messages of errors built by hand, and the last
 * covers the questions asked of an error chain and the refusal for an empty repository. The tests
 * share no state and send no requests, so their order does not matter.
 */
#include "internal/services/errors.h"

#include <gtest/gtest.h>

namespace vn::services {
namespace {

// The message goes into both RawMessage and ServerMessage, so code that matches on either one sees
// the same words.
Error apiErr(int status, std::string message, std::string instance = {}) {
  auto e = std::make_shared<transport::APIError>();
  e->Status = status;
  e->Method = "GET";
  e->Endpoint = "/api/v1/x";
  // As an answer sets both: no secret was taken out of these.
  e->RawMessage = message;
  // Moved only after the copy above; in the other order RawMessage would be copied from a
  // moved-from string.
  e->ServerMessage = std::move(message);
  e->Instance = std::move(instance);
  return transport::AsError(std::move(e));
}

// The rows show that the text can outweigh the status: the same uid message gives a not-found
// error under 404 and under 500. The status still counts, as a draft message becomes a conflict
// under 405 but stays unchanged under 400.
TEST(Classify, TurnsAnswersIntoServiceErrors) {
  struct Case {
    int status;
    std::string message, kind, key, scope;
    std::string want;  // text; empty: the error comes back unchanged
    const char* type;
  };
  // Names are taken from the server's message where it holds them: head_branch feat and
  // base_branch main become "feat into main", and the wiki title Home.md loses its ending. Where
  // the message names nothing, as with a 423, the text is built from the key or scope the caller
  // passed.
  const std::vector<Case> cases{
      {404, "user does not exist [uid: 5, name: u1]", "repository", "o/r", "", "user \"u1\" not found", "notfound"},
      {500, "user does not exist [uid: 5, name: u1]", "", "", "", "user \"u1\" not found", "notfound"},
      {404, "team does not exist [id: 3, name: core]", "", "", "", "team \"core\" not found", "notfound"},
      {423, "", "repository", "o/r", "", "o/r is archived (read-only)", "conflict"},
      {423, "", "issue", "#3", "o/r", "o/r is archived (read-only)", "conflict"},
      {409,
       "pull request already exist [id: 1, issue_id: 2, head_repo_id: 3, base_repo_id: 3, head_branch: feat, "
       "base_branch: main]",
       "pull request", "", "o/r", "pull request for feat into main already exists in o/r", "conflict"},
      {422, "wiki page already exists [title: Home.md]", "", "", "o/r", "wiki page \"Home\" already exists in o/r",
       "conflict"},
      {405, "Pull request is a draft", "pull request", "#4", "", "pull request #4 is a draft", "conflict"},
      {400, "draft", "pull request", "#4", "", "", "unchanged"},
      {409, "Release is has no Tag", "release", "v1", "o/r", "release v1 already exists in o/r", "conflict"},
      {404, "ref \"dev\" does not exist", "", "", "o/r", "branch \"dev\" not found in o/r", "notfound"},
      {404, "new base 'rel' not exist", "pull request", "#2", "o/r", "branch \"rel\" not found in o/r", "notfound"},
      {404, "something else", "", "", "o/r", "", "unchanged"},
      {404, "The target couldn't be found.", "issue", "#12", "o/r", "issue #12 not found in o/r", "notfound"},
      {403, "forbidden", "issue", "#12", "o/r", "", "unchanged"},
  };
  for (const auto& c : cases) {
    Error in = apiErr(c.status, c.message);
    Error got = Classify(in, c.kind, c.key, c.scope);
    // Equality with the input is tested first, so "unchanged" means the very same error came back.
    // No row expects "other", so a result of a third type fails the comparison below.
    std::string type = got == in                                   ? "unchanged"
                       : errors::As<NotFoundError>(got) != nullptr ? "notfound"
                       : errors::As<ConflictError>(got) != nullptr ? "conflict"
                                                                   : "other";
    EXPECT_EQ(type, c.type) << c.status << " " << c.message;
    // The unchanged rows leave want empty and rest on the type check alone.
    if (!c.want.empty()) {
      EXPECT_EQ(got.Message(), c.want) << c.status << " " << c.message;
    }
    // The answer stays reachable for exit codes and the JSON report.
    EXPECT_EQ(errors::As<transport::APIError>(got), errors::As<transport::APIError>(in));
  }
  // An error without an API answer comes back as itself, and an empty Error stays empty instead of
  // turning into a not-found error for issue #1.
  Error plain = errors::New("offline");
  EXPECT_EQ(Classify(plain, "issue", "#1", ""), plain);
  EXPECT_FALSE(Classify(Error(), "issue", "#1", ""));
}

TEST(ServiceErrors, Texts) {
  AmbiguousError amb;
  amb.Kind = "label";
  amb.Key = "\"urgent\"";
  amb.IDs = {3, 9};
  // Without a Hint the advice falls back to "pass an ID", and without a Scope the "in ..." part is
  // left out.
  EXPECT_EQ(amb.Message(), "label \"urgent\" is ambiguous (IDs 3, 9); pass an ID");
  amb.Scope = "o/r";
  amb.Hint = "use --by-name";
  EXPECT_EQ(amb.Message(), "label \"urgent\" is ambiguous in o/r (IDs 3, 9); use --by-name");

  EXPECT_EQ(conflict("exists", "", "").Message(), "the resource already exists");
  EXPECT_EQ(conflict("exists", "label", "\"a\"", "o/r", "pass --force to update it").Message(),
            "label \"a\" already exists in o/r; pass --force to update it");
  EXPECT_EQ(conflict("closed", "", "", "o/r").Message(), "the pull request in o/r is closed");
  EXPECT_EQ(conflict("key in use", "key", "k").Message(), "this SSH key is already registered");
  // A reason without wording of its own gives way to the text of the cause.
  EXPECT_EQ(conflict("odd", "", "", "", "", errors::New("server said no")).Message(), "server said no");

  EXPECT_EQ(notFound("repository", "o/r").Message(), "repository o/r not found");
  // An empty kind leaves no gap at the front, and the blanks around the key are trimmed.
  EXPECT_EQ(notFound("", "  x ", "s").Message(), "x not found in s");
  EXPECT_EQ(NotPullError(7, "o/r").Message(), "#7 in o/r is an issue, not a pull request");
  EXPECT_EQ(CapabilityError("wikis", "the instance has none").Message(), "wikis is unsupported: the instance has none");

  UnitError unit;
  unit.Repository = "o/r";
  unit.Unit = "pull requests";
  unit.Instance = "https://host/";
  unit.NamesInstance = true;
  // NamesInstance decides what follows -R: the instance URL joined to the repository with a single
  // slash, or the bare o/r further down.
  EXPECT_EQ(
      unit.Message(),
      "pull requests are disabled in o/r; turn them on with: vn repo edit --enable-pull-requests -R https://host/o/r");
  unit.Unit = "issues and pull requests";
  unit.NamesInstance = false;
  EXPECT_EQ(unit.Message(),
            "issues and pull requests are disabled in o/r; turn them on with: vn repo edit --enable-issues "
            "--enable-pull-requests -R o/r");
  // A tracker takes precedence over the advice to turn units on, even though Unit is still set
  // from the check before.
  unit.Tracker = "https://tracker/x";
  EXPECT_EQ(unit.Message(), "o/r uses an external issue tracker: https://tracker/x");
}

TEST(ServiceErrors, StatusTests) {
  // The scope refusal is found through a wrapping error, but only with status 403; the same words
  // under 401 do not count.
  EXPECT_TRUE(IsMissingScope(errors::Wrap(apiErr(403, "token does not have at least one of required scope(s)"), "x")));
  EXPECT_FALSE(IsMissingScope(apiErr(401, "token does not have at least one of required scope(s)")));
  // The 404 sits in the NotFoundError as its cause, and the search along the chain reaches it
  // there.
  EXPECT_TRUE(IsNotFound(notFound("issue", "#1", "", apiErr(404, ""))));
  EXPECT_FALSE(IsNotFound(apiErr(410, "")));
  Error empty = emptyRepository(apiErr(409, "Git Repository is empty."), "o/r", "first");
  EXPECT_EQ(empty.Message(), "o/r is empty; push a commit first");
  EXPECT_NE(errors::As<RefusedError>(empty), nullptr);
  // The same status with other words yields an empty Error, so the message and not the 409 alone
  // marks an empty repository.
  EXPECT_FALSE(emptyRepository(apiErr(409, "other"), "o/r", "first"));
}

}  // namespace
}  // namespace vn::services
