/*
 * Reads pull requests from the server and turns them into the Pull records used by the rest of the
 * program, one at a time or in filtered pages, and answers questions about their repositories and
 * head branches. Answers pass through convertPull, which pullFrom calls for a single record and
 * listPage for a page. ListPage adds the filters that are tested locally, and the other listings
 * build on it. Detail can reload records and work out a review decision from the reviews and the
 * branch's approval rule, using caches shared by its parallel tasks. Read errors are mapped to say
 * whether the repository, the pull request feature or the number is at fault.
 */
#include "internal/services/pulls.h"

#include <fmt/format.h>
#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <set>

#include "internal/platform/text/text.h"
#include "internal/services/answer_keys.h"
#include "internal/services/convert.h"
#include "internal/services/errors.h"
#include "internal/services/issues.h"
#include "internal/services/lookups.h"
#include "internal/services/patterns.h"
#include "internal/services/repositories.h"
#include "internal/services/sdk.h"
#include "internal/terminal/time_text.h"

namespace vn::services {

namespace {

std::optional<std::string> optionalTime(const std::optional<data::Time>& t) {
  if (!t) return std::nullopt;
  return timestamp(*t);
}

}  // namespace

// Conversion -----------------------------------------------------------------

namespace {

// Whether `ref` is "refs/pull/NUMBER/head"; every pull request of a listing
// asks, so no string is made for it.
bool isPullRef(std::int64_t number, std::string_view ref) {
  constexpr std::string_view prefix = "refs/pull/", suffix = "/head";
  if (!ref.starts_with(prefix) || !ref.ends_with(suffix)) return false;
  // An int64 takes at most 20 characters with its sign, so to_chars cannot run out of room.
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  // In "refs/pull/head" the prefix and suffix share a slash and the length wraps around to a huge
  // value. substr then gives "head", which equals no number, so the answer is still false.
  return ref.substr(prefix.size(), ref.size() - prefix.size() - suffix.size()) ==
         std::string_view(digits, static_cast<std::size_t>(end - digits));
}

}  // namespace

// Returns the branch name and whether the branch itself is gone, leaving only the pull request's
// own ref. For number 13, "fix" gives ("fix", false), while "refs/pull/13/head" with the label
// "bob:fix" gives ("fix", true). Without a label the name is unknown and stays empty, with false.
// A label with nothing after its colon is kept whole.
std::pair<std::string, bool> pullHeadBranch(std::int64_t number, const std::string& ref, const std::string& label) {
  if (!isPullRef(number, ref)) return {ref, false};
  if (label.empty()) return {"", false};
  auto colon = label.find(':');
  if (colon != std::string::npos && colon + 1 < label.size()) return {label.substr(colon + 1), true};
  return {label, true};
}

namespace {

// What a pull request's record needs of the repositories of its branches,
// read from their text instead of the whole repository record.
struct branchRepository {
  std::string FullName;
  std::string SSHURL;
  std::string CloneURL;
  std::optional<sdk::Permission> Permissions;
};
VN_RECORD(branchRepository, VN_FIELD(FullName, "full_name"), VN_FIELD(SSHURL, "ssh_url"),
          VN_FIELD(CloneURL, "clone_url"), VN_FIELD(Permissions, "permissions"));

// The last repository texts read and what they gave: the pull requests of
// a page mostly share their base repository, and often their head's.
struct branchRepositories {
  struct memo {
    // Null while nothing has been decoded into read.
    std::shared_ptr<const std::string> text;
    branchRepository read;
    // The records of one answer hold one text where they gave the same.
    bool holds(const data::Lazy<sdk::Repository>& repo) const {
      // Comparing the pointers first spares a comparison of the whole text when both records share
      // it.
      return text && !text->empty() && (text == repo.SharedText() || *text == repo.Text());
    }
  };
  // Two slots, so that decoding a head's repository never overwrites the base's record, to which
  // convertPull still holds a pointer.
  memo base, head;

