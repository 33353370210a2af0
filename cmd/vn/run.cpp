#include "cmd/vn/run.h"

#include "internal/terminal/prompt/editor.h"
#include "internal/app/frame/errors.h"
#include "internal/app/frame/explain.h"
#include "internal/app/gh_shim/gh_shim.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/color.h"
#include "internal/terminal/safe_writer.h"

namespace vn {

bool isCompatName(std::string_view argv0) {
  auto slash = argv0.rfind('/');
  std::string name = text::ToLower(slash == std::string_view::npos ? argv0 : argv0.substr(slash + 1));
  if (name.size() >= 4 && text::HasSuffix(name, ".exe")) name.resize(name.size() - 4);
  return name == "gh";
}

Entry entryFor(std::string_view argv0) { return isCompatName(argv0) ? Entry(app::ExecuteGH) : Entry(app::Execute); }

namespace {
void reportDraft(const Error& err, terminal::Writer& w) {
  auto path = terminal::DraftPath(err);
  if (!path.empty()) (void)w.Write("Draft saved at " + path + "\n");
}
}  // namespace

int run(const Context& ctx, const std::vector<std::string>& args, const Entry& entry, const app::Dependencies& deps) {
  Error err = entry(ctx, args, deps);
  bool reported = errors::Is(err, app::errReported);
  if (err && ctx.Done() && !reported) err = clierr::Wrap(clierr::Exit::Interrupted, err);
  // A reader of standard output that went away (a pager quit, `| head`)
  // ends the command quietly.
  if (errors::Is(err, terminal::ErrClosedPipe) && !ctx.Done()) return clierr::Exit::OK;
  int code = clierr::ExitCode(err);
  if (!err || reported) return code;
  auto& out = *deps.Streams.ErrOut;
  if (code == clierr::Exit::Interrupted) {
    reportDraft(err, out);
    return code;
  }
  // Canceled also ends waits that ran out (a browser authorization never
  // completed); only a real cancellation loses its text to "Canceled.".
  bool canceled = code == clierr::Exit::Canceled && !errors::Is(err, context::DeadlineExceeded) &&
                  (errors::Is(err, terminal::ErrCanceled) || errors::Is(err, context::Canceled));
  if (app::JSONErrors(deps.Getenv)) {
    auto message = canceled ? std::string("canceled") : app::Explain(ctx, err, deps).Message();
    (void)app::WriteErrorJSON(out, message, err);
    return code;
  }
  if (canceled) {
    (void)out.Write("Canceled.\n");
    reportDraft(err, out);
    return code;
  }
  (void)out.Write("Error: " + terminal::SafeText(app::Explain(ctx, err, deps).Message()) + "\n");
  return code;
}

}  // namespace vn
