/*
 * Reads, creates and deletes a repository's tags and the rules that protect them. The Annotated
 * flag set by tagFrom decides whether WithTagObject sends a second request for tagger and
 * signature. For the rules, RuleIDs turns a listing into a map from pattern to ID, which the
 * caller hands to Protect and Unprotect; both keep it up to date, so a series of changes needs no
 * new listing. Server errors are reworded with the item they concern before they are returned.
 */
#include "internal/services/tags.h"

#include <fmt/format.h>

#include <numeric>

#include "internal/platform/text/text.h"
#include "internal/services/branch_protections.h"
#include "internal/services/errors.h"
#include "internal/services/lookups.h"
#include "internal/services/sdk.h"

namespace vn::services {

constinit const errors::Sentinel ErrTagProtectionNeedsNames(
    "a tag protection rule needs at least one user or team that may create the tags");

Tag tagFrom(const sdk::Tag& t) {
  Tag out;
  out.Name = t.Name;
  out.ID = t.ID;
  if (t.Commit) out.Commit = t.Commit->SHA;
  // An annotated tag has an object of its own, so its ID differs from the commit it points to. ID
  // "a1" with commit "c9" is annotated; "c9" with "c9" is lightweight. If either is missing there
  // is nothing to compare, and the tag counts as lightweight.
  out.Annotated = !out.ID.empty() && !out.Commit.empty() && out.ID != out.Commit;
  // Git stores no message for a lightweight tag, so text the server sends along with one is
  // dropped.
  if (out.Annotated) out.Message = t.Message;
  out.ZipballURL = t.ZipballURL;
  out.TarballURL = t.TarballURL;
  return out;
}

Result<Page<Tag>> Tags::List(const Ctx& ctx, const std::string& repository, std::int64_t size,
                             std::int64_t page) const {
  auto parts = splitRepository(repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  auto got = callPage<sdk::Tag>(ctx, Client, size, page,
                                [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& opt) {
                                  return api.Repositories.ListRepoTags(c, owner, name, {opt});
                                });
  // The tags are asked for as a whole, so the error names the repository as the item.
  if (!got) return Fail(repositoryItemError(ctx, Client, repository, got.error(), "repository", repository));
  Page<Tag> out;
  out.More = got->More;
  out.Total = got->Total;
  out.Counted = got->Counted;
  out.Nulls = got->Nulls;
  out.Items.reserve(got->Items.size());
  for (const auto& t : got->Items) {
    out.Items.push_back(tagFrom(t));
  }
  return out;
}

Result<Tag> Tags::View(const Ctx& ctx, const std::string& repository, const std::string& name) const {
  auto r = repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
                      return api.Repositories.GetTag(c, owner, repo, name);
                    });
  if (!r) return Fail(repositoryItemError(ctx, Client, repository, r.error(), "tag", text::Quote(name)));
  return tagFrom(*r);
}

Result<Tag> Tags::WithTagObject(const Ctx& ctx, const std::string& repository, const Tag& tag) const {
  // A lightweight tag has no object to fetch, so no request is sent.
  if (!tag.Annotated) return tag;
  auto r = repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
                      return api.Repositories.GetAnnotatedTag(c, owner, repo, tag.ID);
                    });
  if (!r) {
    // Other failures are returned, so that a refused or broken request does not pass for a tag
    // without a tagger.
    if (IsNotFound(r.error())) return tag;
    return Fail(Classify(r.error(), "tag", text::Quote(tag.Name), repository));
  }
  Tag out = tag;
  if (r->Tagger) {
    // An empty name or email leaves the optional unset, which keeps "unknown" apart from an empty
    // text.
    if (!r->Tagger->Identity.Name.empty()) out.Tagger = r->Tagger->Identity.Name;
    if (!r->Tagger->Identity.Email.empty()) out.TaggerEmail = r->Tagger->Identity.Email;
    out.TaggedAt = parsedTimestamp(r->Tagger->Date);
  }
  // Without this part of the reply, Verified and its reason keep the values of the tag passed in.
  if (r->Verification) {
    out.Verified = r->Verification->Verified;
    out.VerificationReason = r->Verification->Reason;
  }
  return out;
}