  // The base's record, then the head's (which may be the base's).
  Result<const branchRepository*> of(const data::Lazy<sdk::Repository>& repo, bool isHead) {
    // The base slot is tried for heads too, so a pull request within one repository decodes its
    // text once.
    if (base.holds(repo)) return &base.read;
    memo& m = isHead ? head : base;
    if (!m.holds(repo)) {
      // The text is cleared before decoding and set again only on success. Otherwise a failed
      // decode would leave a half-filled record that the next lookup takes as valid.
      m.text.reset();
      m.read = branchRepository{};
      if (Error err = repo.DecodeInto(m.read)) return Fail(err);
      m.text = repo.SharedText();
    }
    // The pointer is good only until this slot is filled again, so callers copy what they need
    // before moving on to the next pull request.
    return &m.read;
  }
};

// Fills `p`, a new record, from `r`.
Error convertPull(sdk::PullRequest&& r, branchRepositories& repos, Pull& p);

}  // namespace

// For a single record; a listing calls convertPull directly so that its records share one memo.
Result<Pull> pullFrom(sdk::PullRequest r) {
  branchRepositories repos;
  Pull p;
  if (Error err = convertPull(std::move(r), repos, p)) return Fail(err);
  return p;
}

namespace {

// Strings are moved out of r, so a field must not be read again after its line. Lists are appended
// to, which is why p has to be new. On an error p is left partly filled.
Error convertPull(sdk::PullRequest&& r, branchRepositories& repos, Pull& p) {
  if (r.Poster) p.Author = std::move(r.Poster->UserName);
  p.CreatedAt = optionalTime(r.Created);
  p.UpdatedAt = optionalTime(r.Updated);
  for (auto& a : r.Assignees) {
    if (a) p.Assignees.push_back(std::move(a->UserName));
  }
  if (r.Milestone) p.Milestone = answer::milestoneFrom(std::move(*r.Milestone));
  p.Labels.reserve(r.Labels.size());
  for (auto& l : r.Labels) {
    if (l) p.Labels.push_back(answer::labelFrom(std::move(*l)));
  }
  p.Deadline = optionalTime(r.Deadline);
  p.ID = r.ID;
  p.Number = r.Index;
  p.Title = std::move(r.Title);
  p.Body = std::move(r.Body);
  p.URL = std::move(r.HTMLURL);
  // The server reports merged as a separate flag; here it replaces the state, so a merged pull
  // request never shows as "closed".
  p.State = r.HasMerged ? "merged" : std::move(r.State);
  p.Merged = r.HasMerged;
  p.MergedAt = optionalTime(r.Merged);
  if (r.MergedBy && !r.MergedBy->UserName.empty()) p.MergedBy = std::move(r.MergedBy->UserName);
  p.MergeCommitSHA = std::move(r.MergedCommitID);
  p.MergeBase = std::move(r.MergeBase);
  p.Locked = r.IsLocked;
  p.Pinned = r.PinOrder > 0;
  p.Mergeable = r.Mergeable;
  p.Draft = r.Draft;
  const branchRepository* baseRepo = nullptr;
  if (r.Base) {
    p.Base = std::move(r.Base->Ref);
    p.BaseSHA = std::move(r.Base->Sha);
    if (r.Base->Repository) {
      auto read = repos.of(r.Base->Repository, false);
      if (!read) return read.error();
      baseRepo = *read;
    }
  }
  // The head's repository starts out as the base's and is replaced when the head brings its own. A
  // head with a label but no repository gets none, leaving the fields below empty. This choice
  // needs the head's repository, its label and the base's repository, which is why pullSources
  // lists all three for "head_repo".
  const branchRepository* headRepo = baseRepo;
  if (r.Head) {
    std::tie(p.Head, p.HeadRemoteDeleted) = pullHeadBranch(r.Index, r.Head->Ref, r.Head->Name);
    p.HeadSHA = std::move(r.Head->Sha);
    if (r.Head->Repository) {
      auto read = repos.of(r.Head->Repository, true);
      if (!read) return read.error();
      headRepo = *read;
    } else if (!r.Head->Name.empty()) {
      headRepo = nullptr;
    }
  }
  if (headRepo != nullptr) {
    p.HeadRepo = headRepo->FullName;
    p.HeadCanPush = headRepo->Permissions && headRepo->Permissions->Push;
    p.HeadCloneURL = headRepo->CloneURL;
    p.HeadSSHURL = headRepo->SSHURL;
  }
  // With the branch gone, the commits are reachable only through refs/pull/NUMBER/head, which
  // lives in the base repository, so the clone addresses point there. HeadRepo keeps naming the
  // head's own repository.
  if (p.HeadRemoteDeleted && baseRepo != nullptr) {
    p.HeadCloneURL = baseRepo->CloneURL;
    p.HeadSSHURL = baseRepo->SSHURL;
  }
  p.AllowMaintainerEdit = r.AllowMaintainerEdit;
  // Missing permissions count as no push right here.
  p.BaseCanPush = baseRepo != nullptr && baseRepo->Permissions && baseRepo->Permissions->Push;
  for (auto& u : r.RequestedReviewers) {
    if (u) p.Reviewers.push_back(std::move(u->UserName));
  }
  for (auto& t : r.RequestedReviewersTeams) {
    if (t) p.ReviewerTeams.push_back(std::move(t->Name));
  }
  p.Comments = r.Comments;
  return {};
}

}  // namespace

// Maps each output key to the parts of the server's answer it is made from, so that a listing can
// read just those. The table has to follow convertPull: "state" also needs "merged", because the
// flag overrides the state. A source left out here would leave its field empty in a listing
// limited to that key.
std::vector<std::string> pullSources(const std::vector<std::string>& keys) {
  static const KeySources sources = {
      {"author", {"user.login"}},
      {"created_at", {"created_at"}},
      {"updated_at", {"updated_at"}},
      {"assignees", {"assignees.login"}},
      {"milestone", {"milestone"}},
      {"labels", {"labels"}},
      {"due_date", {"due_date"}},
      {"id", {"id"}},
      {"number", {"number"}},
      {"title", {"title"}},
      {"body", {"body"}},
      {"url", {"html_url"}},
      {"state", {"state", "merged"}},
      {"merged", {"merged"}},
      {"merged_at", {"merged_at"}},
      {"merged_by", {"merged_by.login"}},
      {"merge_commit_sha", {"merge_commit_sha"}},
      {"locked", {"is_locked"}},
      {"pinned", {"pin_order"}},
      {"mergeable", {"mergeable"}},
      {"draft", {"draft"}},
      // Read again from each pull request's reviews and its base branch's rule.
      {"review_decision", {"number", "base"}},
      // A branch's keys by name: a listing of heads reads no base, and no
      // repository unless it shows whose the head is.
      {"base", {"base.ref"}},
      {"head", {"head.ref", "head.label", "number"}},
      {"head_sha", {"head.sha"}},
      {"head_repo", {"head.repo", "head.label", "base.repo"}},
      {"head_remote_deleted", {"head.ref", "head.label", "number"}},
      {"reviewers", {"requested_reviewers.login", "number", "base"}},
      {"reviewer_teams", {"requested_reviewers_teams.name", "number", "base"}},
      {"reviews", {"number", "base"}},
      {"comments", {"comments"}},
  };
  return keySources(sources, keys, {"number"});
}

// All the given conditions must hold. Author, base, milestone and the states other than "merged"
// are not tested, because listPage hands them to the server.
bool PullListOptions::matches(const Pull& p) const {
  if (State == "merged" && !p.Merged) return false;
  if (Draft && !p.Draft) return false;
  if (!Head.empty()) {
    // "bob:fix" asks for branch "fix" in a repository owned by bob, and "fix" alone for that
    // branch under any owner. Branch names are compared exactly, owners without regard to case.
    std::string owner, branch = Head;
    if (auto colon = Head.find(':'); colon != std::string::npos) {
      owner = Head.substr(0, colon);
      branch = Head.substr(colon + 1);
    }
    if (p.Head != branch) return false;
    if (!owner.empty() && !text::EqualFold(owner, p.HeadRepo.substr(0, p.HeadRepo.find('/')))) return false;
  }
  if (!Assignee.empty() && std::none_of(p.Assignees.begin(), p.Assignees.end(),
                                        [&](const std::string& a) { return text::EqualFold(a, Assignee); })) {
    return false;
  }
  if (NoAssignee && !p.Assignees.empty()) return false;
  // Each requested label has to be present; having one of them is not enough.
  for (auto id : Labels) {
    if (std::none_of(p.Labels.begin(), p.Labels.end(), [&](const Label& l) { return l.ID == id; })) return false;
  }
  // The search text is a plain substring, looked for in the title or the body without regard to
  // case.
  if (!Search.empty()) {
    const std::string s = text::ToLower(Search);
    if (text::ToLower(p.Title).find(s) == std::string::npos && text::ToLower(p.Body).find(s) == std::string::npos)
      return false;
  }
  return true;
}

// Listings -------------------------------------------------------------------

Result<Page<Pull>> Pulls::listPage(const Ctx& ctx, const PullListOptions& opts) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  // An empty key list stands for no limit on what is read. ListPage relies on this when it clears
  // Fields.
  const std::vector<std::string> keys = opts.Fields.empty() ? std::vector<std::string>() : pullSources(opts.Fields);
  const EndpointFetch<sdk::PullRequest> fetch = [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& list) {
    sdk::ListPullRequestsOptions o;
    o.List = list;
    o.Keys = keys;
    o.State = opts.State;
    o.Sort = opts.Sort;
    o.Milestone = opts.Milestone;
    o.Poster = opts.Author;
    o.BaseBranch = opts.Base;
    o.Labels = opts.Labels;
    return api.ListRepoPullRequests(c, owner, name, std::move(o));
  };
  // One memo serves the whole page, so a repository shared by its pull requests is decoded once
  // while its text stays the same.
  branchRepositories repos;
  auto got = callPage<sdk::PullRequest, Pull>(ctx, Client, opts.Limit, opts.Page, fetch,
                                              [&](sdk::PullRequest&& r, std::vector<Pull>& out) {
                                                return convertPull(std::move(r), repos, out.emplace_back());
                                              });
  if (!got) {
    const Error& err = got.error();
    // A 404 on a listing has several causes, so the repository is read to tell them apart. An
    // empty repository with pull requests enabled is no error and gives an empty, counted page.
    // Otherwise the disabled feature is reported if that is the cause, and failing that the
    // listing error is classified.
    if (IsNotFound(err)) {
      auto repo = Repositories{Client}.get(ctx, Repository);
      if (repo && repo->Empty && repo->HasPullRequests) {
        Page<Pull> empty;
        empty.Counted = true;
        return empty;
      }
      if (Error off = unitOffIn(repo ? &*repo : nullptr, repo ? Error() : repo.error(), Repository, err,
                                "pull requests")) {
        return Fail(off);
      }
      return Fail(Classify(err, "", "", Repository));
    }
    return Fail(Classify(err, "repository", Repository, ""));
  }
  return got;
}

