// Repository labels and milestones.
#include "sdk/labels.h"

#include <fmt/format.h>
#include <utf8proc.h>

#include "internal/platform/text/text.h"
#include "sdk/client.h"
#include "sdk/repositories.h"

namespace vn::sdk {
namespace {

// Equal under simple Unicode case folding.
bool equalFold(std::string_view a, std::string_view b) {
  // Upper-casing first brings together letters that have different small forms but one capital:
  // final sigma ς and σ both become Σ, then σ. Lower-casing alone would leave them apart.
  auto fold = [](char32_t r) {
    auto c = static_cast<utf8proc_int32_t>(r);
    return utf8proc_tolower(utf8proc_toupper(c));
  };
  while (!a.empty() && !b.empty()) {
    // The two runes may differ in length, as the three-byte Kelvin sign does from k, so each
    // string moves on by its own size.
    auto ra = text::DecodeRune(a), rb = text::DecodeRune(b);
    a.remove_prefix(static_cast<std::size_t>(ra.size));
    b.remove_prefix(static_cast<std::size_t>(rb.size));
    if (ra.r != rb.r && fold(ra.r) != fold(rb.r)) return false;
  }
  // Text left over on one side is a difference: "v1" is not equal to "v1.0", though the loop found
  // no mismatch.
  return a.empty() && b.empty();
}

}  // namespace

// One leading "#" is optional; what remains must be exactly six ASCII hex digits of either case.
// Both "#00aabb" and "00AABB" pass, while "red" and the empty string fail.
bool validLabelColor(std::string_view c) {
  // Only one mark is taken off, so "##aabbc" leaves six characters and still fails in the loop at
  // its second "#".
  if (!c.empty() && c.front() == '#') c.remove_prefix(1);
  if (c.size() != 6) return false;
  for (char ch : c)
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) return false;
  return true;
}

Error CreateLabelOption::Validate() const {
  // The colour is judged first, so an option with both a bad colour and a blank name reports the
  // colour. The name is trimmed only for the check; the caller's spelling is what gets sent.
  if (!validLabelColor(Color)) return errors::New("invalid color format");
  if (text::TrimSpace(Name).empty()) return errors::New("empty name not allowed");
  return {};
}

Error EditLabelOption::Validate() const {
  // An unset member is left unchecked, but one that is set must be valid: an empty string given as
  // colour or name is refused.
  if (Color && !validLabelColor(*Color)) return errors::New("invalid color format");
  if (Name && text::TrimSpace(*Name).empty()) return errors::New("empty name not allowed");
  return {};
}

Error CreateMilestoneOption::Validate() const {
  if (text::TrimSpace(Title).empty()) return errors::New("title is empty");
  return {};
}

Error EditMilestoneOption::Validate() const {
  // Title is no optional here, so the empty string has to pass for edits that touch only other
  // members; a title of blanks alone is refused.
  if (!Title.empty() && text::TrimSpace(Title).empty()) return errors::New("title is empty");
  return {};
}

std::string ListMilestoneOption::QueryEncode() const {
  auto q = List.getURLQuery();
  if (!State.empty()) q["state"] = {State};
  if (!Name.empty()) q["name"] = {Name};
  return encodeQuery(q);
}

Answer<std::vector<Label>> RepositoriesService::ListRepoLabels(const Context& ctx, std::string owner, std::string repo,
                                                               ListLabelsOptions opt) {
  // The segments are escaped in place through the pointers, so the path must be built after this
  // call. A failure, such as an empty owner, ends the call with nothing sent.
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Label>>(err);
  // The defaults must be set before both uses of opt.List below: page 0 goes out as page=1, and
  // the page size also gives the capacity for the records.
  opt.List.setDefaults();
  return parsed<std::vector<Label>>(
      *client, ctx, "GET", fmt::format("/repos/{}/{}/labels?{}", owner, repo, encodeQuery(opt.List.getURLQuery())),
      nullptr, nullptr, listCapacity(opt.List.PageSize));
}

Answer<Label> RepositoriesService::GetRepoLabel(const Context& ctx, std::string owner, std::string repo,
                                                std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Label>(err);
  return parsed<Label>(*client, ctx, "GET", fmt::format("/repos/{}/{}/labels/{}", owner, repo, id));
}

