/*
 * Decides how command output looks and puts its texts together. Each question about colour, links,
 * paging or Markdown is answered from the preferences in force and the state of the streams, read
 * at the time of the call, so a changed setting takes effect without any cache to clear. Results
 * go to stdout as human text or through a JSONOutput, while status lines, paging hints and
 * empty-list messages go to stderr and leave piped data unmixed. The remaining functions build
 * short phrases for those outputs.
 */
#include "internal/app/frame/human_output.h"

#include <fmt/format.h>

#include "internal/app/frame/app.h"
#include "internal/app/frame/command.h"
#include "internal/app/frame/preferences.h"
#include "internal/platform/text/text.h"
#include "internal/settings/snapshot.h"
#include "internal/terminal/color.h"
#include "internal/terminal/pager.h"
#include "internal/terminal/safe_writer.h"
#include "internal/terminal/streams.h"
#include "internal/terminal/template/template.h"
#include "internal/terminal/time_text.h"

namespace vn::app {
namespace {

// Plain output wins over the preference, even over "always". Any value other than "always" and
// "never" is treated as automatic: links need a terminal whose TERM is not "dumb", and an unset
// TERM does not block them.
bool linksEnabled(const application& app, std::string_view preference) {
  const auto& s = app.deps.Streams;
  if (s.OutPlain) return false;
  if (preference == "always") return true;
  if (preference == "never") return false;
  return s.OutTTY && app.getenv("TERM") != "dumb";
}

data::Time clockNow(const application& app) {
  auto now = app.deps.Now ? app.deps.Now() : std::chrono::system_clock::now();
  return data::Time::From(std::chrono::time_point_cast<std::chrono::nanoseconds>(now));
}

}  // namespace

// The answer can be true for piped output when the preference is "always", so callers that must
// keep colour out of a pipe also test OutTTY, as display and jsonWriter do.
bool application::colorEnabled() {
  const auto& s = deps.Streams;
  if (s.OutPlain) return false;
  auto p = preferencesInForce();
  return terminal::ColorEnabled(p.prefs.Color, s.OutTTY && !s.OutPlain, deps.Getenv);
}

bool application::errColorEnabled() {
  const auto& s = deps.Streams;
  if (s.ErrPlain) return false;
  auto p = preferencesInForce();
  return terminal::ColorEnabled(p.prefs.Color, s.ErrTTY && !s.ErrPlain, deps.Getenv);
}

terminal::Display application::display() {
  auto p = preferencesInForce();
  const auto& s = deps.Streams;
  terminal::Display d;
  d.TTY = s.OutTTY;
  d.Color = s.OutTTY && !s.OutPlain && terminal::ColorEnabled(p.prefs.Color, true, deps.Getenv);
  d.Links = linksEnabled(*this, p.prefs.Hyperlinks);
  d.Markdown = s.OutTTY && p.prefs.Markdown != "raw";
  d.Width = s.Width;
  d.Now = clockNow(*this);
  // Without a running command the display keeps its default context.
  if (auto* cmd = runningCommand()) d.Ctx = cmd->Context();
  return d;
}

namespace {

// A failure of the pager names where the pager was set.
Error pagerFailure(Error err, const preferencesWithSources& p) {
  if (!err) return err;
  // Only a PagerError is reworded; other write errors pass unchanged. The inner error is wrapped
  // instead of the PagerError itself, so callers further up no longer find that type in the
  // result.
  auto failed = errors::AsShared<terminal::PagerError>(err);
  if (!failed) return err;
  std::string source = p.sources.contains("pager") ? p.sources.at("pager") : std::string();
  if (source.empty() || source == "config.yml") source = "pager in config.yml";
  return errors::Wrapf(failed->Err, "pager failed; check {}", source);
}

}  // namespace

Error application::writeHuman(cli::Command& cmd, std::string_view text) {
  // One reading of the preferences supplies both the pager and the source named on failure, so the
  // message cannot blame a setting that was not used.
  auto p = preferencesInForce();
  return pagerFailure(terminal::WriteHuman(cmd.Context(), p.prefs.Pager, deps.Pager.get(), text, deps.Streams), p);
}

Error writeHumanStream(commandEnv& env, terminal::Reader& text) {
  auto p = preferencesInForce(env.loadSettings(),
                              [&env](const settings::Snapshot& snap) { return env.preferencesOf(snap); });
  return pagerFailure(terminal::WriteHumanStream(env.ctx(), p.prefs.Pager, env.pager(), text, env.streams()), p);
}

std::string application::selectedFields(cli::Command& cmd) {
  auto declares = [](const cli::Command& c) {
    const auto& t = traitsOf(c);
    return t.output == outputKind::fields || !t.fields.empty();
  };
  // The command's own declaration wins over its parent's, and the search stops at the direct
  // parent.
  const cli::Command* declaring = nullptr;
  if (declares(cmd)) declaring = &cmd;
  else if (cmd.Parent() && declares(*cmd.Parent())) declaring = cmd.Parent();
  // A typed record turns "*" into its field names, for example "number,title". Without a record
  // type the "*" is kept, so the output passes whole.
  if (opts.json == "*" && declaring && traitsOf(*declaring).record) {
    if (auto fields = commandOutputFields(cmd)) return text::Join(*fields, ",");
  }
  return opts.json;
}

terminal::JSONOutput application::jsonWriter(std::string fields, std::string query, std::vector<std::string> allowed) {
  terminal::JSONOutput o;
  o.Fields = std::move(fields);
  o.Allowed = std::move(allowed);
  o.Query = std::move(query);
  o.Pretty = deps.Streams.OutTTY;
  o.Safe = false;
  o.Color = deps.Streams.OutTTY && colorEnabled();
  o.Links = linksEnabled(*this, preferencesInForce().prefs.Hyperlinks);
  o.CSV = !opts.csv.empty();
  o.NoHeader = false;
  o.Template = opts.tmpl;
  // The clock is read when the writer asks for it, not now. The closure holds this application by
  // pointer, so the application must outlive the returned writer.
  o.Now = [this] { return clockNow(*this); };
  o.WriteTemplate = terminal::writeTemplate;
  if (auto* cmd = runningCommand()) o.Ctx = cmd->Context();
  return o;
}

terminal::JSONOutput commandJSONOutput(application& app, cli::Command& cmd) {
  std::vector<std::string> allowed;
  if (app.opts.csv.empty() || traitsOf(cmd).fieldsHelp.empty()) {
    if (auto declared = commandOutputFields(cmd)) allowed = std::move(*declared);
  }
  return app.jsonWriter(app.selectedFields(cmd), app.opts.jq, std::move(allowed));
}

// Success is reported only to someone watching stdout, and never for a dry run, where nothing was
// done. Warnings have no such condition.
void application::done(cli::Command& cmd, std::string_view message) {
  if (!deps.Streams.OutTTY || !opts.json.empty() || opts.dryRun) return;
  feedback(cmd, "\u2713", "green", message);
}

void application::warn(cli::Command& cmd, std::string_view message) { feedback(cmd, "!", "yellow", message); }

void application::feedback(cli::Command& cmd, std::string_view symbol, std::string_view color,
                           std::string_view message) {
  std::string mark(symbol);
  auto code = terminal::ColorCode(color);
  // Colour follows stderr here, since that is where the line goes. Only the symbol is coloured.
  if (!symbol.empty() && !code.empty() && errColorEnabled()) mark = fmt::format("\x1b[{}m{}\x1b[0m", code, symbol);
  // A status line is best effort: its write error is not the command's.
  (void)cmd.WriteErr(mark + " " + terminal::SafeLine(message) + "\n");
}

Error application::morePagesHint(cli::Command& cmd, bool more, int page) {
  if (!more) return Error();
  return cmd.WriteErr(fmt::format("more results available; use --page {}\n", page + 1));
}

// With "*" the choice is left to the jq query or template, which are searched as plain text:
// ".blocks_count" counts as using "blocks". A written list is compared entry by entry after
// trimming, so there "blocks_count" does not match "blocks".
bool application::jsonSelects(const std::vector<std::string>& names) {
  if (opts.json == "*") {
    for (const auto& name : names) {
      if (opts.jq.find(name) != std::string::npos || opts.tmpl.find(name) != std::string::npos) return true;
    }
    return false;
  }
  for (const auto& entry : text::Split(opts.json, ",")) {
    auto trimmed = text::TrimSpace(entry);
    for (const auto& name : names)
      if (trimmed == name) return true;
  }
  return false;
}

std::string showing(int shown, int page, bool more, std::int64_t total, bool counted, std::string_view noun) {
  std::string out = fmt::format("Showing {}", shown);
  if (counted) out += fmt::format(" of {}", total);
  else if (!more && page <= 1) out += fmt::format(" of {}", shown);
  // The noun may name outside text, such as a wiki page.
  out += " " + terminal::SafeLine(noun);
  if (more) out += fmt::format(" \u00b7 next: --page {}", page + 1);
  return out;
}

std::string singularNoun(std::string_view noun) {
  static constexpr std::string_view links[] = {"in",  "of", "on",   "for", "that", "you",
                                               "and", "to", "from", "by",  "with"};
  auto words = text::Split(noun, " ");
  std::size_t end = words.size();
  // Words from the first linking word on stay as they are: in "local branches and their pull
  // requests" the search ends at "and", so only "branches" becomes "branch".
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (std::find(std::begin(links), std::end(links), words[i]) != std::end(links)) {
      end = i;
      break;
    }
  }
  for (std::size_t i = end; i-- > 0;) {
    std::string& w = words[i];
    // Walking backwards, words without a plural ending are passed over, including those in "ss".
    // If none is left, as in "activity of ada", the phrase comes back unchanged.
    if (w.size() < 2 || w.back() != 's' || w.ends_with("ss")) continue;
    if (w.ends_with("ies")) w = w.substr(0, w.size() - 3) + "y";
    else if (w.ends_with("ches") || w.ends_with("shes") || w.ends_with("xes") || w.ends_with("sses"))
      w.resize(w.size() - 2);
    else w.pop_back();
    break;
  }
  return text::Join(words, " ");
}

std::string refLabel(std::string_view repository, std::int64_t number, std::string_view title) {
  return fmt::format("{}#{} ({})", repository, number, terminal::SafeLine(title));
}

std::string firstUpper(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

std::string shortSHA(std::string_view id) { return std::string(id.substr(0, 7)); }
std::string pipedSHA(std::string_view id) { return std::string(id.substr(0, 12)); }

std::string messageSubject(std::string_view message) { return std::string(message.substr(0, message.find('\n'))); }

std::string timeField(const terminal::Display& display, const std::optional<std::string>& at) {
  if (!at) return "";
  auto t = data::ParseTime(*at);
  // A text that cannot be parsed gives the zero time, which is shown as nothing instead of as a
  // false date.
  if (t.IsZero()) return "";
  return display.TTY ? terminal::RelativeTime(display.Now, t) : data::Timestamp(t);
}

namespace detail {
Error writeEmpty(cli::Command& cmd, std::string_view message) {
  return cmd.WriteErr(terminal::SafeLine(message) + "\n");
}
}  // namespace detail

}  // namespace vn::app