Result<Page<Pull>> Pulls::ListPage(const Ctx& ctx, const PullListOptions& opts) const {
  // These filters are applied here, not left to the server. A single label alone takes the direct
  // path, while two labels lead to local filtering.
  const bool local = opts.State == "merged" || opts.Labels.size() > 1 || opts.Draft || opts.NoAssignee ||
                     !opts.Head.empty() || !opts.Assignee.empty() || !opts.Search.empty();
  if (!local) return listPage(ctx, opts);
  // Numbers already met. The list can shift between two page requests and bring the same pull
  // request again, and it must not be returned twice.
  std::set<std::int64_t> seen;
  return filteredPage<Pull>(
      opts.Limit, opts.Page,
      [&](std::int64_t size, std::int64_t page) {
        PullListOptions server = opts;
        // The tests here read more than the caller does.
        server.Fields.clear();
        // Merged pull requests are listed among the closed ones; matches then drops those that
        // were closed without a merge.
        if (server.State == "merged") server.State = "closed";
        server.Limit = size;
        server.Page = page;
        return listPage(ctx, server);
      },
      [&](const Pull& p) { return seen.insert(p.Number).second && opts.matches(p); });
}

// The second value tells whether more pull requests follow the returned ones.
Result<std::pair<std::vector<Pull>, bool>> Pulls::List(const Ctx& ctx, const PullListOptions& opts) const {
  auto page = ListPage(ctx, opts);
  if (!page) return Fail(page.error());
  return std::make_pair(std::move(page->Items), page->More);
}