Tags::Objects Tags::WithTagObjects(const Ctx& ctx, const std::string& repository, const std::vector<Tag>& tags) const {
  Objects out;
  // Both vectors get their full size first: each task then writes its own slot, with no lock and
  // no reallocation, and results keep the input order.
  out.Tags.resize(tags.size());
  std::vector<Error> errs(tags.size());
  Error stopped = concurrently(ctx.ctx(), static_cast<std::int64_t>(tags.size()), [&](std::int64_t i) -> Error {
    const auto k = static_cast<std::size_t>(i);
    auto r = WithTagObject(ctx, repository, tags[k]);
    if (r) {
      out.Tags[k] = std::move(*r);
    } else {
      errs[k] = r.error();
    }
    // The task reports success even when its tag failed; the error waits in errs, so one bad tag
    // does not end the work on the others.
    return {};
  });
  // Added last, so it follows the errors of the single tags.
  if (stopped) errs.push_back(stopped);
  out.Err = errors::Join(std::move(errs));
  return out;
}

Result<Tag> Tags::Create(const Ctx& ctx, const std::string& repository, const std::string& name,
                         const std::string& target, const std::string& message) const {
  sdk::CreateTagOption opt;
  opt.TagName = name;
  opt.Message = message;
  opt.Target = target;
  auto r = repoCall(ctx, Client, repository,
                    [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
                      return api.Repositories.CreateTag(c, owner, repo, opt);
                    });
  if (r) return tagFrom(*r);
  const Error& err = r.error();
  // A 404 may concern the target instead of the repository, and the message text is what tells
  // them apart here. If the server words it differently, the general error below is returned.
  if (const auto* a = apiError(err);
      a && a->Status == 404 && a->RawMessage.find("target not found") != std::string::npos) {
    // An empty target meant the default branch, so there is no name to quote.
    return Fail(notFound("target", target.empty() ? std::string() : text::Quote(target), repository, err));
  }
  return Fail(repositoryItemError(ctx, Client, repository, err, "tag", text::Quote(name)));
}

Error Tags::Delete(const Ctx& ctx, const std::string& repository, const std::string& name) const {
  Error err = repoDo(ctx, Client, repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& repo) {
                       return api.Repositories.DeleteTag(c, owner, repo, name);
                     });
  // Success leaves early, as repositoryItemError is meant for a real error.
  if (!err) return {};
  return repositoryItemError(ctx, Client, repository, err, "tag", text::Quote(name));
}

// Tag protection ------------------------------------------------------------------

TagProtection tagProtectionFrom(const sdk::TagProtection& p) {
  TagProtection out;
  out.ID = p.ID;
  out.NamePattern = p.NamePattern;
  out.Users = p.WhitelistUsernames;
  out.Teams = p.WhitelistTeams;
  out.CreatedAt = timestamp(p.Created);
  out.UpdatedAt = timestamp(p.Updated);
  return out;
}

// Compares a request with the rule the server stored. Asking for users "a" and "b" when the rule
// lists "a" leaves "b"; a list that was not requested leaves nothing.
TagProtectionChanges::Left TagProtectionChanges::Unlisted(const TagProtection& stored) const {
  Left out;
  if (Users) out.Users = missingNames(*Users, stored.Users);
  if (Teams) out.Teams = missingNames(*Teams, stored.Teams);
  return out;
}

Result<std::vector<TagProtection>> TagProtections::List(const Ctx& ctx, const std::string& repository) const {
  auto parts = splitRepository(repository);
  if (!parts) return Fail(parts.error());
  const auto& [owner, name] = *parts;
  // Every page the server gives: a rule missing here would be created twice.
  auto all = linkedPages<sdk::TagProtection>(ctx, Client,
                                             [&](const Ctx& c, sdk::Client& api, const sdk::ListOptions& opt) {
                                               return api.Repositories.ListTagProtection(c, owner, name, {opt});
                                             });
  if (!all) return Fail(repositoryItemError(ctx, Client, repository, all.error(), "repository", repository));
  std::vector<TagProtection> out;
  out.reserve(all->size());
  for (const auto& p : *all) {
    out.push_back(tagProtectionFrom(p));
  }
  return out;
}

