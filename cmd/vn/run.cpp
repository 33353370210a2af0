#include "cmd/vn/run.h"

#include "internal/terminal/prompt/drafts.h"
#include "internal/app/frame/errors.h"
#include "internal/app/frame/explain.h"
#include "internal/app/frame/shown_writer.h"
#include "internal/app/gh_shim/gh_shim.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/color.h"
#include "internal/terminal/safe_writer.h"
#include "internal/transport/redact.h"

namespace vn {

bool isCompatName(std::string_view argv0) {
  auto slash = argv0.rfind('/');
  std::string name = text::ToLower(slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1));
  if (name.size() >= 4 && text::HasSuffix(name, ".exe")) name.resize(name.size() - 4);
  return name == "gh";
}

Entry entryFor(std::string_view argv0) { return isCompatName(argv0) ? Entry(app::ExecuteGH) : Entry(app::Execute); }

namespace {

// Every kept draft, one line each, and the typed texts that no file could
// hold, so that the person can copy them before they are gone.
void reportDrafts(const Error& err, terminal::Writer& w, bool lines) {
  std::string out;
  if (lines)
    for (const auto& path : terminal::DraftPaths(err)) out += "Draft saved at " + terminal::SafeText(path) + "\n";
  for (const auto& typed : terminal::UnsavedDrafts(err)) {
    out += "No draft could be saved; the text you wrote follows:\n" + terminal::SafeText(typed);
    if (!out.ends_with('\n')) out += '\n';
  }
  if (!out.empty()) (void)w.Write(out);
}

// Error output goes out through the door that hides the run's secrets.
app::Dependencies throughTheDoor(app::Dependencies deps) {
  if (!deps.Secrets) deps.Secrets = std::make_shared<transport::SecretRecord>();
  deps.Streams.ErrOut = app::ShownWriter(deps.Streams.ErrOut, deps.Secrets);
  return deps;
}

std::string explanation(const Context& ctx, const Error& err, const app::Dependencies& deps) {
  return app::Explain(ctx, err, deps).Message();
}

// The error line: the explained message, then where each draft is.
std::string errorLine(const Context& ctx, const Error& err, const app::Dependencies& deps) {
  std::string line = explanation(ctx, err, deps);
  for (const auto& path : terminal::DraftPaths(err)) line += "; draft saved at " + path;
  return "Error: " + terminal::SafeText(line) + "\n";
}

}  // namespace

int run(const Context& ctx, const std::vector<std::string>& args, const Entry& entry, const app::Dependencies& given) {
  const app::Dependencies deps = throughTheDoor(given);
  Error err = entry(ctx, args, deps);
  bool reported = errors::Is(err, app::errReported);
  if (err && ctx.Done() && !reported) err = clierr::Wrap(clierr::Exit::Interrupted, err);
  // A reader of standard output that went away (a pager quit, `| head`)
  // ends the command quietly.
  if (errors::Is(err, terminal::ErrClosedPipe) && !ctx.Done()) return clierr::Exit::OK;
  int code = clierr::ExitCode(err);
  if (!err) return code;
  auto& out = *deps.Streams.ErrOut;
  // An outcome already reported, and an interrupt, still name the drafts.
  if (reported || code == clierr::Exit::Interrupted) {
    reportDrafts(err, out, true);
    return code;
  }
  // Canceled also ends waits that ran out (a browser authorization never
  // completed); only a real cancellation loses its text to "Canceled.".
  bool canceled = code == clierr::Exit::Canceled && !errors::Is(err, context::DeadlineExceeded) &&
                  (errors::Is(err, terminal::ErrCanceled) || errors::Is(err, context::Canceled));
  if (app::JSONErrors(deps.Getenv)) {
    auto message = canceled ? std::string("canceled") : explanation(ctx, err, deps);
    (void)app::WriteErrorJSON(out, message, err);
    reportDrafts(err, out, false);
    return code;
  }
  if (canceled) {
    (void)out.Write("Canceled.\n");
    reportDrafts(err, out, true);
    return code;
  }
  (void)out.Write(errorLine(ctx, err, deps));
  reportDrafts(err, out, false);
  return code;
}

}  // namespace vn