Result<std::vector<Pull>> Pulls::ListOpen(const Ctx& ctx) const {
  return listEvery<Pull>(ctx.ctx(), 50, [&](std::int64_t size, std::int64_t page) {
    PullListOptions o;
    o.State = "open";
    o.Limit = size;
    o.Page = page;
    return ListPage(ctx, o);
  });
}

// Goes through closed pull requests, merged ones included, by most recent update and returns the
// first that passes the test. Pages are fetched one by one, so a hit saves the later requests. An
// empty result means that none passed before an empty page or the page limit was reached, which is
// not an error.
Result<std::optional<Pull>> Pulls::NewestClosed(const Ctx& ctx, const std::function<bool(const Pull&)>& test) const {
  for (std::int64_t n = 1; n <= maxListPages; ++n) {
    PullListOptions o;
    o.State = "closed";
    o.Sort = "recentupdate";
    o.Limit = 50;
    o.Page = n;
    auto page = ListPage(ctx, o);
    if (!page) return Fail(page.error());
    if (entriesOf(*page) == 0) break;
    for (auto& p : page->Items) {
      if (test(p)) return std::optional<Pull>(std::move(p));
    }
  }
  return std::optional<Pull>();
}

// Pages are kept whole, so the result may also hold pull requests last updated before `since`, and
// callers that need an exact limit must filter.
Result<std::vector<Pull>> Pulls::ClosedSince(const Ctx& ctx, std::chrono::system_clock::time_point since) const {
  std::vector<Pull> out;
  for (std::int64_t n = 1; n <= maxListPages; ++n) {
    PullListOptions o;
    o.State = "closed";
    o.Sort = "recentupdate";
    o.Limit = 50;
    o.Page = n;
    auto page = ListPage(ctx, o);
    if (!page) return Fail(page.error());
    if (entriesOf(*page) == 0) break;
    const bool more = page->More;
    // Read before the loop below moves the items out, which would leave their strings unspecified.
    const std::string lastUpdated = page->Items.empty() ? "" : page->Items.back().UpdatedAt.value_or("");
    for (auto& p : page->Items) out.push_back(std::move(p));
    if (!more) break;
    auto t = data::ParseTime(lastUpdated);
    // The order is by update time, so once the last item of a page is older than `since`, later
    // pages hold nothing newer. A time that is missing or comes out as zero does not end the
    // reading.
    if (!t.IsZero() && t.At() < since) break;
  }
  return out;
}