Result<TagRuleIDs> TagProtections::RuleIDs(const Ctx& ctx, const std::string& repository) const {
  auto rules = List(ctx, repository);
  if (!rules) return Fail(rules.error());
  TagRuleIDs ids;
  // Walks backwards so that the first rule listed is written last and wins: if rules 5 and 9 share
  // a pattern, in that order, 9 is stored and then replaced by 5.
  for (auto it = rules->rbegin(); it != rules->rend(); ++it) ids[it->NamePattern] = it->ID;
  return ids;
}

// Edits the rule if the map knows the pattern and creates one otherwise. The server is not asked
// which applies, so `ids` has to come from RuleIDs for the same repository.
Result<TagProtections::Protected> TagProtections::Protect(const Ctx& ctx, const std::string& repository,
                                                          const std::string& pattern, TagRuleIDs& ids,
                                                          const TagProtectionChanges& changes) const {
  auto found = ids.find(pattern);
  // Zero stands for "no rule yet" in the rest of this method.
  const std::int64_t id = found == ids.end() ? 0 : found->second;
  // A placeholder: each branch assigns the reply before it is read, or returns.
  Result<sdk::TagProtection> r = Fail(Error());
  if (id != 0) {
    sdk::EditTagProtectionOption opt;
    // The optionals are passed on as they are; filling in an empty list for an absent one would
    // lose the difference between "leave alone" and "nobody".
    opt.WhitelistUsernames = changes.Users;
    opt.WhitelistTeams = changes.Teams;
    r = repoCall(ctx, Client, repository,
                 [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                   return api.Repositories.EditTagProtection(c, owner, name, id, opt);
                 });
  } else {
    // Users and teams count together, so one name in either list is enough. An absent list and an
    // empty one both add 0, and a total of 0 is refused before any request. Edits skip this check.
    const std::size_t named = (changes.Users ? changes.Users->size() : 0) + (changes.Teams ? changes.Teams->size() : 0);
    if (named == 0) return Fail(ErrTagProtectionNeedsNames);
    sdk::CreateTagProtectionOption opt;
    opt.NamePattern = pattern;
    opt.WhitelistUsernames = changes.Users.value_or(std::vector<std::string>{});
    opt.WhitelistTeams = changes.Teams.value_or(std::vector<std::string>{});
    r = repoCall(ctx, Client, repository,
                 [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                   return api.Repositories.CreateTagProtection(c, owner, name, opt);
                 });
  }
  if (!r) return Fail(Classify(r.error(), "tag protection", pattern, ""));
  // Recorded after success, so a second Protect of this pattern with the same map edits the new
  // rule and does not create a duplicate.
  if (id == 0) ids[pattern] = r->ID;
  // `id` still holds the value from before the map changed, so zero here means the rule was
  // created just now.
  return Protected{tagProtectionFrom(*r), id == 0};
}

Error TagProtections::Unprotect(const Ctx& ctx, const std::string& repository, const std::string& pattern,
                                TagRuleIDs& ids) const {
  auto found = ids.find(pattern);
  // The pattern must equal the stored text exactly; it is not matched as a wildcard. An unknown
  // one fails without a request.
  if (found == ids.end()) return notFound("tag protection", text::Quote(pattern), repository);
  const std::int64_t id = found->second;
  Error err = repoDo(ctx, Client, repository,
                     [&](const Ctx& c, sdk::Client& api, const std::string& owner, const std::string& name) {
                       return api.Repositories.DeleteTagProtection(c, owner, name, id);
                     });
  // The entry stays in the map when the deletion fails, so a later attempt still finds the ID.
  if (err) return Classify(err, "tag protection", pattern, "");
  // Once the rule is gone its ID must go too, or a later Protect of this pattern would try to edit
  // a deleted rule.
  ids.erase(pattern);
  return {};
}

Result<bool> TagProtections::OwnerIsOrganization(const Ctx& ctx, const std::string& owner) const {
  auto r = organization(ctx, Client, owner);
  if (!r) return Fail(r.error());
  // A lookup that works but finds no organization is an answer, false, and not an error.
  return r->Found;
}

}  // namespace vn::services
