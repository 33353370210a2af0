// vn package list, versions and view.
#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/flags.h"
#include "internal/app/package/package.h"
#include "internal/platform/data/time.h"
#include "internal/terminal/output/format.h"

namespace vn::app {

namespace {

// Serves both listings, which show the same kind of row. The context is used twice: "packages of
// acme" also yields "no packages of acme" for an empty result.
listSpec<services::Package> packageTable(const std::string& context) {
  listSpec<services::Package> spec;
  // Cells are matched to columns by position, so a column added or moved here needs the same
  // change in Row.
  spec.Columns = {{.Header = "Type"},
                  {.Header = "Name", .Flex = true},
                  {.Header = "Version"},
                  {.Header = "Repository"},
                  {.Header = "Created"}};
  spec.Row = [](const services::Package& p) -> std::vector<terminal::Cell> {
    // A missing date becomes an empty string. The cell carries the original text along with the
    // parsed time.
    const std::string created = p.CreatedAt.value_or("");
    return {{.Text = p.Type},
            {.Text = p.Name, .Link = p.URL, .Bold = true},
            {.Text = p.Version},
            {.Text = p.Repository, .Muted = true},
            {.Text = created, .Time = data::ParseTime(created)}};
  };
  spec.Context = context;
  spec.Empty = "no " + context;
  return spec;
}

}  // namespace

// list ------------------------------------------------------------------------

std::unique_ptr<cli::Command> packageListCommand(application& app, packageService service,
                                                 runFunc<packageListOptions> run) {
  // The flags below store their values through pointers into this object, and the run function
  // reads them after parsing. Sharing it keeps it alive for both.
  auto o = std::make_shared<packageListOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Example =
      "$ vn package list\n"
      "$ vn package list --owner my-org --type container\n"
      "$ vn package list --search cli --json name,version";
  cmd->Args = usageArgs(cli::NoArgs);
  pageFlags(*cmd, &o->limit, &o->page);
  cmd->Flags().StringVar(&o->type, "type", "t", "", "Only packages of this `type`, such as generic or npm");
  cmd->Flags().StringVar(&o->search, "search", "S", "", "Only packages whose name contains this `text`");
  declare(*cmd, {.output = outputKind::fields});
  if (!run)
    run = [service](commandEnv& env, packageListOptions& opts) -> Error {
      auto p = service(env);
      if (!p) return p.error();
      // The values are positional: type, search, limit, page. Type and search are empty when their
      // flags are left out and are passed on like that.
      auto page = p->packages.List(env.ctx(), {opts.type, opts.search, opts.limit, opts.page});
      if (!page) return page.error();
      // The heading uses the owner that was resolved, so it tells whose packages these are even
      // when --owner was not given.
      return env.writeTable(page->Items, packageTable("packages of " + p->packages.Owner), static_cast<int>(opts.page),
                            page->More, page->Total, page->Counted);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// versions --------------------------------------------------------------------

std::unique_ptr<cli::Command> packageVersionsCommand(application& app, packageService service,
                                                     runFunc<packageVersionsOptions> run) {
  auto o = std::make_shared<packageVersionsOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "versions <type> <name>";
  cmd->Example = "$ vn package versions generic tool";
  cmd->Args = nonBlankArgs(cli::ExactArgs(2), {"package type", "package name"});
  pageFlags(*cmd, &o->limit, &o->page);
  declare(*cmd, {.output = outputKind::fields});
  if (!run)
    run = [service](commandEnv& env, packageVersionsOptions& opts) -> Error {
      auto p = service(env);
      if (!p) return p.error();
      // ExactArgs(2) makes both elements present, and the references stay valid because opts
      // outlives the call.
      const std::string &type = opts.args[0], &name = opts.args[1];
      auto page = p->packages.Versions(env.ctx(), type, name, opts.limit, opts.page);
      if (!page) return page.error();
      // Type and name together address a package, so the heading carries both: "versions of
      // generic package tool".
      return env.writeTable(page->Items, packageTable("versions of " + type + " package " + name),
                            static_cast<int>(opts.page), page->More, page->Total, page->Counted);
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

// view ------------------------------------------------------------------------

namespace {

// Lays out one package version followed by its files. It makes no requests itself: the details
// must be complete beforehand, and display is passed in for formatting the creation time.
terminal::View packageView(const packageDetails& d, const terminal::Display& display) {
  const services::Package& p = d.Package;
  terminal::View v;
  v.Title = p.Name;
  v.ID = p.Version;
  v.Kind = "package";
  v.Bodyless = true;
  v.URL = p.URL;
  // The version is already set as the ID of the view, so the separate field is kept for piped
  // output.
  v.Fields.push_back({.Label = "Version", .Value = p.Version, .PipedOnly = true});
  v.Fields.push_back({.Label = "Type", .Value = p.Type});
  v.Fields.push_back({.Label = "Repository", .Value = p.Repository});
  v.Fields.push_back({.Label = "Creator", .Value = p.Creator});
  v.Fields.push_back(terminal::timeField("Created", p.CreatedAt.value_or(""), display));
  // Each file gets its own field under the same label, after all the others; a version without
  // files adds none.
  for (const auto& f : d.Files)
    v.Fields.push_back({.Label = "File", .Value = fmt::format("{} ({})", f.Name, terminal::Bytes(f.Size))});
  return v;
}

}  // namespace

std::unique_ptr<cli::Command> packageViewCommand(application& app, packageService service,
                                                 runFunc<packageViewOptions> run) {
  auto o = std::make_shared<packageViewOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "view <type> <name> [<version>]";
  cmd->Long = "Show a version of a package with its files; without a version, its latest version.";
  cmd->Example =
      "$ vn package view generic tool\n"
      "$ vn package view npm @scope/lib 2.1.0 --json files";
  cmd->Args = nonBlankArgs(cli::RangeArgs(2, 3), {"package type", "package name", "package version"});
  // The record covers the package together with its files, unlike the one declared for the group,
  // which is why --json files works here.
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<packageDetails>()});
  if (!run)
    run = [service](commandEnv& env, packageViewOptions& opts) -> Error {
      auto p = service(env);
      if (!p) return p.error();
      // Left empty when the argument is missing, which asks View for the latest version.
      const std::string version = opts.args.size() > 2 ? opts.args[2] : "";
      auto pkg = p->packages.View(env.ctx(), opts.args[0], opts.args[1], version);
      if (!pkg) return pkg.error();
      // Uses the type, name and version of the package that came back and not the arguments.
      // Without a version argument, only the reply tells which version was picked, and the files
      // have to belong to that one.
      auto files = p->packages.Files(env.ctx(), pkg->Type, pkg->Name, pkg->Version);
      if (!files) return files.error();
      // Both results are moved from here, so the code after this line must read details instead of
      // pkg or files.
      packageDetails details{std::move(*pkg), std::move(*files)};
      auto display = env.display();
      return env.writeView(details, [&](const packageDetails& d) { return packageView(d, display); });
    };
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