Answer<Label> RepositoriesService::CreateLabel(const Context& ctx, std::string owner, std::string repo,
                                               CreateLabelOption opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Label>(err);
  if (auto err = opt.Validate()) return noSend<Label>(err);
  // A validated colour has six characters without "#" or seven with it, so the size alone tells
  // that the mark is missing. Tested first, it also spares colours with a mark the version check.
  if (opt.Color.size() == 6 && gate(*client, ctx, "1.12.0")) {
    // Older servers want the "#"; a version that could not be read at all
    // is an error of its own.
    if (auto err = client->loadServerVersion(ctx)) return noSend<Label>(err);
    // opt is this call's own copy, so the caller's option keeps its colour. The change has to come
    // before jsonBody reads it.
    opt.Color = "#" + opt.Color;
  }
  auto body = jsonBody(opt);
  if (!body) return noSend<Label>(body.error());
  return parsed<Label>(*client, ctx, "POST", fmt::format("/repos/{}/{}/labels", owner, repo), &jsonHeader(), *body);
}

Answer<Label> RepositoriesService::EditLabel(const Context& ctx, std::string owner, std::string repo, std::int64_t id,
                                             const EditLabelOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Label>(err);
  if (auto err = opt.Validate()) return noSend<Label>(err);
  // Unset members are written as null, not left out: an edit of the description alone still
  // carries "name":null.
  auto body = jsonBody(opt);
  if (!body) return noSend<Label>(body.error());
  return parsed<Label>(*client, ctx, "PATCH", fmt::format("/repos/{}/{}/labels/{}", owner, repo, id), &jsonHeader(),
                       *body);
}

Answer<> RepositoriesService::DeleteLabel(const Context& ctx, std::string owner, std::string repo, std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(ctx, "DELETE", fmt::format("/repos/{}/{}/labels/{}", owner, repo, id),
                                               nullptr, nullptr);
}

Answer<std::vector<Milestone>> RepositoriesService::ListMilestones(const Context& ctx, std::string owner,
                                                                   std::string repo, ListMilestoneOption opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<std::vector<Milestone>>(err);
  // QueryEncode writes the paging as it finds it, so the defaults must be in place before the path
  // is formatted.
  opt.List.setDefaults();
  return parsed<std::vector<Milestone>>(*client, ctx, "GET",
                                        fmt::format("/repos/{}/{}/milestones?{}", owner, repo, opt.QueryEncode()),
                                        nullptr, nullptr, listCapacity(opt.List.PageSize));
}

Answer<Milestone> RepositoriesService::GetMilestone(const Context& ctx, std::string owner, std::string repo,
                                                    std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Milestone>(err);
  return parsed<Milestone>(*client, ctx, "GET", fmt::format("/repos/{}/{}/milestones/{}", owner, repo, id));
}

Answer<Milestone> RepositoriesService::resolveMilestoneByName(const Context& ctx, const std::string& owner,
                                                              const std::string& repo, const std::string& name) {
  auto want = text::TrimSpace(name);
  // Pages are read from 1 on until a title matches, a request fails or a page comes back without
  // records, which is the only sign here that the list has ended.
  for (int page = 1;; ++page) {
    // ListMilestones escapes its own copies of owner and repo, so both must arrive here unescaped.
    // State "all" is asked for so that closed milestones are found too.
    auto a = ListMilestones(ctx, owner, repo, ListMilestoneOption{{page, 0}, StateType("all"), {}});
    if (a.Err) return {{}, a.Resp, a.Err};
    if (a.Value.empty()) break;
    // The first match in the server's order wins: with "v1" as ID 1 and "V1" as ID 2, either
    // spelling gives ID 1.
    for (auto& m : a.Value)
      if (equalFold(text::TrimSpace(m.Title), want)) return {std::move(m), a.Resp, {}};
  }
  return noSend<Milestone>(errors::Format("milestone '{}' do not exist", name));
}