// One pull request ---------------------------------------------------------------

Error Pulls::pullError(const Ctx& ctx, const Error& err, std::int64_t number) const {
  // An empty message or a bare "not found" does not tell a missing pull request from a disabled
  // feature, so the latter is looked into first. More specific messages go straight to Classify.
  if (auto* a = apiError(err); a != nullptr && (a->RawMessage.empty() || a->RawMessage == "not found")) {
    if (Error off = unitError(ctx, Client, Repository, err, "pull requests")) return off;
  }
  return Classify(err, "pull request", fmt::format("#{}", number), Repository);
}

// Issues and pull requests share one number sequence, so a number not found here may belong to an
// issue, and the error then says so. Other errors, such as a missing repository, pass unchanged,
// and so does the first error when the kind cannot be read.
Error Pulls::pullReadError(const Ctx& ctx, const Error& err, std::int64_t number) const {
  Error mapped = pullError(ctx, err, number);
  auto* nf = dynamic_cast<const NotFoundError*>(mapped.node());
  if (nf == nullptr || nf->Kind != "pull request") return mapped;
  auto kind = Issues{Client, Repository, true}.Kind(ctx, number);
  if (kind && *kind == "issue") return Error::Make<NotPullError>(number, Repository, mapped);
  return mapped;
}

