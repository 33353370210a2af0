/*
 * Opens a pull request and turns a refusal into an error that tells the user what was wrong. A
 * failed request passes through two steps: createError classifies it, naming a missing fork, owner
 * or branch when the head is written "owner:branch", and existingPullError then adds a hint to an
 * "already exists" conflict. The order matters, since the second step acts only on a
 * ConflictError.
 */
#include <fmt/format.h>
#include <re2/re2.h>

#include "internal/platform/text/text.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/pulls.h"
#include "internal/services/sdk.h"
#include "internal/transport/api_error.h"

namespace vn::services {

namespace {

// Finds the number in the server's text: "issue_id: 42" gives 42. Empty when the error did not
// come from the API, the text has no such part, or the digits do not parse as a 64-bit number.
std::optional<std::int64_t> existingPullNumber(const Error& err) {
  const auto* api = apiError(err);
  if (api == nullptr) return std::nullopt;
  static const RE2 pattern(R"(issue_id: (\d+))");
  std::string digits;
  if (!RE2::PartialMatch(api->ServerMessage, pattern, &digits)) return std::nullopt;
  auto n = text::ParseInt(digits, 10, 64);
  if (!n) return std::nullopt;
  return *n;
}

}  // namespace

Result<Pull> Pulls::Create(const Ctx& ctx, const PullOptions& opts) const {
  sdk::CreatePullRequestOption o;
  o.Head = opts.Head;
  o.Base = opts.Base;
  o.Title = opts.Title;
  o.Body = opts.Body;
  o.Assignees = opts.Assignees;
  o.Milestone = opts.Milestone;
  o.Labels = opts.Labels;
  if (opts.Deadline) o.Deadline = sdk::Time{*opts.Deadline};
  o.AllowMaintainerEdit = opts.AllowMaintainerEdit;
  auto r = repoCall(ctx, Client, Repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                      return api.CreatePullRequest(c, owner, name, o);
                    });
  if (!r) return Fail(existingPullError(ctx, createError(ctx, r.error(), opts.Head), opts));
  return pullFrom(*r);
}

Error Pulls::createError(const Ctx& ctx, const Error& err, const std::string& head) const {
  if (Error off = unitError(ctx, Client, Repository, err, "pull requests")) return off;
  // Splits at the first colon: "bob:fix/x" gives owner "bob" and branch "fix/x", while plain
  // "fix/x" gives no owner and the whole head as the branch.
  const auto colon = head.find(':');
  const std::string headOwner = colon == std::string::npos ? "" : head.substr(0, colon);
  const std::string branch = colon == std::string::npos ? head : head.substr(colon + 1);
  const std::string baseOwner = Repository.substr(0, Repository.find('/'));
  const auto* api = apiError(err);
  // Only a head owned by someone else gets the fork messages; "O:dev" on "o/r" counts as the
  // repository's own and falls through to the general classification.
  if (!headOwner.empty() && !text::EqualFold(headOwner, baseOwner) && api != nullptr) {
    if (api->RawMessage.find("does not have a fork of the base repository") != std::string::npos) {
      return Error::Make<NotFoundError>("fork", "of " + Repository + " owned by " + headOwner, "", err);
    }
    // Has to come before the general 404 case below, which would take this bare message too.
    if (api->Status == 404 && api->RawMessage == "not found") {
      return Error::Make<NotFoundError>("user or organization", text::Quote(headOwner), "", err);
    }
    if (api->Status == 404) {
      Error classified = Classify(err, "pull request", "", Repository);
      // The missing branch is reported as one of the fork rather than of the base repository;
      // other 404s keep the general classification.
      if (const auto* nf = errors::As<NotFoundError>(classified); nf != nullptr && nf->Kind == "branch") {
        return Error::Make<NotFoundError>("branch", text::Quote(branch),
                                          "the fork of " + Repository + " owned by " + headOwner, err);
      }
      return classified;
    }
  }
  return Classify(err, "pull request", "", Repository);
}

Error Pulls::existingPullError(const Ctx& ctx, const Error& err, const PullOptions& opts) const {
  auto conflict = errors::AsShared<ConflictError>(err);
  if (!conflict || conflict->Reason != "exists" || conflict->Kind != "pull request") return err;
  const auto number = existingPullNumber(err);
  auto existing = repoCall(ctx, Client, Repository,
                           [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                             // Without a number in the message, the pull request is looked up by
                             // its base and head.
                             if (number) return api.GetPullRequest(c, owner, name, *number);
                             return api.GetPullRequestByBaseHead(c, owner, name, opts.Base, opts.Head);
                           });
  std::string hint;
  // A match by base and head has to be open to be shown, while one found by number is shown in any
  // state. If the lookup fails, a known number still gives a hint.
  if (existing && !existing->HTMLURL.empty() && (number || existing->State == "open")) {
    hint = "see " + existing->HTMLURL;
  } else if (number) {
    hint = fmt::format("see pull request #{}", *number);
  }
  // A conflict wrapped inside another error is left alone, as replacing it would drop the outer
  // message.
  if (hint.empty() || conflict.get() != err.node()) return err;
  // The conflict is shared with the error passed in, so the hint goes on a copy.
  auto hinted = std::make_shared<ConflictError>(*conflict);
  hinted->Hint = hint;
  return Error(hinted);
}

}  // namespace vn::services
