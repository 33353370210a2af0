// Completion that asks the forge, through one gate: a 2-second deadline, a
// quiet resolution, no retry, and on failure no candidates and one line in
// the completion debug log.
#include <fmt/format.h>

#include <chrono>

#include "internal/app/frame/app.h"
#include "internal/app/frame/local_clone.h"
#include "internal/app/frame/completion.h"
#include "internal/platform/text/text.h"
#include "internal/services/organizations.h"
#include "internal/services/repositories.h"
#include "internal/services/teams.h"
#include "internal/settings/addresses.h"
#include "internal/terminal/safe_writer.h"
#include "internal/settings/snapshot.h"

namespace vn::app {

namespace {

// Counted per completionContext call, so a completion that makes two in a row, as completeRepos
// does, can wait for both.
constexpr auto completionDeadline = std::chrono::seconds(2);

cli::Completions none() { return cli::Completions{{}, cli::CompNoFileComp}; }

// A failure goes to the log and not among the candidates, where the shell would offer its text as
// a value.
void debugFailure(const Error& err) { cli::CompDebug("vn: " + terminal::SafeLine(err.Message())); }

}  // namespace

std::pair<Context, std::function<void()>> completionContext(cli::Command& cmd) {
  // The context derives from the command's, so it also ends when that one does. The caller has to
  // call the returned function when its requests are done.
  auto [ctx, cancel] = WithTimeout(cmd.Context(), completionDeadline);
  return {ctx, cancel};
}

Partial<target> completionTarget(application& app, const Context& ctx, const std::string& repository,
                                 bool needsRepository) {
  targetRequest req;
  req.needsRepo = needsRepository;
  req.withClient = true;
  req.repo = repository;
  if (!repository.empty()) req.repoSource = "argument";
  req.quiet = true;
  auto [t, err] = app.resolveRequest(ctx, req);
  // The target comes back along with the error and may be incomplete, so callers check the error
  // before they use it.
  if (err) return {t, err};
  // The fetch functions dereference t.client without a check, so a missing client has to become an
  // error here.
  if (!t.client) return {t, errors::New("no API client for the completion")};
  // A failed request is never repeated while the shell waits.
  t.client->Retries = 0;
  return {t, Error()};
}

cli::CompletionFunc apiCompletionIn(application& app, std::string repository, bool needsRepository,
                                    completionFetch fetch) {
  // The closure keeps a plain pointer, so the application must outlive every completion function
  // made from it.
  application* a = &app;
  return [a, repository = std::move(repository), needsRepository, fetch = std::move(fetch)](
             cli::Command& cmd, const cli::Args&, std::string_view typed) {
    auto [ctx, cancel] = completionContext(cmd);
    auto [t, err] = completionTarget(*a, ctx, repository, needsRepository);
    // Starts out as a failure and is overwritten only if the target was resolved. Both outcomes
    // then pass the same cancel and the same failure branch, and `fetch` never sees a failed
    // target.
    Result<std::vector<std::string>> got = Fail(err);
    if (!err) got = fetch(ctx, typed, t);
    cancel();
    if (!got) {
      debugFailure(got.error());
      return none();
    }
    // The prefix is applied here, so a fetch function may ignore `typed` and return more than
    // matches.
    return cli::Completions{matching(*got, typed), cli::CompNoFileComp};
  };
}

cli::CompletionFunc apiCompletion(application& app, bool needsRepository, completionFetch fetch) {
  return apiCompletionIn(app, "", needsRepository, std::move(fetch));
}

std::string remoteDescription(std::string_view url) {
  std::string out = settings::WithoutCredentials(url);
  if (out.find("://") != std::string::npos) return out;
  // The scp form USER[:PASSWORD]@HOST:PATH: the password goes too.
  auto at = out.find('@');
  auto colon = out.find(':');
  // Only a colon before the @ starts a password. In "me:pw@host:o/r" they are at 2 and 5, so three
  // characters go and "me@host:o/r" is left; "git@host:o/r" has its first colon later and stays
  // whole.
  if (at != std::string::npos && colon != std::string::npos && colon < at) out.erase(colon, at - colon);
  return out;
}

cli::CompletionFunc completeHosts(application& app) {
  application* a = &app;
  return [a](cli::Command&, const cli::Args&, std::string_view typed) {
    auto [snap, err] = a->loadSettings();
    // Only the settings are read here, without a request, so there is no deadline; an error just
    // means no candidates.
    if (err) return none();
    std::vector<std::pair<std::string, std::string>> picked;
    for (const auto& [url, host] : snap.Hosts.Hosts) {
      std::vector<std::string> names;
      for (const auto& [name, account] : host.Users) names.push_back(name);
      // Accounts "ann" and "bob" give the description "ann, bob". A host without accounts is
      // offered as a bare address.
      picked.emplace_back(url, text::Join(names, ", "));
    }
    return cli::Completions{matching(describeCandidates(picked), typed), cli::CompNoFileComp};
  };
}

cli::CompletionFunc completeRemotes(application& app) {
  application* a = &app;
  return [a](cli::Command& cmd, const cli::Args&, std::string_view typed) {
    auto [ctx, cancel] = completionContext(cmd);
    auto remotes = gitRemotes(cloneOf(*a), ctx);
    cancel();
    std::vector<std::pair<std::string, std::string>> picked;
    // The description is shown on the terminal, so the URL must go through remoteDescription
    // first.
    for (const auto& r : remotes) picked.emplace_back(r.name, remoteDescription(r.url));
    return cli::Completions{matching(describeCandidates(picked), typed), cli::CompNoFileComp};
  };
}

cli::CompletionFunc completeRepos(application& app) {
  application* a = &app;
  cli::CompletionFunc local = [a](cli::Command& cmd, const cli::Args&, std::string_view typed) {
    auto [snap, err] = a->loadSettings();
    if (err) return none();
    auto [ctx, cancel] = completionContext(cmd);
    auto remotes = gitRemotes(cloneOf(*a), ctx);
    cancel();
    std::vector<std::pair<std::string, std::string>> picked;
    for (const auto& r : remotes) {
      auto loc = settings::RemoteRepository(r.url, snap.Hosts.Hosts);
      if (!loc) continue;
      auto host = snap.Hosts.Hosts.find(loc->Host);
      // A remote is offered only if its host is configured and has at least one account.
      if (host == snap.Hosts.Hosts.end() || host->second.Users.empty()) continue;
      picked.emplace_back(loc->Slug, "remote " + r.name);
    }
    return cli::Completions{matching(describeCandidates(picked), typed), cli::CompNoFileComp};
  };
  cli::CompletionFunc server = apiCompletion(
      app, false, [](const Context& ctx, std::string_view typed, const target& t) -> Result<std::vector<std::string>> {
        services::RepositoryListOptions o;
        // With "acme/we" typed, the request is limited to the owner "acme". Without a slash no
        // owner is set, and the prefix is matched against the one page of names that comes back.
        if (auto slash = typed.find('/'); slash != std::string_view::npos)
          o.Owner = std::string(typed.substr(0, slash));
        o.Limit = static_cast<std::int64_t>(completionLimit);
        o.Page = 1;
        auto names = services::Repositories{*t.client}.Names(ctx, o);
        if (!names) return Fail(names.error());
        return describeCandidates(*names);
      });
  // The clone's remotes come first: they keep their "remote NAME" description when the server
  // lists the same repository, and they survive the cut to 50. If the server fails, its part is
  // empty and the local candidates remain.
  return mergeCompletions({std::move(local), std::move(server)});
}

namespace {

Result<std::vector<std::string>> ownOrganizations(const Context& ctx, std::string_view, const target& t) {
  // `typed` is not sent, so the prefix selects among the first page of at most 50 organisations.
  auto page = services::Organizations{*t.client}.List(ctx, true, "", static_cast<std::int64_t>(completionLimit), 1);
  if (!page) return Fail(page.error());
  return describe(page->Items, [](const services::Organization& o) { return std::pair{o.Name, o.FullName}; });
}

}  // namespace

cli::CompletionFunc completeOrgs(application& app) { return apiCompletion(app, false, ownOrganizations); }

cli::CompletionFunc completeTeams(application& app) {
  cli::CompletionFunc orgs = completeOrgs(app);
  cli::CompletionFunc teams = apiCompletion(
      app, false, [](const Context& ctx, std::string_view typed, const target& t) -> Result<std::vector<std::string>> {
        // Reached only when `typed` has a slash, see the dispatch below; "acme/de" gives "acme".
        const std::string org(typed.substr(0, typed.find('/')));
        auto page = services::Teams{*t.client}.List(ctx, org, static_cast<std::int64_t>(completionLimit), 1);
        if (!page) return Fail(page.error());
        return describe(page->Items, [&](const services::Team& team) {
          // The value repeats the organisation because the gate compares it with all of "acme/de".
          // Trimming removes the leading blank of a team without a description, which then reads
          // "(ID 7)".
          return std::pair{org + "/" + team.Name,
                           std::string(text::TrimSpace(fmt::format("{} (ID {})", team.Description, team.ID)))};
        });
      });
  return [orgs = std::move(orgs), teams = std::move(teams)](cli::Command& cmd, const cli::Args& args,
                                                            std::string_view typed) {
    // The slash decides which request is made, so each key press costs one listing, not two.
    if (typed.find('/') != std::string_view::npos) return teams(cmd, args, typed);
    auto res = orgs(cmd, args, typed);
    for (auto& c : res.candidates) {
      auto tab = c.find('\t');
      // The slash has to end the value, not the description: "dev\tDevelopers" becomes
      // "dev/\tDevelopers".
      c.insert(tab == std::string::npos ? c.size() : tab, "/");
    }
    // Without a blank after "dev/" the user can go on, and the next completion lists that
    // organisation's teams.
    res.directive |= cli::CompNoSpace;
    return res;
  };
}

cli::CompletionFunc completeUsers(application& app) {
  return apiCompletion(
      app, true, [](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
        // Candidates are the accounts assignable in the target repository, which is why this
        // completion needs one.
        auto users = services::Repositories{*t.client}.Assignees(ctx, t.Repo);
        if (!users) return Fail(users.error());
        return describe(*users, [](const services::Assignee& u) { return std::pair{u.Username, u.FullName}; });
      });
}

cli::CompletionFunc completeTags(application& app) {
  return apiCompletion(
      app, true, [](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
        auto tags = services::Repositories{*t.client}.Tags(ctx, t.Repo, static_cast<std::int64_t>(completionLimit), 1);
        if (!tags) return Fail(tags.error());
        // The empty description makes describeCandidates return the bare tag name, without a tab.
        return describe(*tags, [](const std::string& name) { return std::pair{name, std::string()}; });
      });
}

}  // namespace vn::app
