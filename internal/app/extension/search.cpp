// vn extension search: the extensions an index repository lists in its
// extensions.yml.

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/extension/extension.h"
#include "internal/app/extension/extension_sources.h"
#include "internal/platform/text/text.h"
#include "internal/platform/yaml/yaml.h"
#include "internal/services/errors.h"
#include "internal/terminal/prompt/browser.h"

namespace vn::app {

namespace {

Error indexText(const yaml::Node& n, std::string_view key, std::string& out) {
  if (!n || n.IsNull()) return {};
  if (!n.IsScalar()) return errors::Format("line {}: {} must be text", n.Mark().line + 1, key);
  out = n.Scalar();
  return {};
}

}  // namespace

// Reading is strict about shape and lenient about content. One malformed entry fails the whole
// file, while unknown keys are ignored and no key of an entry is required, so an entry without a
// name comes back with an empty Name.
Result<std::vector<extensionListing>> parseExtensionIndex(std::string_view bytes) {
  std::vector<extensionListing> out;
  auto doc = yaml::Read(bytes);
  if (!doc) return Fail(doc.error());
  const yaml::Node& root = doc->root;
  // An empty document is a valid index with no entries. This has to come before the IsMap test,
  // which would turn it into an error.
  if (!root || root.IsNull()) return out;
  if (!root.IsMap()) return Fail(errors::New("the file must be a mapping with the key extensions"));
  auto list = root["extensions"];
  if (!list || list.IsNull()) return out;
  if (!list.IsSequence()) return Fail(errors::Format("line {}: extensions must be a list", list.Mark().line + 1));
  for (const auto& entry : list.Items()) {
    if (!entry.IsMap()) return Fail(errors::Format("line {}: an entry must be a mapping", entry.Mark().line + 1));
    extensionListing l;
    if (auto err = indexText(entry["name"], "name", l.Name)) return Fail(err);
    if (auto err = indexText(entry["repository"], "repository", l.Repository)) return Fail(err);
    if (auto err = indexText(entry["description"], "description", l.Description)) return Fail(err);
    if (auto platforms = entry["platforms"]; platforms && !platforms.IsNull()) {
      if (!platforms.IsSequence())
        return Fail(errors::Format("line {}: platforms must be a list", platforms.Mark().line + 1));
      // A null item passes indexText and is kept as an empty string, so Platforms has one element
      // for each item of the list.
      for (const auto& p : platforms.Items()) {
        std::string value;
        if (auto err = indexText(p, "a platform", value)) return Fail(err);
        l.Platforms.push_back(std::move(value));
      }
    }
    out.push_back(std::move(l));
  }
  return out;
}

// The repository is looked up before the file because its reply names the default branch to read
// extensions.yml from. The filtering then happens here, on the parsed list, not on the server.
Error runExtensionSearch(commandEnv& env, extensionSearchOptions& o) {
  auto source = extensionSourceFor(env, o.index);
  if (!source) return source.error();
  auto repository = (*source)->repository(env.ctx());
  if (!repository) {
    // Just a 404 is reworded to point at --index; other failures, such as a refused login, keep
    // their own message.
    if (services::hasStatus(repository.error(), 404))
      return errors::Format("extension index {} not found; select another one with --index", o.index);
    return repository.error();
  }
  auto file = (*source)->file(env.ctx(), repository->defaultBranch, "extensions.yml");
  if (!file) return file.error();
  // An absent file is a successful reply with found unset, so it needs a check apart from
  // file.error().
  if (!file->found) return errors::Format("{} has no extensions.yml", o.index);
  auto listed = parseExtensionIndex(file->bytes);
  if (!listed) return errors::Wrapf(listed.error(), "parse extensions.yml of {}", o.index);

  // The words form one phrase, not separate terms: "say" and "hello" search for "say hello".
  // Without words the query is empty and every entry matches.
  const std::string query = text::ToLower(text::Join(o.args, " "));
  const auto installed = env.extensionStore().Names();
  std::vector<extensionListing> matches;
  for (auto& l : *listed) {
    // Name and description are searched as one lowercased text, so a phrase may run across both:
    // "hello say" finds the entry hello described as "Say hello".
    if (!query.empty() && text::ToLower(l.Name + " " + l.Description).find(query) == std::string::npos) continue;
    // The mark compares names alone, not repositories. It must be set before the entry is moved
    // into matches.
    l.Installed = installed.count(l.Name) > 0;
    matches.push_back(std::move(l));
  }
  listSpec<extensionListing> spec;
  spec.Columns = {
      {.Header = "Name"}, {.Header = "Repository"}, {.Header = "Description", .Flex = true}, {.Header = "Installed"}};
  // The cells must stay in the order of Columns, since nothing but their position ties them to a
  // header.
  spec.Row = [](const extensionListing& l) -> std::vector<terminal::Cell> {
    return {{.Text = l.Name, .Bold = true},
            {.Text = l.Repository, .Link = l.Repository},
            {.Text = l.Description},
            {.Text = l.Installed ? "installed" : "", .Muted = true}};
  };
  const std::string where = terminal::displayURL(o.index);
  spec.Context = "extensions in " + where;
  spec.Empty = "no extensions in " + where + " match";
  return env.writeTable(matches, spec, 1, false, 0, false);
}

std::unique_ptr<cli::Command> extensionSearchCommand(application& app, runFunc<extensionSearchOptions> run) {
  // The --index flag writes through a raw pointer into this object, so it has to live until the
  // flags are parsed. It is shared with the run, which reads the result.
  auto o = std::make_shared<extensionSearchOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "search [<query>...]";
  cmd->Long =
      "Search the extensions that an index repository lists in its extensions.yml, by name and description. "
      "The default index lists the extensions the forge project supports; --index reads another repository, "
      "such as one of your organisation.\n\n"
      "An entry of extensions.yml:\n\n"
      "  - name: hello\n"
      "    repository: OWNER/vn-hello\n"
      "    description: Say hello";
  cmd->Example =
      "$ vn extension search\n$ vn extension search review\n"
      "$ vn extension search --index https://code.example.com/my-org/vn-extensions";
  cmd->Args = cli::ArbitraryArgs;
  cmd->Flags().StringVar(&o->index, "index", "", std::string(defaultExtensionIndex), "Index `repository` to search");
  // Declaring the record type lets --json select fields by name, including platforms, which the
  // table leaves out.
  declare(*cmd, {.output = outputKind::fields, .record = outputRecord<extensionListing>()});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
