// Every list the client reads, through one table: a null entry of an answer
// is no entry (an empty record is one), and the answer says where the nulls
// stood, for the paging that counts what the server sent.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <functional>
#include <string>

#include "sdk/fixture_test.h"

namespace vn::sdk {
namespace {

// What a list call gave: its error, its records and where the nulls stood.
struct Listing {
  // Empty when the call succeeded; otherwise the message of the answer's error, so a comparison
  // with "" is the check for success.
  std::string err;
  // Counts what reached the caller as records, so nulls that were dropped are not in it.
  std::size_t records = 0;
  // Positions of the nulls in the list as the server sent it, counted from 0 with the dropped
  // entries included. Together with records this gives back the length of the sent list: one
  // record and two nulls make three entries.
  data::NullEntries nulls;
};

// Reduces the answer of a bare list to the three facts the test compares. T is deduced from the
// argument, so results of different record types come out as the same Listing and can share one
// std::function signature in the table. Only the count of the records is kept; their contents are
// not looked at.
template <class T>
Listing listed(Answer<std::vector<T>>&& a) {
  // An answer may carry no response, so Resp is tested before its nulls are read; without one the
  // null list is empty. The three values stand in the order of the members of Listing, which the
  // braces fill one after another.
  return {a.Err ? a.Err.Message() : "", a.Value.size(), a.Resp ? a.Resp->Nulls : data::NullEntries{}};
}
// For answers where the list is one member of a larger record. The pointer to member says which
// member holds the list; W and T both follow from the arguments, so a row need not spell out
// template types. A bare list takes the one-argument form above.
template <class W, class T>
Listing listed(Answer<W>&& a, data::Listed<T> W::*list) {
  // listedAnswer turns the wrapped answer into one of the list alone, which the form above then
  // reduces. Both ways to a Listing thus end in the same code, and the nulls are read from Resp
  // for wrapped and bare lists alike. The answer is moved in, so a must not be used after this.
  return listed(listedAnswer(std::move(a), list));
}

// Runs the calls of the table against a reply of one real entry between two nulls and expects the
// same three facts from each: no error, one record, and nulls at 0 and 2. The table gives the
// call, the loop makes the reply body from the row's member and entry, the call reads it, and
// listed reduces the answer to a Listing for comparison.
TEST(Lists, NullEntriesAreNoRecords) {
  // Only name and call have no default; a row for a bare list of records stops after them and
  // takes the defaults of the other two.
  struct Case {
    const char* name;
    // The client is passed as a reference that is not const, since a row may set it up first, as
    // the access token row does with SetBasicAuth. The lambda returns a Listing already, which
    // hides the record type from the loop.
    std::function<Listing(Client&, const Context&)> call;
    // The member that holds the list in a wrapped answer; none for a bare list.
    const char* member = nullptr;
    // Must be JSON that reads as one item of the list. An empty object does for records, since an
    // entry without members still counts as one; lists of strings give a quoted "a" instead, and
    // the deploy token row gives an object with its key_type set to "token". Bare lists that set
    // an entry have to pass nullptr for the member before it.
    const char* entry = "{}";  // the one real entry
  };
  // A new list method needs a row here to be covered, as nothing else in this test finds the
  // methods. Owners and names are the filler "a" rather than empty, because an empty path segment
  // is refused before sending, which would leave an error and no records. A row with a wrapped
  // answer states its list twice, as a pointer to member and as the JSON key; the two must name
  // the same list, or the one counted stays empty and records is 0.
  const Case cases[] = {
      {"Actions.ListRepoRuns", [](Client& c, const Context& x) { return listed(c.Actions.ListRepoRuns(x, "a", "a", {}), &ActionsService::Runs::WorkflowRuns); }, "workflow_runs"},
      {"Actions.ListRepoRunsByWorkflow", [](Client& c, const Context& x) { return listed(c.Actions.ListRepoRunsByWorkflow(x, "a", "a", "a", {}), &ActionsService::Runs::WorkflowRuns); }, "workflow_runs"},
      {"Actions.ListOrgRuns", [](Client& c, const Context& x) { return listed(c.Actions.ListOrgRuns(x, "a", {}), &ActionsService::Runs::WorkflowRuns); }, "workflow_runs"},
      {"Actions.ListUserRuns", [](Client& c, const Context& x) { return listed(c.Actions.ListUserRuns(x, {}), &ActionsService::Runs::WorkflowRuns); }, "workflow_runs"},
      {"Actions.ListRuns", [](Client& c, const Context& x) { return listed(c.Actions.ListRuns(x, {}), &ActionsService::Runs::WorkflowRuns); }, "workflow_runs"},
      {"Actions.ListRepoTasks", [](Client& c, const Context& x) { return listed(c.Actions.ListRepoTasks(x, "a", "a", {}), &ActionsTaskResponse::WorkflowRuns); }, "workflow_runs"},
      {"Actions.ListRepoJobsByRun", [](Client& c, const Context& x) { return listed(c.Actions.ListRepoJobsByRun(x, "a", "a", 1, {}), &ActionsService::Jobs::Jobs); }, "jobs"},
      {"Actions.ListRepoJobsByRunAttempt", [](Client& c, const Context& x) { return listed(c.Actions.ListRepoJobsByRunAttempt(x, "a", "a", 1, 1, {}), &ActionsService::Jobs::Jobs); }, "jobs"},
      {"Actions.ListRepoRunJobs", [](Client& c, const Context& x) { return listed(c.Actions.ListRepoRunJobs(x, "a", "a", {}), &ActionsService::Jobs::Jobs); }, "jobs"},
      {"Actions.ListOrgRunJobs", [](Client& c, const Context& x) { return listed(c.Actions.ListOrgRunJobs(x, "a", {}), &ActionsService::Jobs::Jobs); }, "jobs"},
      {"Actions.ListUserRunJobs", [](Client& c, const Context& x) { return listed(c.Actions.ListUserRunJobs(x, {}), &ActionsService::Jobs::Jobs); }, "jobs"},
      {"Actions.ListRunJobs", [](Client& c, const Context& x) { return listed(c.Actions.ListRunJobs(x, {}), &ActionsService::Jobs::Jobs); }, "jobs"},
      {"Actions.ListRepoArtifacts", [](Client& c, const Context& x) { return listed(c.Actions.ListRepoArtifacts(x, "a", "a", {}), &ActionsService::Artifacts::Artifacts); }, "artifacts"},
      {"Actions.ListRepoRunArtifacts", [](Client& c, const Context& x) { return listed(c.Actions.ListRepoRunArtifacts(x, "a", "a", 1, {}), &ActionsService::Artifacts::Artifacts); }, "artifacts"},
      {"Actions.ListRepoWorkflows", [](Client& c, const Context& x) { return listed(c.Actions.ListRepoWorkflows(x, "a", "a"), &ActionsWorkflowResponse::Workflows); }, "workflows"},
      {"Actions.ListRepoRunners", [](Client& c, const Context& x) { return listed(c.Actions.ListRepoRunners(x, "a", "a", {}), &ActionsRunnersResponse::Runners); }, "runners"},
      {"Actions.ListOrgRunners", [](Client& c, const Context& x) { return listed(c.Actions.ListOrgRunners(x, "a", {}), &ActionsRunnersResponse::Runners); }, "runners"},
      {"Actions.ListGlobalRunners", [](Client& c, const Context& x) { return listed(c.Actions.ListGlobalRunners(x, {}), &ActionsRunnersResponse::Runners); }, "runners"},
      {"Actions.ListUserRunners", [](Client& c, const Context& x) { return listed(c.Actions.ListUserRunners(x, {}), &ActionsRunnersResponse::Runners); }, "runners"},
      {"Actions.ListRepoSecrets", [](Client& c, const Context& x) { return listed(c.Actions.ListRepoSecrets(x, "a", "a", {})); }},
      {"Actions.ListOrgSecrets", [](Client& c, const Context& x) { return listed(c.Actions.ListOrgSecrets(x, "a", {})); }},
      {"Actions.ListRepoVariables", [](Client& c, const Context& x) { return listed(c.Actions.ListRepoVariables(x, "a", "a", {})); }},
      {"Actions.ListOrgVariables", [](Client& c, const Context& x) { return listed(c.Actions.ListOrgVariables(x, "a", {})); }},
      {"Actions.ListUserVariables", [](Client& c, const Context& x) { return listed(c.Actions.ListUserVariables(x, {})); }},
      {"Activity.GetUserHeatmap", [](Client& c, const Context& x) { return listed(c.Activity.GetUserHeatmap(x, "a")); }},
      {"Activity.ListUserFeeds", [](Client& c, const Context& x) { return listed(c.Activity.ListUserFeeds(x, "a", {})); }},
      {"Activity.ListRepoFeeds", [](Client& c, const Context& x) { return listed(c.Activity.ListRepoFeeds(x, "a", "a", {})); }},
      {"Activity.ListOrgFeeds", [](Client& c, const Context& x) { return listed(c.Activity.ListOrgFeeds(x, "a", {})); }},
      {"Activity.ListTeamFeeds", [](Client& c, const Context& x) { return listed(c.Activity.ListTeamFeeds(x, 1, {})); }},
      {"Admin.ListUsers", [](Client& c, const Context& x) { return listed(c.Admin.ListUsers(x, {})); }},
      {"Admin.ListOrgs", [](Client& c, const Context& x) { return listed(c.Admin.ListOrgs(x, {})); }},
      {"Admin.ListUnadoptedRepos", [](Client& c, const Context& x) { return listed(c.Admin.ListUnadoptedRepos(x, {})); }, nullptr, R"("a")"},
      {"Admin.ListCronTasks", [](Client& c, const Context& x) { return listed(c.Admin.ListCronTasks(x, {})); }},
      {"Admin.ListEmails", [](Client& c, const Context& x) { return listed(c.Admin.ListEmails(x, {})); }},
      {"Admin.SearchEmails", [](Client& c, const Context& x) { return listed(c.Admin.SearchEmails(x, {})); }},
      {"Admin.ListUserBadges", [](Client& c, const Context& x) { return listed(c.Admin.ListUserBadges(x, "a")); }},
      {"Git.GetRepoRefs", [](Client& c, const Context& x) { return listed(c.Git.GetRepoRefs(x, "a", "a", "a")); }},
      {"Git.ListAllGitRefs", [](Client& c, const Context& x) { return listed(c.Git.ListAllGitRefs(x, "a", "a")); }},
      {"Git.ListRepoGitHooks", [](Client& c, const Context& x) { return listed(c.Git.ListRepoGitHooks(x, "a", "a", {})); }},
      {"Hooks.ListOrgHooks", [](Client& c, const Context& x) { return listed(c.Hooks.ListOrgHooks(x, "a", {})); }},
      {"Hooks.ListMyHooks", [](Client& c, const Context& x) { return listed(c.Hooks.ListMyHooks(x, {})); }},
      {"Hooks.ListRepoHooks", [](Client& c, const Context& x) { return listed(c.Hooks.ListRepoHooks(x, "a", "a", {})); }},
      {"Hooks.ListGlobalHooks", [](Client& c, const Context& x) { return listed(c.Hooks.ListGlobalHooks(x, {})); }},
      {"Templates.ListGitignores", [](Client& c, const Context& x) { return listed(c.Templates.ListGitignores(x)); }, nullptr, R"("a")"},
      {"Templates.ListLabels", [](Client& c, const Context& x) { return listed(c.Templates.ListLabels(x)); }, nullptr, R"("a")"},
      {"Templates.GetLabel", [](Client& c, const Context& x) { return listed(c.Templates.GetLabel(x, "a")); }},
      {"Templates.ListLicenses", [](Client& c, const Context& x) { return listed(c.Templates.ListLicenses(x)); }},
      {"Issues.ListIssues", [](Client& c, const Context& x) { return listed(c.Issues.ListIssues(x, {})); }},
      {"Issues.ListRepoIssues", [](Client& c, const Context& x) { return listed(c.Issues.ListRepoIssues(x, "a", "a", {})); }},
      {"Issues.ListIssueBlocks", [](Client& c, const Context& x) { return listed(c.Issues.ListIssueBlocks(x, "a", "a", 1, {})); }},
      {"Issues.ListIssueDependencies", [](Client& c, const Context& x) { return listed(c.Issues.ListIssueDependencies(x, "a", "a", 1, {})); }},
      {"Issues.ListIssueComments", [](Client& c, const Context& x) { return listed(c.Issues.ListIssueComments(x, "a", "a", 1, {})); }},
      {"Issues.ListRepoIssueComments", [](Client& c, const Context& x) { return listed(c.Issues.ListRepoIssueComments(x, "a", "a", {})); }},
      {"Issues.ListIssueTimeline", [](Client& c, const Context& x) { return listed(c.Issues.ListIssueTimeline(x, "a", "a", 1, {})); }},
      {"Issues.GetIssueLabels", [](Client& c, const Context& x) { return listed(c.Issues.GetIssueLabels(x, "a", "a", 1, {})); }},
      {"Issues.AddIssueLabels", [](Client& c, const Context& x) { return listed(c.Issues.AddIssueLabels(x, "a", "a", 1, {})); }},
      {"Issues.ReplaceIssueLabels", [](Client& c, const Context& x) { return listed(c.Issues.ReplaceIssueLabels(x, "a", "a", 1, {})); }},
      {"Issues.ListRepoPinnedIssues", [](Client& c, const Context& x) { return listed(c.Issues.ListRepoPinnedIssues(x, "a", "a")); }},
      {"Issues.ListIssueSubscribers", [](Client& c, const Context& x) { return listed(c.Issues.ListIssueSubscribers(x, "a", "a", 1, {})); }},
      {"Issues.ListIssueReactions", [](Client& c, const Context& x) { return listed(c.Issues.ListIssueReactions(x, "a", "a", 1, {})); }},
      {"Issues.GetIssueCommentReactions", [](Client& c, const Context& x) { return listed(c.Issues.GetIssueCommentReactions(x, "a", "a", 1)); }},
      {"Issues.GetIssueTemplates", [](Client& c, const Context& x) { return listed(c.Issues.GetIssueTemplates(x, "a", "a")); }},
      {"Issues.ListIssueAttachments", [](Client& c, const Context& x) { return listed(c.Issues.ListIssueAttachments(x, "a", "a", 1)); }},
      {"Issues.ListIssueCommentAttachments", [](Client& c, const Context& x) { return listed(c.Issues.ListIssueCommentAttachments(x, "a", "a", 1)); }},
      {"Issues.ListRepoTrackedTimes", [](Client& c, const Context& x) { return listed(c.Issues.ListRepoTrackedTimes(x, "a", "a", {})); }},
      {"Issues.ListMyTrackedTimes", [](Client& c, const Context& x) { return listed(c.Issues.ListMyTrackedTimes(x, {})); }},
      {"Issues.ListIssueTrackedTimes", [](Client& c, const Context& x) { return listed(c.Issues.ListIssueTrackedTimes(x, "a", "a", 1, {})); }},
      {"Issues.GetUserTrackedTimes", [](Client& c, const Context& x) { return listed(c.Issues.GetUserTrackedTimes(x, "a", "a", "a")); }},
      {"Issues.ListMyStopwatches", [](Client& c, const Context& x) { return listed(c.Issues.ListMyStopwatches(x, {})); }},
      {"Notifications.List", [](Client& c, const Context& x) { return listed(c.Notifications.List(x, {})); }},
      {"Notifications.ListByRepo", [](Client& c, const Context& x) { return listed(c.Notifications.ListByRepo(x, "a", "a", {})); }},
      {"Notifications.MarkRead", [](Client& c, const Context& x) { return listed(c.Notifications.MarkRead(x, {})); }},
      {"Notifications.MarkReadByRepo", [](Client& c, const Context& x) { return listed(c.Notifications.MarkReadByRepo(x, "a", "a", {})); }},
      {"OAuth2.ListApplications", [](Client& c, const Context& x) { return listed(c.OAuth2.ListApplications(x, {})); }},
      {"Organizations.ListOrgs", [](Client& c, const Context& x) { return listed(c.Organizations.ListOrgs(x, {})); }},
      {"Organizations.ListMyOrgs", [](Client& c, const Context& x) { return listed(c.Organizations.ListMyOrgs(x, {})); }},
      {"Organizations.ListUserOrgs", [](Client& c, const Context& x) { return listed(c.Organizations.ListUserOrgs(x, "a", {})); }},
      {"Organizations.ListOrgBlocks", [](Client& c, const Context& x) { return listed(c.Organizations.ListOrgBlocks(x, "a", {})); }},
      {"Organizations.ListOrgMembership", [](Client& c, const Context& x) { return listed(c.Organizations.ListOrgMembership(x, "a", {})); }},
      {"Organizations.ListPublicOrgMembership", [](Client& c, const Context& x) { return listed(c.Organizations.ListPublicOrgMembership(x, "a", {})); }},
      {"Organizations.ListOrgLabels", [](Client& c, const Context& x) { return listed(c.Organizations.ListOrgLabels(x, "a", {})); }},
      {"Organizations.ListOrgTeams", [](Client& c, const Context& x) { return listed(c.Organizations.ListOrgTeams(x, "a", {})); }},
      {"Organizations.ListMyTeams", [](Client& c, const Context& x) { ListTeamsOptions o0{}; return listed(c.Organizations.ListMyTeams(x, o0)); }},
      {"Organizations.SearchOrgTeams", [](Client& c, const Context& x) { SearchTeamsOptions o1{}; return listed(c.Organizations.SearchOrgTeams(x, "a", o1)); }, "data"},
      {"Organizations.ListTeamMembers", [](Client& c, const Context& x) { return listed(c.Organizations.ListTeamMembers(x, 1, {})); }},
      {"Organizations.ListTeamRepositories", [](Client& c, const Context& x) { return listed(c.Organizations.ListTeamRepositories(x, 1, {})); }},
      {"Packages.ListPackages", [](Client& c, const Context& x) { return listed(c.Packages.ListPackages(x, "a", {})); }},
      {"Packages.ListPackageVersions", [](Client& c, const Context& x) { return listed(c.Packages.ListPackageVersions(x, "a", "a", "a", {})); }},
      {"Packages.ListPackageFiles", [](Client& c, const Context& x) { return listed(c.Packages.ListPackageFiles(x, "a", "a", "a", "a")); }},
      {"Projects.ListProjects", [](Client& c, const Context& x) { return listed(c.Projects.ListProjects(x, {}, {})); }},
      {"Projects.ListProjectColumns", [](Client& c, const Context& x) { return listed(c.Projects.ListProjectColumns(x, {}, 1, {})); }},
      {"Projects.ListProjectColumnIssues", [](Client& c, const Context& x) { return listed(c.Projects.ListProjectColumnIssues(x, {}, 1, 1, {})); }},
      {"Projects.ListProjectWorkflows", [](Client& c, const Context& x) { return listed(c.Projects.ListProjectWorkflows(x, {}, 1, {})); }},
      {"PullRequests.ListRepoPullRequests", [](Client& c, const Context& x) { return listed(c.PullRequests.ListRepoPullRequests(x, "a", "a", {})); }},
      {"PullRequests.ListPullRequestCommits", [](Client& c, const Context& x) { return listed(c.PullRequests.ListPullRequestCommits(x, "a", "a", 1, {})); }},
      {"PullRequests.ListPullRequestFiles", [](Client& c, const Context& x) { return listed(c.PullRequests.ListPullRequestFiles(x, "a", "a", 1, {})); }},
      {"PullRequests.ListRepoPinnedPullRequests", [](Client& c, const Context& x) { return listed(c.PullRequests.ListRepoPinnedPullRequests(x, "a", "a")); }},
      {"PullRequests.ListPullReviews", [](Client& c, const Context& x) { return listed(c.PullRequests.ListPullReviews(x, "a", "a", 1, {})); }},
      {"PullRequests.ListPullReviewComments", [](Client& c, const Context& x) { return listed(c.PullRequests.ListPullReviewComments(x, "a", "a", 1, 1)); }},
      {"Releases.ListReleases", [](Client& c, const Context& x) { return listed(c.Releases.ListReleases(x, "a", "a", {})); }},
      {"Releases.ListReleaseAttachments", [](Client& c, const Context& x) { return listed(c.Releases.ListReleaseAttachments(x, "a", "a", 1, {})); }},
      {"Repositories.ListMyRepos", [](Client& c, const Context& x) { return listed(c.Repositories.ListMyRepos(x, {})); }},
      {"Repositories.ListUserRepos", [](Client& c, const Context& x) { return listed(c.Repositories.ListUserRepos(x, "a", {})); }},
      {"Repositories.ListOrgRepos", [](Client& c, const Context& x) { return listed(c.Repositories.ListOrgRepos(x, "a", {})); }},
      {"Repositories.SearchRepos", [](Client& c, const Context& x) { return listed(c.Repositories.SearchRepos(x, {})); }, "data"},
      {"Repositories.ListRepoStargazers", [](Client& c, const Context& x) { return listed(c.Repositories.ListRepoStargazers(x, "a", "a", {})); }},
      {"Repositories.GetStarredRepos", [](Client& c, const Context& x) { return listed(c.Repositories.GetStarredRepos(x, "a")); }},
      {"Repositories.GetMyStarredRepos", [](Client& c, const Context& x) { return listed(c.Repositories.GetMyStarredRepos(x)); }},
      {"Repositories.ListMyStarredRepos", [](Client& c, const Context& x) { return listed(c.Repositories.ListMyStarredRepos(x, {})); }},
      {"Repositories.ListRepoTopics", [](Client& c, const Context& x) { return listed(c.Repositories.ListRepoTopics(x, "a", "a", {})); }, "topics", R"("a")"},
      {"Repositories.GetWatchedRepos", [](Client& c, const Context& x) { return listed(c.Repositories.GetWatchedRepos(x, "a")); }},
      {"Repositories.GetMyWatchedRepos", [](Client& c, const Context& x) { return listed(c.Repositories.GetMyWatchedRepos(x)); }},
      {"Repositories.ListMyWatchedRepos", [](Client& c, const Context& x) { return listed(c.Repositories.ListMyWatchedRepos(x, {})); }},
      {"Repositories.ListRepoBranches", [](Client& c, const Context& x) { return listed(c.Repositories.ListRepoBranches(x, "a", "a", {})); }},
      {"Repositories.ListRepoTags", [](Client& c, const Context& x) { return listed(c.Repositories.ListRepoTags(x, "a", "a", {})); }},
      {"Repositories.ListBranchProtections", [](Client& c, const Context& x) { return listed(c.Repositories.ListBranchProtections(x, "a", "a", {})); }},
      {"Repositories.ListTagProtection", [](Client& c, const Context& x) { return listed(c.Repositories.ListTagProtection(x, "a", "a", {})); }},
      {"Repositories.ListRepoCommits", [](Client& c, const Context& x) { return listed(c.Repositories.ListRepoCommits(x, "a", "a", {})); }},
      {"Repositories.ListStatuses", [](Client& c, const Context& x) { return listed(c.Repositories.ListStatuses(x, "a", "a", "a", {})); }},
      {"Repositories.ListStatusesBySHA", [](Client& c, const Context& x) { return listed(c.Repositories.ListStatusesBySHA(x, "a", "a", "a", {})); }},
      {"Repositories.ListRepoLabels", [](Client& c, const Context& x) { return listed(c.Repositories.ListRepoLabels(x, "a", "a", {})); }},
      {"Repositories.ListMilestones", [](Client& c, const Context& x) { return listed(c.Repositories.ListMilestones(x, "a", "a", {})); }},
      {"Repositories.ListDeployKeys", [](Client& c, const Context& x) { return listed(c.Repositories.ListDeployKeys(x, "a", "a", {})); }},
      {"Repositories.ListDeployTokens", [](Client& c, const Context& x) { return listed(c.Repositories.ListDeployTokens(x, "a", "a", {})); }, nullptr, R"({"key_type":"token"})"},
      {"Repositories.ListContents", [](Client& c, const Context& x) { return listed(c.Repositories.ListContents(x, "a", "a", "a", "a")); }},
      {"Repositories.GetRepoFileContents", [](Client& c, const Context& x) { return listed(c.Repositories.GetRepoFileContents(x, "a", "a", "a", {{"a"}})); }},
      {"Repositories.PostRepoFileContents", [](Client& c, const Context& x) { return listed(c.Repositories.PostRepoFileContents(x, "a", "a", "a", {{"a"}})); }},
      {"Repositories.ListCollaborators", [](Client& c, const Context& x) { return listed(c.Repositories.ListCollaborators(x, "a", "a", {})); }},
      {"Repositories.GetReviewers", [](Client& c, const Context& x) { return listed(c.Repositories.GetReviewers(x, "a", "a")); }},
      {"Repositories.GetAssignees", [](Client& c, const Context& x) { return listed(c.Repositories.GetAssignees(x, "a", "a")); }},
      {"Repositories.GetRepoTeams", [](Client& c, const Context& x) { return listed(c.Repositories.GetRepoTeams(x, "a", "a")); }},
      {"Repositories.GetRepoLicenses", [](Client& c, const Context& x) { return listed(c.Repositories.GetRepoLicenses(x, "a", "a")); }, nullptr, R"("a")"},
      {"Repositories.ListRepoSubscribers", [](Client& c, const Context& x) { return listed(c.Repositories.ListRepoSubscribers(x, "a", "a", {})); }},
      {"Repositories.ListPushMirrors", [](Client& c, const Context& x) { return listed(c.Repositories.ListPushMirrors(x, "a", "a", {})); }},
      {"Repositories.ListForks", [](Client& c, const Context& x) { return listed(c.Repositories.ListForks(x, "a", "a", {})); }},
      {"Users.SearchUsers", [](Client& c, const Context& x) { return listed(c.Users.SearchUsers(x, {})); }, "data"},
      {"Users.ListMyFollowers", [](Client& c, const Context& x) { return listed(c.Users.ListMyFollowers(x, {})); }},
      {"Users.ListFollowers", [](Client& c, const Context& x) { return listed(c.Users.ListFollowers(x, "a", {})); }},
      {"Users.ListMyFollowing", [](Client& c, const Context& x) { return listed(c.Users.ListMyFollowing(x, {})); }},
      {"Users.ListFollowing", [](Client& c, const Context& x) { return listed(c.Users.ListFollowing(x, "a", {})); }},
      {"Users.ListMyBlocks", [](Client& c, const Context& x) { return listed(c.Users.ListMyBlocks(x, {})); }},
      {"Users.ListPublicKeys", [](Client& c, const Context& x) { return listed(c.Users.ListPublicKeys(x, "a", {})); }},
      {"Users.ListMyPublicKeys", [](Client& c, const Context& x) { return listed(c.Users.ListMyPublicKeys(x, {})); }},
      {"Users.ListGPGKeys", [](Client& c, const Context& x) { return listed(c.Users.ListGPGKeys(x, "a", {})); }},
      {"Users.ListMyGPGKeys", [](Client& c, const Context& x) { ListGPGKeysOptions o0{}; return listed(c.Users.ListMyGPGKeys(x, o0)); }},
      {"Users.ListEmails", [](Client& c, const Context& x) { return listed(c.Users.ListEmails(x, {})); }},
      {"Users.AddEmail", [](Client& c, const Context& x) { return listed(c.Users.AddEmail(x, {})); }},
      {"Users.ListAccessTokens", [](Client& c, const Context& x) { c.SetBasicAuth("a", "p"); return listed(c.Users.ListAccessTokens(x, {})); }},
      {"Wiki.ListPages", [](Client& c, const Context& x) { return listed(c.Wiki.ListPages(x, "a", "a", {})); }},
      {"Wiki.GetPageRevisions", [](Client& c, const Context& x) { return listed(c.Wiki.GetPageRevisions(x, "a", "a", "a", {}), &WikiCommitList::WikiCommits); }, "commits"},
  };
  // Each row gets a forge and a client of its own, so settings made by a call, like the basic auth
  // of the access token row, do not reach the next row. The body is rebuilt for each row too, as
  // it depends on both member and entry.
  for (const auto& tc : cases) {
    // The loop runs the same checks for each row, so without the name a failure would not tell
    // which method it belongs to.
    SCOPED_TRACE(tc.name);
    // The real entry stands between two nulls. With the default entry the text is [null,{},null],
    // with a string it is [null,"a",null]. The null at the end matters: if positions were counted
    // after dropping, it would be reported at 1, as only one entry would stand before it; counted
    // in the sent list it is at 2. A null at the front is at 0 either way and could not show the
    // difference.
    const std::string list = fmt::format("[null,{},null]", tc.entry);
    // Doubled braces are how fmt writes a single one, so the template turns into, for example,
    // {"jobs":[null,{},null],"total_count":3,"ok":true}. The count of 3 matches the list as sent,
    // nulls included. Wrapped rows share this one shape and differ only in the key and the entry
    // of the list. A row without a member gets the bare array.
    const std::string body = tc.member ? fmt::format(R"({{"{}":{},"total_count":3,"ok":true}})", tc.member, list)
                                       : list;
    // Declared after body and so destroyed before it, which the reply function below relies on, as
    // it holds a reference to body.
    testing::FakeForge forge;
    // The fallback gives the same reply whatever the request, as this forge has no routes of its
    // own. The table therefore need not know path or HTTP method, which lets calls such as
    // MarkRead or AddEmail sit beside plain reads. It also means that a wrong path would go
    // unnoticed here; the requests of single endpoints are compared in tests with routes.
    forge.Fallback([&](const testing::RecordedRequest&) { return testing::Reply::Json(200, body); });
    auto c = test::newTestClient(forge);
    // The row's lambda both makes the call and reduces the answer, so the checks that follow are
    // the same for bare and wrapped lists.
    const Listing got = tc.call(*c, Context());
    // Checked first, because the two values below say little if the reply could not be read. The
    // three checks do not stop the test, so a broken row still shows each value and the loop goes
    // on to the next method.
    EXPECT_EQ(got.err, "");
    // One, for the middle entry. Three would mean that the nulls had become default records, and
    // zero that the empty record had been dropped along with them or that the list was looked for
    // under another key.
    EXPECT_EQ(got.records, 1u);
    // Both nulls by their places in the sent list: 0 before the entry and 2 after it. Paging can
    // add them to the records to get the 3 entries the server sent, where the record count alone
    // would make the page look short. The outer parentheses keep the comma inside the braces from
    // splitting the macro's arguments.
    EXPECT_EQ(got.nulls, (data::NullEntries{0, 2}));
  }
}

}  // namespace
}  // namespace vn::sdk
