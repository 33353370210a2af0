// Pull request endpoints.
#include <gtest/gtest.h>

#include "internal/platform/data/record.h"
#include "internal/platform/data/time.h"
#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

using test::Case;
using test::out;
using testing::Reply;

// Reply body for the "read" row. It mixes present, null, missing and unknown keys on purpose: the
// first label is null, "assignee" and "merge_commit_sha" are null, "updated_at" and
// "changed_files" are missing, the head has no "repo", and "unknown" names no field of
// PullRequest. "additions" is 0 rather than missing, so that a zero count can be told from an
// absent one. Changing a key here means changing the summary text that the row expects.
const char* kPull = R"({"id":90,"number":7,"title":"t","user":{"login":"u"},"labels":[null,{"name":"bug"}],
  "milestone":{"title":"m"},"assignee":null,"assignees":[{"login":"a"}],"requested_reviewers":[{"login":"r"}],
  "requested_reviewers_teams":[{"name":"core"}],"state":"open","draft":true,"mergeable":true,"merged":false,
  "merge_commit_sha":null,"base":{"label":"main","ref":"main","sha":"b1","repo_id":3,"repo":{"full_name":"o/r"}},
  "head":{"label":"feat","ref":"feat","sha":"h1","repo_id":4},"merge_base":"mb","created_at":"2024-05-01T10:00:00Z",
  "additions":0,"deletions":2,"pin_order":1,"unknown":true})";

// Flattens a pull request into one line, so a row can check many fields with a single string
// comparison. An absent optional prints as "-", which keeps it apart from a present zero:
// "additions":0 gives add=0, while a missing "changed_files" gives files=-. Reviewers and teams
// print a name only when the list holds exactly one present entry; a longer list, an empty one or
// a null entry also gives "-". A base repository that is present but yields no record prints an
// empty name instead of "-".
std::string pullSummary(const PullRequest& p) {
  std::string labels;
  // A null entry is spelled out instead of skipped, so the text shows that it kept its place:
  // [null, bug] becomes "null,bug".
  for (const auto& l : p.Labels) labels += (labels.empty() ? "" : ",") + (l ? l->Name : std::string("null"));
  return "#" + std::to_string(p.Index) + " " + p.Title + " by=" + (p.Poster ? p.Poster->UserName : "-") +
         " labels=" + labels + " milestone=" + (p.Milestone ? p.Milestone->Title : "-") +
         " assignee=" + (p.Assignee ? p.Assignee->UserName : "-") + " assignees=" + std::to_string(p.Assignees.size()) +
         " reviewers=" +
         (p.RequestedReviewers.size() == 1 && p.RequestedReviewers[0] ? p.RequestedReviewers[0]->UserName : "-") +
         " teams=" +
         (p.RequestedReviewersTeams.size() == 1 && p.RequestedReviewersTeams[0] ? p.RequestedReviewersTeams[0]->Name
                                                                                : "-") +
         " " + p.State + (p.Draft ? " draft" : "") + (p.Mergeable ? " mergeable" : "") +
         " mergedsha=" + (p.MergedCommitID ? *p.MergedCommitID : "-") + " base=" +
         (p.Base ? p.Base->Ref + "@" + p.Base->Sha + "/" +
                       (p.Base->Repository ? p.Base->Repository.Get().value_or(sdk::Repository{}).FullName : "-")
                 : "-") +
         " head=" + (p.Head ? p.Head->Ref + "@" + p.Head->Sha : "-") + " mb=" + p.MergeBase +
         " created=" + (p.Created ? data::Timestamp(*p.Created) : "-") + " updated=" + (p.Updated ? "y" : "-") +
         " add=" + (p.Additions ? std::to_string(*p.Additions) : "-") +
         " del=" + (p.Deletions ? std::to_string(*p.Deletions) : "-") +
         " files=" + (p.ChangedFiles ? std::to_string(*p.ChangedFiles) : "-") + " pin=" + std::to_string(p.PinOrder);
}

// Joins the pull request numbers with commas in the order they were decoded, so a listing check
// covers both count and order. An empty list gives "", which is also the value text the failing
// rows expect.
std::string numbers(const std::vector<PullRequest>& v) {
  std::string s;
  for (const auto& p : v) s += (s.empty() ? "" : ",") + std::to_string(p.Index);
  return s;
}