// Errors are already mapped by pullReadError, so callers return them as they are.
Result<sdk::PullRequest> Pulls::get(const Ctx& ctx, std::int64_t number) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                      return api.GetPullRequest(c, o, n, number);
                    });
  if (!r) return Fail(pullReadError(ctx, r.error(), number));
  return r;
}

Result<Pull> Pulls::View(const Ctx& ctx, std::int64_t number) const {
  auto r = get(ctx, number);
  if (!r) return Fail(r.error());
  return pullFrom(*r);
}

// The two reads write to separate variables, so they need no lock, and the results are used only
// after both have finished without error. The reviews are returned beside the pull request and are
// not worked into its review decision.
Result<std::pair<Pull, std::vector<Review>>> Pulls::ViewWithReviews(const Ctx& ctx, std::int64_t number) const {
  Pull pull;
  std::vector<Review> reviews;
  Error err = loadFirstError(ctx.ctx(), {[&]() -> Error {
                                           auto r = View(ctx, number);
                                           if (!r) return r.error();
                                           pull = std::move(*r);
                                           return {};
                                         },
                                         [&]() -> Error {
                                           auto r = services::Reviews{Client, Repository}.All(ctx, number);
                                           if (!r) return r.error();
                                           reviews = std::move(*r);
                                           return {};
                                         }});
  if (err) return Fail(err);
  return std::make_pair(std::move(pull), std::move(reviews));
}

// Looks up the approval rule through the cache in `rules`, keyed by branch name, so pull requests
// with the same base share the lookup. A branch that is not found gives an empty rule without a
// failure; any other error is kept in `failure` for withReviews to act on.
branchApprovals Pulls::branch(const Ctx& ctx, approvalRules& rules, const std::string& base) const {
  return rules.branches.get(base, [&] {
    branchApprovals out;
    auto r = repoCall(ctx, Client, Repository,
                      [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                        return api.GetRepoBranch(c, o, n, base);
                      });
    if (r) {
      out.required = r->RequiredApprovals;
      out.rule = r->EffectiveBranchProtectionName;
    } else if (!IsNotFound(r.error())) {
      // A rule that cannot be read must not let an approval stand.
      out.failure = r.error();
      if (rules.warn) {
        rules.warn(fmt::format("could not read the approval rule of branch {} in {}: {}", text::Quote(base), Repository,
                               r.error().Message()));
      }
    }
    return out;
  });
}

// Whether the named rule discounts approvals given before the latest changes. No rule name, or a
// rule that is not found, gives false. Other errors are cached along with the value and returned
// as failures, which withReviews treats like true.
Result<bool> Pulls::ignoresStale(const Ctx& ctx, approvalRules& rules, const std::string& rule) const {
  if (rule.empty()) return false;
  auto [ignores, failure] = rules.rules.get(rule, [&]() -> Partial<bool> {
    auto r = repoCall(ctx, Client, Repository,
                      [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                        return api.GetBranchProtection(c, o, n, rule);
                      });
    if (r) return {r->IgnoreStaleApprovals, Error()};
    if (IsNotFound(r.error())) return {false, Error()};
    if (rules.warn) {
      rules.warn(fmt::format("could not read the branch protection {} of {}: {}", text::Quote(rule), Repository,
                             r.error().Message()));
    }
    return {false, r.error()};
  });
  if (failure) return Fail(failure);
  return ignores;
}