Answer<Milestone> RepositoriesService::GetMilestoneByName(const Context& ctx, std::string owner, std::string repo,
                                                          std::string name) {
  // The version decides the way before anything is escaped: the search needs the raw owner, repo
  // and name, while the direct path needs them escaped. A version that cannot be read ends the
  // call.
  auto old = older(*client, ctx, "1.13.0");
  if (!old) return noSend<Milestone>(old.error());
  if (*old) return resolveMilestoneByName(ctx, owner, repo, name);
  // The name is escaped as one segment, so "v 1/2" becomes v%201%2F2 and its slash adds no path
  // level.
  if (auto err = escapeValidatePathSegments({&owner, &repo, &name})) return noSend<Milestone>(err);
  return parsed<Milestone>(*client, ctx, "GET", fmt::format("/repos/{}/{}/milestones/{}", owner, repo, name));
}

Answer<Milestone> RepositoriesService::CreateMilestone(const Context& ctx, std::string owner, std::string repo,
                                                       const CreateMilestoneOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Milestone>(err);
  if (auto err = opt.Validate()) return noSend<Milestone>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Milestone>(body.error());
  auto a = parsed<Milestone>(*client, ctx, "POST", fmt::format("/repos/{}/{}/milestones", owner, repo), &jsonHeader(),
                             *body);
  // Some servers ignore the state on creation.
  if (!a.Err && opt.State == "closed" && a.Value.State != "closed") {
    // The follow-up sets only the state, and its answer replaces that of the creation. If it is
    // refused, the caller gets that error although the milestone already exists.
    EditMilestoneOption close;
    close.State = StateType("closed");
    return EditMilestone(ctx, owner, repo, a.Value.ID, close);
  }
  return a;
}

Answer<Milestone> RepositoriesService::EditMilestone(const Context& ctx, std::string owner, std::string repo,
                                                     std::int64_t id, const EditMilestoneOption& opt) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<Milestone>(err);
  if (auto err = opt.Validate()) return noSend<Milestone>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Milestone>(body.error());
  return parsed<Milestone>(*client, ctx, "PATCH", fmt::format("/repos/{}/{}/milestones/{}", owner, repo, id),
                           &jsonHeader(), *body);
}

Answer<Milestone> RepositoriesService::EditMilestoneByName(const Context& ctx, std::string owner, std::string repo,
                                                           std::string name, const EditMilestoneOption& opt) {
  auto old = older(*client, ctx, "1.13.0");
  if (!old) return noSend<Milestone>(old.error());
  if (*old) {
    auto m = resolveMilestoneByName(ctx, owner, repo, name);
    if (m.Err) return m;
    // opt is first validated inside EditMilestone, so on older servers a blank title is reported
    // only after the lookup has run.
    return EditMilestone(ctx, owner, repo, m.Value.ID, opt);
  }
  if (auto err = escapeValidatePathSegments({&owner, &repo, &name})) return noSend<Milestone>(err);
  if (auto err = opt.Validate()) return noSend<Milestone>(err);
  auto body = jsonBody(opt);
  if (!body) return noSend<Milestone>(body.error());
  return parsed<Milestone>(*client, ctx, "PATCH", fmt::format("/repos/{}/{}/milestones/{}", owner, repo, name),
                           &jsonHeader(), *body);
}

Answer<> RepositoriesService::DeleteMilestone(const Context& ctx, std::string owner, std::string repo,
                                              std::int64_t id) {
  if (auto err = escapeValidatePathSegments({&owner, &repo})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/repos/{}/{}/milestones/{}", owner, repo, id), nullptr, nullptr);
}

Answer<> RepositoriesService::DeleteMilestoneByName(const Context& ctx, std::string owner, std::string repo,
                                                    std::string name) {
  auto old = older(*client, ctx, "1.13.0");
  if (!old) return noSend<None>(old.error());
  if (*old) {
    auto m = resolveMilestoneByName(ctx, owner, repo, name);
    // The lookup's answer is of another type, so only its response and error are carried over.
    if (m.Err) return {{}, m.Resp, m.Err};
    return DeleteMilestone(ctx, owner, repo, m.Value.ID);
  }
  if (auto err = escapeValidatePathSegments({&owner, &repo, &name})) return noSend<None>(err);
  return client->doRequestWithStatusHandleAuth(
      ctx, "DELETE", fmt::format("/repos/{}/{}/milestones/{}", owner, repo, name), nullptr, nullptr);
}

}  // namespace vn::sdk
