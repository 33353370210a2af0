#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>

#include "internal/app/frame/app.h"
#include "internal/app/frame/errors.h"
#include "internal/app/frame/flags.h"
#include "internal/app/frame/shown_writer.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/text/text.h"

namespace vn::app {
namespace {

bool hasSpaceOrControl(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto r = text::DecodeRune(s.substr(i));
    if (text::IsSpace(r.r) || r.r <= 31 || (r.r >= 127 && r.r <= 159)) return true;
    i += r.size;
  }
  return false;
}

bool underAuth(cli::Command& cmd) {
  for (auto* c = &cmd; c && c->Parent(); c = c->Parent())
    if (!c->Parent()->Parent() && c->Name() == "auth") return true;
  return false;
}

bool boolFlag(cli::Command& cmd, std::string_view name) {
  auto* f = cmd.Flags().Lookup(name);
  return f && f->Value && f->Value->Type() == "bool" && f->Value->String() == "true";
}
}  // namespace

Error application::preRun(cli::Command& cmd, const cli::Args&) {
  {
    std::lock_guard lock(mu);
    command = &cmd;
  }
  if (auto err = checkOutputFlags(cmd)) return err;
  if (auto err = validateEnums(cmd)) return err;
  if (auto err = checkErrorFormat(deps.Getenv)) return err;
  if (auto c = colorEnvironment(); !c) return c.error();

  if (!opts.cwd.empty()) {
    struct stat st {};
    if (::stat(opts.cwd.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
      return clierr::Usage("--cwd {} is not a directory", opts.cwd);
  }
  auto& flags = cmd.Flags();
  if (flags.Changed("user") && text::TrimSpace(opts.user).empty()) return clierr::Usage("--user cannot be empty");
  if (flags.Changed("sudo")) {
    if (text::TrimSpace(opts.sudo).empty()) return clierr::Usage("--sudo requires a username");
    if (hasSpaceOrControl(opts.sudo)) return clierr::Usage("invalid --sudo username " + text::Quote(opts.sudo));
    if (underAuth(cmd)) return clierr::Usage("--sudo cannot be combined with auth commands");
  }
  opts.editor = boolFlag(cmd, "editor");
  if (opts.dryRun) {
    if (opts.editor) return clierr::Usage("--dry-run cannot be combined with --editor");
    if (opts.interactive) return clierr::Usage("--dry-run cannot be combined with --interactive");
    if (flags.Changed("web")) return clierr::Usage("--dry-run cannot be combined with --web");
    if (flags.Changed("follow")) return clierr::Usage("--dry-run cannot be combined with --follow");
    opts.noInput = true;
    opts.yes = true;
    dryRunHeld = std::make_shared<terminal::Buffer>();
    deps.Streams.Out = dryRunHeld;
    cmd.Root()->SetOut(dryRunHeld);
  }
  if (traitsOf(cmd).reports) {
    deps.Streams.Out = ShownWriter(deps.Streams.Out, deps.Secrets);
    cmd.Root()->SetOut(deps.Streams.Out);
  }
  if (offline(cmd)) return Error();
  if (auto err = loadSettingsForRun()) return err;
  return Error();
}

}  // namespace vn::app