Pull Pulls::withReviews(const Ctx& ctx, Pull pull, const std::vector<Review>& reviews, approvalRules& rules) const {
  auto [users, teams] = RequestedReviewers(reviews);
  pull.Reviewers = std::move(users);
  pull.ReviewerTeams = std::move(teams);
  pull.Reviews.clear();
  for (const auto& r : reviews) {
    // Pending reviews, review requests and entries without an author are left out of the shown
    // list, but the decision below still works on the full list.
    if (r.Author.empty() || r.State == "PENDING" || r.State == "REQUEST_REVIEW") continue;
    pull.Reviews.push_back(r);
  }
  pull.ReviewDecision = ReviewDecision(reviews, !pull.ReviewerTeams.empty());
  // The approval count can only turn the decision into "review_required", so a decision that
  // already holds the merge back needs no rule. Without a base branch there is no rule to look up.
  if (pull.ReviewDecision == "changes_requested" || pull.ReviewDecision == "review_required" || pull.Base.empty()) {
    return pull;
  }
  branchApprovals rule = branch(ctx, rules, pull.Base);
  if (rule.failure) {
    pull.ReviewDecision = "review_required";
    return pull;
  }
  const std::int64_t R = rule.required;
  std::int64_t A = OfficialApprovals(reviews, false);
  // The protection rule is read only when stale approvals make the difference. With 2 required and
  // 3 given, 1 of them stale, 2 remain and nothing is asked. With 2 stale, 1 remains, so the rule
  // decides: if it ignores stale approvals, A becomes 1 and a review is still required.
  if (A >= R && OfficialApprovals(reviews, true) < R) {
    auto ignores = ignoresStale(ctx, rules, rule.rule);
    // A rule that cannot be read leaves no approval standing.
    if (!ignores || *ignores) A = OfficialApprovals(reviews, true);
  }
  if (A < R) pull.ReviewDecision = "review_required";
  return pull;
}

// Works on a copy and keeps the order of the input. One failure fails the whole call, so no partly
// updated list is returned.
Result<std::vector<Pull>> Pulls::Detail(const Ctx& ctx, const std::vector<Pull>& pulls, bool reload, bool reviews,
                                        const std::function<void(const std::string&)>& warn) const {
  std::vector<Pull> out = pulls;
  approvalRules rules;
  // Tasks may warn at the same time, so the lock lets the caller's function run for one warning at
  // a time.
  std::mutex warnMu;
  if (warn) {
    rules.warn = [&](const std::string& text) {
      std::lock_guard lock(warnMu);
      warn(text);
    };
  }
  Error err = concurrently(ctx.ctx(), static_cast<std::int64_t>(out.size()), [&](std::int64_t i) -> Error {
    // Each task touches only its own element and the vector is never resized, so the elements need
    // no lock.
    Pull& p = out[static_cast<std::size_t>(i)];
    // Reloading comes first, because it replaces the whole record and would discard what
    // withReviews adds.
    if (reload) {
      auto r = View(ctx, p.Number);
      if (!r) return r.error();
      p = std::move(*r);
    }
    if (reviews) {
      auto r = services::Reviews{Client, Repository}.All(ctx, p.Number);
      if (!r) return r.error();
      p = withReviews(ctx, std::move(p), *r, rules);
    }
    return {};
  });
  if (err) return Fail(err);
  return out;
}

// Repository facts -------------------------------------------------------------------

Result<PullRepository> Pulls::Base(const Ctx& ctx) const {
  auto r = Repositories{Client}.get(ctx, Repository);
  if (!r) return Fail(r.error());
  PullRepository out;
  out.Repository = Repository;
  out.DefaultBranch = r->DefaultBranch;
  out.PullsEnabled = r->HasPullRequests;
  // Missing permissions count as being allowed to push here, unlike in PushableFork and
  // convertPull, where they count as a no.
  out.CanPush = !r->Permissions || r->Permissions->Push;
  return out;
}