// Each row gives a name, the call, the request line and body the call must produce, the forge's
// reply, and the expected value text, error message and status. Where the request line is empty
// and the status is 0, the call must fail before anything is sent. The index in "path segment [1]
// is empty" counts the escaped arguments from zero, owner being [0] and repo [1]; fixed words such
// as "repos" are not counted.
TEST(Pulls, Listings) {
  // clang-format off
  test::runCases({
      {"every filter, labels repeated in order", [](Client& c, const Context& x) {
         // The fields are set in a different order from the expected query, whose keys come out
         // sorted by name, from base_branch to state.
         ListPullRequestsOptions o;
         // Page first, then page size. Page 0 is sent as page=1, while the size of 10 goes out
         // unchanged as limit=10.
         o.List = {0, 10};
         o.State = "open";
         o.Sort = "recentupdate";
         o.Milestone = 5;
         // A space in a query value becomes "+"; in a path it becomes "%20", as the base and head
         // row shows.
         o.Poster = "a b";
         o.BaseBranch = "rel/1";
         // Deliberately not ascending: the keys are sorted but the values of a repeated key are
         // not, so labels=7 has to come before labels=3.
         o.Labels = {7, 3};
         auto a = c.ListRepoPullRequests(x, "o", "r", o);
         return out(a, numbers(a.Value)); },
       "GET /api/v1/repos/o/r/pulls?base_branch=rel%2F1&labels=7&labels=3&limit=10&milestone=5&page=1&poster=a+b&"
       "sort=recentupdate&state=open",
       "", Reply::Json(200, R"([{"number":1},{"number":2}])"), {"1,2", "", 200}},
      {"no milestone when 0 or below, negative page", [](Client& c, const Context& x) {
         // A negative page overrides the size as well: {-1, 30} goes out as limit=0&page=0 and the
         // 30 is dropped. The milestone of -2 must leave no "milestone" key, since only values
         // above 0 are sent, and the empty state, sort and poster leave none either.
         ListPullRequestsOptions o; o.List = {-1, 30}; o.Milestone = -2;
         return out(c.ListRepoPullRequests(x, "o", "r", o)); },
       "GET /api/v1/repos/o/r/pulls?limit=0&page=0", "", Reply::Json(200, "[]"), {"", "", 200}},
      {"no repository", [](Client& c, const Context& x) { return out(c.ListRepoPullRequests(x, "o", "", ListPullRequestsOptions{})); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
      {"pinned, not paged", [](Client& c, const Context& x) { auto a = c.ListRepoPinnedPullRequests(x, "o", "r");
         return out(a, numbers(a.Value)); },
       "GET /api/v1/repos/o/r/pulls/pinned", "", Reply::Json(200, R"([{"number":4}])"), {"4", "", 200}},
      {"commits", [](Client& c, const Context& x) {
         // The outer braces build the options and the inner ones their ListOptions, so this is
         // page 2 with 5 per page.
         auto a = c.ListPullRequestCommits(x, "o", "r", 7, ListPullRequestCommitsOptions{{2, 5}});
         // The size is tested before indexing, so a wrong number of commits shows up as "?" in the
         // comparison instead of reading past the end of the vector.
         return out(a, a.Value.size() == 1 ? a.Value[0].Meta.SHA : "?"); },
       "GET /api/v1/repos/o/r/pulls/7/commits?limit=5&page=2", "", Reply::Json(200, R"([{"sha":"c1"}])"), {"c1", "", 200}},
      {"files", [](Client& c, const Context& x) {
         // Both values are zero, which must give the same query as default options,
         // limit=0&page=1; the "files refused" row below uses the defaults.
         auto a = c.ListPullRequestFiles(x, "o", "r", 7, ListPullRequestFilesOptions{{0, 0}});
         std::string v;
         // Puts the new name, the old name, the status and the three counts into one text, so a
         // renamed file reads "b<a renamed +1-2=3;". A mix-up of the two names or of additions and
         // deletions would change it.
         for (const auto& f : a.Value)
           v += f.Filename + "<" + f.PreviousFilename + " " + f.Status + " +" + std::to_string(f.Additions) + "-" +
                std::to_string(f.Deletions) + "=" + std::to_string(f.Changes) + ";";
         return out(a, v); },
       "GET /api/v1/repos/o/r/pulls/7/files?limit=0&page=1", "",
       Reply::Json(200, R"([{"filename":"b","previous_filename":"a","status":"renamed","additions":1,"deletions":2,"changes":3}])"),
       {"b<a renamed +1-2=3;", "", 200}},
      {"files refused", [](Client& c, const Context& x) { return out(c.ListPullRequestFiles(x, "o", "r", 7, ListPullRequestFilesOptions{})); },
       "GET /api/v1/repos/o/r/pulls/7/files?limit=0&page=1", "", Reply::Json(404, R"({"message":"gone"})"), {"", "gone", 404}},
  });
  // clang-format on
}

// Covers reading by number, by base and head and by commit, then the exact JSON of create and
// edit. The two option types treat an untouched list differently: create sends [], edit sends
// null. In edit that difference carries meaning, because null leaves the list as it is and []
// clears it, so the bodies are compared in full, including the keys nobody set.
TEST(Pulls, ReadCreateEdit) {
  // clang-format off
  test::runCases({
      {"read", [](Client& c, const Context& x) { auto a = c.GetPullRequest(x, "o", "r", 7); return out(a, pullSummary(a.Value)); },
       "GET /api/v1/repos/o/r/pulls/7", "", Reply::Json(200, kPull),
       {"#7 t by=u labels=null,bug milestone=m assignee=- assignees=1 reviewers=r teams=core open draft mergeable "
        "mergedsha=- base=main@b1/o/r head=feat@h1 mb=mb created=2024-05-01T10:00:00Z updated=- add=0 del=2 files=- pin=1",
        "", 200}},
      {"read, no owner", [](Client& c, const Context& x) { return out(c.GetPullRequest(x, "", "r", 7)); },
       "", "", {}, {"", "path segment [0] is empty", 0}},
      {"by base and head: the head keeps its colon and slashes, the base does not", [](Client& c, const Context& x) {
         // The same character is treated in two ways here. The base is one path segment, so its
         // slash is escaped and "rel/1" becomes "rel%2F1". The head is split at its slashes and
         // each piece is escaped alone, so "me:feat/a b" becomes "me:feat/a%20b" with the slash
         // kept.
         auto a = c.GetPullRequestByBaseHead(x, "o", "r", "rel/1", "me:feat/a b"); return out(a, std::to_string(a.Value.Index)); },
       "GET /api/v1/repos/o/r/pulls/rel%2F1/me:feat/a%20b", "", Reply::Json(200, R"({"number":3})"), {"3", "", 200}},
      {"by base and head, no base", [](Client& c, const Context& x) { return out(c.GetPullRequestByBaseHead(x, "o", "r", "", "h")); },
       "", "", {}, {"", "path segment [2] is empty", 0}},
      {"by base and head, a head climbing out", [](Client& c, const Context& x) {
         // Since the head's slashes are kept, a ".." piece could move the request to another
         // endpoint. The check runs on each piece, and the first ".." stops the call before a
         // request is made.
         return out(c.GetPullRequestByBaseHead(x, "o", "r", "main", "../../issues")); },
       "", "", {}, {"", "path segment \"..\" is not allowed", 0}},
      {"by commit", [](Client& c, const Context& x) { auto a = c.GetCommitPullRequest(x, "o", "r", "abc");
         // The value is an optional inside the answer, so it has to be tested before the index is
         // read.
         return out(a, a.Value ? std::to_string(a.Value->Index) : "none"); },
       "GET /api/v1/repos/o/r/commits/abc/pull", "", Reply::Json(200, R"({"number":5})"), {"5", "", 200}},
      {"by commit, answered null", [](Client& c, const Context& x) { auto a = c.GetCommitPullRequest(x, "o", "r", "abc");
         // A reply of null is a success without a record: "none", no error and status 200.
         // Decoding it into a plain PullRequest would make it look like pull request 0.
         return out(a, a.Value ? std::to_string(a.Value->Index) : "none"); },
       "GET /api/v1/repos/o/r/commits/abc/pull", "", Reply::Json(200, "null"), {"none", "", 200}},
      {"by commit, no commit", [](Client& c, const Context& x) { return out(c.GetCommitPullRequest(x, "o", "r", "")); },
       "", "", {}, {"", "path segment [2] is empty", 0}},
      {"create, nothing filled in", [](Client& c, const Context& x) { return out(c.CreatePullRequest(x, "o", "r", CreatePullRequestOption{})); },
       "POST /api/v1/repos/o/r/pulls",
       R"({"head":"","base":"","title":"","body":"","assignee":"","assignees":[],"reviewers":[],"team_reviewers":[],)"
       R"("milestone":0,"labels":[],"due_date":null,"allow_maintainer_edit":null})",
       Reply::Json(201, "{}"), {"", "", 201}},
      {"create", [](Client& c, const Context& x) {
         CreatePullRequestOption o;
         o.Head = "me:feat"; o.Base = "main"; o.Title = "a&b"; o.Reviewers = {"r"}; o.TeamReviewers = {"core"};
         // An explicit false must arrive as false. Left unset, the same optional is sent as null,
         // as in the row above.
         o.Milestone = 2; o.Labels = {1}; o.AllowMaintainerEdit = false;
         auto a = c.CreatePullRequest(x, "o", "r", o); return out(a, std::to_string(a.Value.Index)); },
       "POST /api/v1/repos/o/r/pulls",
       R"({"head":"me:feat","base":"main","title":"a\u0026b","body":"","assignee":"","assignees":[],"reviewers":["r"],)"
       R"("team_reviewers":["core"],"milestone":2,"labels":[1],"due_date":null,"allow_maintainer_edit":false})",
       Reply::Json(201, R"({"number":8})"), {"8", "", 201}},
      {"create refused", [](Client& c, const Context& x) { return out(c.CreatePullRequest(x, "o", "r", CreatePullRequestOption{})); },
       "POST /api/v1/repos/o/r/pulls", "-", Reply::Json(409, R"({"message":"exists"})"), {"", "exists", 409}},
      {"edit, an empty title passes", [](Client& c, const Context& x) { return out(c.EditPullRequest(x, "o", "r", 7, EditPullRequestOption{})); },
       "PATCH /api/v1/repos/o/r/pulls/7",
       R"({"title":"","body":null,"base":"","assignee":"","assignees":null,"milestone":0,"labels":null,"state":null,)"
       R"("due_date":null,"unset_due_date":null,"allow_maintainer_edit":null})",
       Reply::Json(201, "{}"), {"", "", 201}},
      {"edit, emptied lists are sent as such", [](Client& c, const Context& x) {
         // Every optional set here is present but empty: the body is sent as "" and the assignees
         // as [], where the row above sends null for both.
         EditPullRequestOption o; o.Title = "n"; o.Body = ""; o.Assignees = std::vector<std::string>{};
         o.Labels = std::vector<std::int64_t>{}; o.State = "closed"; o.RemoveDeadline = true;
         return out(c.EditPullRequest(x, "o", "r", 7, o)); },
       "PATCH /api/v1/repos/o/r/pulls/7",
       R"({"title":"n","body":"","base":"","assignee":"","assignees":[],"milestone":0,"labels":[],"state":"closed",)"
       R"("due_date":null,"unset_due_date":true,"allow_maintainer_edit":null})",
       Reply::Json(201, "{}"), {"", "", 201}},
      {"edit, blank title", [](Client& c, const Context& x) { EditPullRequestOption o; o.Title = " \u3000";
         // The title is an ASCII space followed by U+3000, the ideographic space, so the blank
         // check has to know white space beyond ASCII. The refusal comes from validation, before
         // any request; an entirely empty title passes, as the first edit row shows.
         return out(c.EditPullRequest(x, "o", "r", 7, o)); },
       "", "", {}, {"", "title is empty", 0}},
  });
  // clang-format on
}

// The endpoints here judge a reply in different ways. A merge is true on 200 whatever the body
// holds, and a refusal carries the server's message. The merged check reports false without an
// error for both 404 and 200. Cancelling passes on the server's message, "none", while updating
// ignores it: a 409 whose message is "conflict" still reads "unexpected status: 409", and even 204
// counts as a failure.
TEST(Pulls, MergeAndUpdate) {
  // Spells out the boolean so that a refused merge is checked as "false" beside its error. The
  // rows using it capture it by reference, so they have to run before this test returns.
  auto merged = [](const Answer<bool>& a) { return out(a, a.Value ? "true" : "false"); };
  // clang-format off
  test::runCases({
      {"merge with the head the caller showed", [&](Client& c, const Context& x) {
         MergePullRequestOption o; o.Style = "squash"; o.Title = "t"; o.Message = "<m>"; o.HeadCommitId = "h1";
         return merged(c.MergePullRequest(x, "o", "r", 7, o)); },
       "POST /api/v1/repos/o/r/pulls/7/merge",
       R"({"Do":"squash","MergeCommitID":"","MergeTitleField":"t","MergeMessageField":"\u003cm\u003e","force_merge":false,)"
       R"("head_commit_id":"h1","merge_when_checks_succeed":false})",
       Reply::Text(200, "ok"), {"true", "", 200}},
      // No read of the pull request first: an empty head is the caller's to give.
      {"merge without a head sends only the merge", [&](Client& c, const Context& x) {
         // False is a choice here, not an absence: the optional holds a value, so "omitempty"
         // keeps the key and the body says "delete_branch_after_merge":false.
         MergePullRequestOption o; o.Style = "manually-merged"; o.MergeCommitID = "m1"; o.DeleteBranchAfterMerge = false;
         o.ForceMerge = o.MergeWhenChecksSucceed = true;
         return merged(c.MergePullRequest(x, "o", "r", 7, o)); },
       "POST /api/v1/repos/o/r/pulls/7/merge",
       R"({"Do":"manually-merged","MergeCommitID":"m1","MergeTitleField":"","MergeMessageField":"",)"
       R"("delete_branch_after_merge":false,"force_merge":true,"head_commit_id":"","merge_when_checks_succeed":true})",
       Reply::Json(200, ""), {"true", "", 200}},
      {"merge refused", [&](Client& c, const Context& x) { return merged(c.MergePullRequest(x, "o", "r", 7, MergePullRequestOption{})); },
       "POST /api/v1/repos/o/r/pulls/7/merge", "-", Reply::Json(405, R"({"message":"head moved"})"),
       {"false", "head moved", 405}},
      {"merge, no owner", [&](Client& c, const Context& x) { return merged(c.MergePullRequest(x, "", "r", 7, MergePullRequestOption{})); },
       "", "", {}, {"false", "path segment [0] is empty", 0}},
      {"is merged", [&](Client& c, const Context& x) { return merged(c.IsPullRequestMerged(x, "o", "r", 7)); },
       "GET /api/v1/repos/o/r/pulls/7/merge", "", Reply::Json(204, ""), {"true", "", 204}},
      {"not merged", [&](Client& c, const Context& x) { return merged(c.IsPullRequestMerged(x, "o", "r", 7)); },
       "GET /api/v1/repos/o/r/pulls/7/merge", "", Reply::Json(404, R"({"message":"no"})"), {"false", "", 404}},
      {"merged, 200 is not 204", [&](Client& c, const Context& x) { return merged(c.IsPullRequestMerged(x, "o", "r", 7)); },
       "GET /api/v1/repos/o/r/pulls/7/merge", "", Reply::Json(200, "{}"), {"false", "", 200}},
      {"cancel a scheduled merge", [](Client& c, const Context& x) { return out(c.CancelScheduledAutoMerge(x, "o", "r", 7)); },
       "DELETE /api/v1/repos/o/r/pulls/7/merge", "", Reply::Json(204, ""), {"", "", 204}},
      {"cancel, nothing scheduled", [](Client& c, const Context& x) { return out(c.CancelScheduledAutoMerge(x, "o", "r", 7)); },
       "DELETE /api/v1/repos/o/r/pulls/7/merge", "", Reply::Json(404, R"({"message":"none"})"), {"", "none", 404}},
      {"update", [](Client& c, const Context& x) { return out(c.UpdatePullRequest(x, "o", "r", 7)); },
       "POST /api/v1/repos/o/r/pulls/7/update", "", Reply::Json(200, ""), {"", "", 200}},
      {"update, 204 is not success", [](Client& c, const Context& x) { return out(c.UpdatePullRequest(x, "o", "r", 7)); },
       "POST /api/v1/repos/o/r/pulls/7/update", "", Reply::Json(204, ""), {"", "unexpected status: 204", 204}},
      {"update, conflict", [](Client& c, const Context& x) { return out(c.UpdatePullRequest(x, "o", "r", 7)); },
       "POST /api/v1/repos/o/r/pulls/7/update", "", Reply::Json(409, R"({"message":"conflict"})"),
       {"", "unexpected status: 409", 409}},
  });
  // clang-format on
}

// Diff and patch share one path shape and differ only in the suffix after the number, ".diff" or
// ".patch". The reply is returned as raw text and not decoded, which is why the rows compare it
// byte for byte, trailing newline included.
TEST(Pulls, DiffAndPatch) {
  // clang-format off
  test::runCases({
      {"diff, binary or not the same request", [](Client& c, const Context& x) {
         // Binary is switched on, yet the expected request line has no query: the option does not
         // change what is sent.
         auto a = c.GetPullRequestDiff(x, "o", "r", 7, PullRequestDiffOptions{true}); return out(a, a.Value); },
       "GET /api/v1/repos/o/r/pulls/7.diff", "", Reply::Text(200, "diff --git a b\n"), {"diff --git a b\n", "", 200}},
      {"patch", [](Client& c, const Context& x) { auto a = c.GetPullRequestPatch(x, "o", "r", 7); return out(a, a.Value); },
       "GET /api/v1/repos/o/r/pulls/7.patch", "", Reply::Text(200, "From 1"), {"From 1", "", 200}},
      {"diff, not found keeps the answer's bytes", [](Client& c, const Context& x) {
         // On a 404 the answer carries both parts: the value keeps the raw body and the error
         // holds the message taken from it. A caller has to look at the error before treating the
         // value as a diff.
         auto a = c.GetPullRequestDiff(x, "o", "r", 7, PullRequestDiffOptions{}); return out(a, a.Value); },
       "GET /api/v1/repos/o/r/pulls/7.diff", "", Reply::Json(404, R"({"message":"nope"})"),
       {R"({"message":"nope"})", "nope", 404}},
      {"patch, no repository", [](Client& c, const Context& x) { return out(c.GetPullRequestPatch(x, "o", "", 7)); },
       "", "", {}, {"", "path segment [1] is empty", 0}},
  });
  // clang-format on
  EXPECT_EQ(PullRequestDiffOptions{true}.QueryEncode(), "binary=true");
  // The encoder writes the flag even when it is false, instead of leaving the key out as the
  // listing filters do for their unset values.
  EXPECT_EQ(PullRequestDiffOptions{false}.QueryEncode(), "binary=false");
}

// Only an answer that never came makes the merge check fail.
TEST(Pulls, MergeCheckWithoutAnswer) {
  testing::FakeForge forge;
  // Every request loses its connection, so no status ever reaches the client.
  forge.Fallback([](const testing::RecordedRequest&) { return Reply::WithFault(testing::Fault::kDrop); });
  auto c = test::newTestClient(forge);
  auto a = c->IsPullRequestMerged(Context(), "o", "r", 7);
  // The value is false here just as it is for an unmerged pull request; only the error tells the
  // two apart.
  EXPECT_FALSE(a.Value);
  EXPECT_TRUE(a.Err);
  // There is no response to inspect, so code that reads the status after this call has to check
  // the pointer first.
  EXPECT_EQ(a.Resp, nullptr);
}

// Which bodiless requests still name JSON as their content type.
TEST(Pulls, JSONHeaderWithoutBody) {
  testing::FakeForge forge;
  // Replies are chosen so that each call below succeeds. The update path is tested first because
  // it is a POST, and the 204 given to requests other than GET would count as a failure there. A
  // GET path ending in "s" (pulls, commits, files) or in "pinned" is a listing and needs an array;
  // the rest get an object, which the diff call takes as plain text.
  forge.Fallback([](const testing::RecordedRequest& r) {
    if (r.path.ends_with("/update")) return Reply::Json(200, "");
    return r.method == "GET" ? Reply::Json(200, r.path.ends_with("s") || r.path.ends_with("pinned") ? "[]" : "{}")
                             : Reply::Json(204, "");
  });
  auto c = test::newTestClient(forge);
  Context x;
  // One row per call. Each call hands back only its error, which lets answers of different value
  // types share a single list.
  struct Want {
    std::string what;
    std::function<Error()> call;
    bool json;
  };
  // The header does not follow from the method: listing pull requests and reading one are both
  // GET, yet only the listing names JSON. The expected value therefore has to be stated for each
  // call.
  std::vector<Want> wants = {
      {"list", [&] { return c->ListRepoPullRequests(x, "o", "r", ListPullRequestsOptions{}).Err; }, true},
      {"pinned", [&] { return c->ListRepoPinnedPullRequests(x, "o", "r").Err; }, true},
      {"by commit", [&] { return c->GetCommitPullRequest(x, "o", "r", "abc").Err; }, true},
      {"update", [&] { return c->UpdatePullRequest(x, "o", "r", 7).Err; }, true},
      {"read", [&] { return c->GetPullRequest(x, "o", "r", 7).Err; }, false},
      {"is merged", [&] { return c->IsPullRequestMerged(x, "o", "r", 7).Err; }, false},
      {"diff", [&] { return c->GetPullRequestDiff(x, "o", "r", 7, PullRequestDiffOptions{}).Err; }, false},
      {"cancel", [&] { return c->CancelScheduledAutoMerge(x, "o", "r", 7).Err; }, false},
      {"commits", [&] { return c->ListPullRequestCommits(x, "o", "r", 7, ListPullRequestCommitsOptions{}).Err; },
       false},
      {"files", [&] { return c->ListPullRequestFiles(x, "o", "r", 7, ListPullRequestFilesOptions{}).Err; }, false},
  };
  for (const auto& w : wants) {
    SCOPED_TRACE(w.what);
    // The forge is shared by all rows, so the requests of the previous row must go first;
    // otherwise the count of one below would fail from the second row on.
    forge.ClearRequests();
    auto err = w.call();
    EXPECT_FALSE(err) << err.Message();
    auto reqs = forge.Requests();
    // Must stop the test instead of just noting the failure, because the next line indexes the
    // first request.
    ASSERT_EQ(reqs.size(), 1u);
    // For the false rows, a header that was not sent is expected to read as an empty string.
    EXPECT_EQ(reqs[0].Header("Content-Type"), w.json ? "application/json" : "");
  }
}

// Counts the forge keeps in 64 bits decode whole, past the 32-bit range.
TEST(Records, CountsBeyondThirtyTwoBits) {
  // Beyond both 32-bit limits, 2147483647 signed and 4294967295 unsigned. Cut to 32 bits it would
  // become 705032704, so a narrowed field cannot pass by chance.
  constexpr std::int64_t big = 5000000000;
  const std::string n = std::to_string(big);
  // Takes an empty record by value, fills it from the JSON and returns it, so the argument also
  // picks the type to decode. The JSON text is put in the failure message because several records
  // go through here.
  auto decoded = [](const std::string& json, auto record) {
    Error err = data::FromJSON(json, record);
    EXPECT_FALSE(err) << json << ": " << err.Message();
    return record;
  };
  auto pull = decoded(R"({"comments":)" + n + R"(,"review_comments":)" + n + R"(,"additions":)" + n +
                          R"(,"deletions":)" + n + R"(,"changed_files":)" + n + R"(,"pin_order":)" + n + "}",
                      PullRequest{});
  EXPECT_EQ(pull.Comments, big);
  EXPECT_EQ(pull.ReviewComments, big);
  // This field is an optional, as are the deletions and the changed files. An empty optional never
  // equals a number, so the comparison also proves that the key was read.
  EXPECT_EQ(pull.Additions, big);
  EXPECT_EQ(pull.Deletions, big);
  EXPECT_EQ(pull.ChangedFiles, big);
  EXPECT_EQ(pull.PinOrder, big);
  auto file = decoded(R"({"additions":)" + n + R"(,"deletions":)" + n + R"(,"changes":)" + n + "}", ChangedFile{});
  // One sum checks three fields: 15000000000 is reached only with all three whole, and if a single
  // one were cut to 32 bits the total would be 10705032704.
  EXPECT_EQ(file.Additions + file.Deletions + file.Changes, 3 * big);
  EXPECT_EQ(decoded(R"({"comments":)" + n + "}", Issue{}).Comments, big);
  auto milestone = decoded(R"({"open_issues":)" + n + R"(,"closed_issues":)" + n + "}", Milestone{});
  EXPECT_EQ(milestone.OpenIssues + milestone.ClosedIssues, 2 * big);
  // The JSON key and the field have different names, "comments_count" and CodeCommentsCount, so
  // this row also checks their pairing.
  EXPECT_EQ(decoded(R"({"comments_count":)" + n + "}", PullReview{}).CodeCommentsCount, big);

  // Paging numbers travel the other way, from the options into the query, and have to keep their
  // full width too. The page is positive, so neither value is replaced as in the rows with page 0
  // or -1.
  ListOptions paging{big, big};
  EXPECT_EQ(transport::EncodeQuery(paging.getURLQuery()), "limit=" + n + "&page=" + n);
}

}  // namespace
}  // namespace vn::sdk
