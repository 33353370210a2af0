// Completion of the names of one repository's things: branches, issues,
// Actions runs and workflows.
#include <fmt/format.h>

#include <chrono>

#include "internal/app/frame/app.h"
#include "internal/app/frame/completion.h"
#include "internal/git/runner.h"
#include "internal/platform/text/text.h"
#include "internal/services/actions.h"
#include "internal/services/branches.h"
#include "internal/services/issues.h"
#include "internal/services/labels.h"
#include "internal/services/milestones.h"
#include "internal/services/pulls.h"
#include "internal/settings/settings.h"
#include "internal/settings/snapshot.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

// Returns the value to insert and its description. When the ID replaces the title, the title moves
// into the description, so the person still sees what they pick: ID 3 with title "2024" gives "3"
// and "2024 the year".
std::pair<std::string, std::string> titleCandidate(std::int64_t id, const std::string& title,
                                                   const std::string& description) {
  // A title that reads as a number would be taken for an ID: offer the ID.
  if (text::ParseInt(text::TrimSpace(title), 10, 64)) {
    // Trimming after the two are joined also removes the space left by an empty description.
    return {std::to_string(id), std::string(text::TrimSpace(title + " " + description))};
  }
  // Any other title is offered as it stands, as is one too large for 64 bits.
  return {title, description};
}

// The returned function keeps a pointer to the application, which must outlive it. Options such as
// the working directory are read when completion runs, so values set after this call still count.
cli::CompletionFunc completeLocalBranches(application& app) {
  application* a = &app;
  return [a](cli::Command& cmd, const cli::Args&, std::string_view typed) {
    auto [ctx, cancel] = completionContext(cmd);
    // Stripping two parts turns refs/heads/topic into topic and leaves a slash inside a branch
    // name alone. When git fails, for example outside a clone, the list stays empty and no error
    // is raised.
    auto out = git::Probe(a->deps.Git)
                   ->Output(ctx, a->opts.cwd, false, {"for-each-ref", "--format=%(refname:lstrip=2)", "refs/heads"});
    cancel();
    std::vector<std::pair<std::string, std::string>> picked;
    if (out) {
      // Splitting at white space is enough, because git allows no spaces in branch names.
      for (auto& name : text::Fields(*out)) picked.emplace_back(std::string(name), "local branch");
    }
    return cli::Completions{matching(describeCandidates(picked), typed), cli::CompNoFileComp};
  };
}

// Reads the first page only, so a branch beyond completionLimit is not offered from the forge. The
// typed text is ignored here, and narrowing to the prefix happens after the fetch.
Result<std::vector<std::string>> listBranches(const Context& ctx, std::string_view, const target& t) {
  auto page = services::Branches{*t.client}.ListPage(ctx, t.Repo, static_cast<std::int64_t>(completionLimit), 1);
  if (!page) return Fail(page.error());
  return describe(page->Items, [](const services::Branch& b) {
    return std::pair{b.Name, std::string(b.Protected ? "protected" : "")};
  });
}

// The order matters: the merge keeps the first entry of a name, so a branch that exists in both
// places is shown as local.
cli::CompletionFunc completeBranches(application& app) {
  return mergeCompletions({completeLocalBranches(app), apiCompletion(app, true, listBranches)});
}

// Lets a first argument such as o/other choose whose branches are listed. Without an argument, or
// with --repo given, the fallback answers. The check is made at each call, since the options are
// not yet parsed when this function is built.
cli::CompletionFunc completeArgumentBranches(application& app, cli::CompletionFunc fallback) {
  application* a = &app;
  return [a, fallback = std::move(fallback)](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    if (!args.empty() && a->opts.repo.empty())
      return apiCompletionIn(*a, args.front(), true, listBranches)(cmd, args, typed);
    return fallback(cmd, args, typed);
  };
}

// The state is copied into the returned function, which runs long after this call has ended.
completionFetch listIssues(std::string state) {
  return [state](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
    services::ListOptions o;
    o.State = state;
    // Sent as the type parameter of the request, so that the page is not shared with pull
    // requests.
    o.Kind = "issues";
    o.Limit = static_cast<std::int64_t>(completionLimit);
    o.Page = 1;
    auto page = services::Issues{*t.client, t.Repo}.ListPage(ctx, o);
    if (!page) return Fail(page.error());
    // Commands take the number within the repository, so that is the candidate and not the ID.
    return describe(page->Items, [](const services::Issue& i) { return std::pair{std::to_string(i.Number), i.Title}; });
  };
}

cli::CompletionFunc completeIssues(application& app, std::string state) {
  return apiCompletion(app, true, listIssues(std::move(state)));
}

cli::CompletionFunc completePulls(application& app, std::string state) {
  return apiCompletion(
      app, true, [state](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
        services::PullListOptions o;
        o.State = state;
        o.Limit = static_cast<std::int64_t>(completionLimit);
        o.Page = 1;
        auto page = services::Pulls{*t.client, t.Repo}.List(ctx, o);
        if (!page) return Fail(page.error());
        // The result is a pair whose first part holds the pull requests. They are offered by
        // number, as issues are.
        return describe(page->first, [](const services::Pull& p) {
          return std::pair{std::to_string(p.Number), p.Title};
        });
      });
}