Result<bool> Pulls::PushableFork(const Ctx& ctx, const std::string& fork) const {
  auto r = Repositories{Client}.get(ctx, fork);
  if (!r) return Fail(r.error());
  // Only the direct parent counts: a fork of a fork of Repository gives false, as does a
  // repository that is no fork at all.
  if (!r->Parent || !text::EqualFold(r->Parent->FullName, Repository)) return false;
  return r->Permissions && r->Permissions->Push;
}

// Hands over a reader for the diff instead of its text, so a large diff need not be held in memory
// here.
Result<transport::BodyPtr> Pulls::Diff(const Ctx& ctx, std::int64_t number) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                      return api.GetPullRequestDiffReader(c, o, n, number);
                    });
  if (!r) return Fail(pullReadError(ctx, r.error(), number));
  return std::move(*r);
}

// Collects the names from all pages, asking for 100 files at a time. Entries without a name are
// skipped, so the result can be shorter than the server's list.
Result<std::vector<std::string>> Pulls::Files(const Ctx& ctx, std::int64_t number) const {
  auto parts = splitRepository(Repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto all = callAll<sdk::ChangedFile>(
      ctx, Client, 100, [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& list) {
        return api.ListPullRequestFiles(c, owner, name, number, sdk::ListPullRequestFilesOptions{list});
      });
  if (!all) return Fail(pullReadError(ctx, all.error(), number));
  std::vector<std::string> out;
  for (const auto& f : *all) {
    if (!f.Filename.empty()) out.push_back(f.Filename);
  }
  return out;
}

// Head branch ------------------------------------------------------------------

Error Pulls::DeleteHead(const Ctx& ctx, const Pull& pull) const {
  // There is nothing to delete when the branch is already gone or its name is unknown, and both
  // cases count as success.
  if (pull.HeadRemoteDeleted || pull.Head.empty()) return {};
  const std::string& repo = pull.HeadRepo.empty() ? Repository : pull.HeadRepo;
  return repoDo(ctx, Client, repo, [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
    return api.DeleteRepoBranch(c, o, n, pull.Head);
  });
}

// Looks for another open pull request that uses the same head branch, which matters before that
// branch is deleted. The branch name alone is not enough, since two forks may both have a "fix",
// so the head repositories must match as well.
Result<std::optional<Pull>> Pulls::OtherOpenWithHead(const Ctx& ctx, const Pull& pull) const {
  auto open = ListOpen(ctx);
  if (!open) return Fail(open.error());
  for (auto& p : *open) {
    if (p.Number != pull.Number && p.Head == pull.Head && text::EqualFold(p.HeadRepo, pull.HeadRepo)) {
      return std::optional<Pull>(std::move(p));
    }
  }
  return std::optional<Pull>();
}

// Compares the commit the record was read with against the pull request's own ref. That ref is in
// the base repository, so this also works for heads in forks. If either commit is unknown the
// answer is false, which then does not prove that the head stayed put.
Result<bool> Pulls::HeadMoved(const Ctx& ctx, const Pull& pull) const {
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& o, const std::string& n) {
                      return api.GetRepoRef(c, o, n, fmt::format("refs/pull/{}/head", pull.Number));
                    });
  if (!r) return Fail(r.error());
  if (!r->Object || pull.HeadSHA.empty()) return false;
  return r->Object->SHA != pull.HeadSHA;
}

// "Fix" becomes "WIP: Fix", while a title that already matches the draft pattern is returned
// unchanged, so no second prefix is added.
std::string AddDraftPrefix(std::string_view title) {
  if (RE2::PartialMatch(title, patterns().draftTitle)) return std::string(title);
  return "WIP: " + std::string(title);
}

}  // namespace vn::services