cli::CompletionFunc completeLabels(application& app) {
  return apiCompletion(
      app, true, [](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
        // The first page of the repository's labels, then of its organisation's
        // (a user owner simply has none).
        auto own = services::Labels{*t.client, t.Repo, ""}.List(ctx, 1, 50);
        // The two lists are treated differently: failing to read the repository's labels fails the
        // completion, while a failure for the organisation only leaves its labels out.
        if (!own) return Fail(own.error());
        if (auto org = services::Labels{*t.client, "", t.owner()}.List(ctx, 1, 50))
          own->insert(own->end(), org->begin(), org->end());
        return describe(*own, [](const services::Label& l) { return std::pair{l.Name, l.Description}; });
      });
}

// With everyArgument false only the first argument is completed. Any argument already given ends
// the call before a request is made.
cli::CompletionFunc completeMilestonesIn(application& app, std::string state, bool everyArgument) {
  auto fetch = apiCompletion(
      app, true, [state](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
        auto page = services::Milestones{*t.client, t.Repo}.List(ctx, state, 50, 1);
        if (!page) return Fail(page.error());
        // Milestones are offered by title, except those whose title reads as a number, which are
        // offered by ID.
        return describe(*page,
                        [](const services::Milestone& m) { return titleCandidate(m.ID, m.Title, m.Description); });
      });
  return [fetch, everyArgument](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    if (!everyArgument && !args.empty()) return cli::Completions{};
    return fetch(cmd, args, typed);
  };
}

cli::CompletionFunc completeMilestones(application& app) { return completeMilestonesIn(app, "open", true); }

cli::CompletionFunc completeRuns(application& app) {
  return apiCompletion(app, true,
                       [](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
                         services::RunListOptions o;
                         o.Limit = static_cast<std::int64_t>(completionLimit);
                         o.Page = 1;
                         auto page = services::Actions{*t.client, t.Repo}.runs(ctx, o);
                         if (!page) return Fail(page.error());
                         return describe(page->Items, [](const services::Run& r) {
                           std::vector<std::string> parts;
                           // Empty parts are skipped so that no separator stands alone: a run
                           // without a conclusion gives its status and title with one dot between
                           // them.
                           for (const auto* p : {&r.Status, &r.Conclusion, &r.Title}) {
                             if (!p->empty()) parts.push_back(*p);
                           }
                           return std::pair{std::to_string(r.ID), text::Join(parts, " \u00b7 ")};
                         });
                       });
}

cli::CompletionFunc completeWorkflows(application& app) {
  return apiCompletion(app, true,
                       [](const Context& ctx, std::string_view, const target& t) -> Result<std::vector<std::string>> {
                         auto all = services::Actions{*t.client, t.Repo}.Workflows(ctx);
                         if (!all) return Fail(all.error());
                         return describe(*all, [](const services::Workflow& w) { return std::pair{w.ID, w.Name}; });
                       });
}

cli::CompletionFunc completeAccounts(application& app) {
  application* a = &app;
  return [a](cli::Command&, const cli::Args&, std::string_view typed) -> cli::Completions {
    cli::Completions out;
    // Set before the first return, so that a failure to load the settings also keeps the shell
    // from offering file names.
    out.directive = cli::CompNoFileComp;
    auto [snap, err] = a->loadSettings();
    if (err) return out;
    // Finding the instance may take two seconds at most, so that pressing Tab does not block the
    // shell for longer.
    auto [limited, cancel] = vn::WithTimeout(Context::Background(), std::chrono::seconds(2));
    auto [t, terr] = a->instanceTarget(limited);
    cancel();
    std::vector<std::pair<std::string, std::string>> picked;
    auto add = [&picked](const std::string& url, const settings::Host& host) {
      for (const auto& [name, account] : host.Users) {
        picked.emplace_back(name, name == host.User ? url + " (active)" : url);
      }
    };
    // When the instance is known, only its accounts are offered, and none if the settings do not
    // hold that host. When it cannot be told, the accounts of every host are listed, each with its
    // URL.
    if (!terr && !t.Host.empty()) {
      if (auto it = snap.Hosts.Hosts.find(t.Host); it != snap.Hosts.Hosts.end()) add(it->first, it->second);
    } else {
      for (const auto& [url, host] : snap.Hosts.Hosts) add(url, host);
    }
    out.candidates = matching(describeCandidates(picked), typed);
    return out;
  };
}

cli::CompletionFunc completeAliases(application& app) {
  application* a = &app;
  return [a](cli::Command&, const cli::Args&, std::string_view typed) {
    cli::Completions c;
    c.directive = cli::CompNoFileComp;
    if (!a->deps.Settings) return c;
    auto [snap, err] = a->deps.Settings->Load();
    if (err) return c;
    // The prefix is tested on the name alone. The expansion is the person's own text and is made
    // safe for one line, as each candidate takes exactly one line of the answer.
    for (const auto& [name, expansion] : snap.Preferences.Aliases)
      if (text::HasPrefix(name, typed)) c.candidates.push_back(name + "\t" + terminal::SafeLine(expansion));
    return c;
  };
}

}  // namespace vn::app
