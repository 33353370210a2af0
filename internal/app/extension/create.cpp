// vn extension create: the skeleton of a new extension in a fresh repository.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "internal/app/frame/args.h"
#include "internal/app/frame/completion.h"
#include "internal/app/frame/download.h"
#include "internal/app/extension/extension.h"
#include "internal/clierr/clierr.h"
#include "internal/platform/confined/root.h"
#include "internal/platform/text/text.h"

namespace vn::app {

namespace {

// One file to write. The path is relative to the extension's directory and may contain slashes;
// the mode is applied exactly, whatever the umask.
struct skeletonFile {
  std::string path;
  std::string content;
  mode_t mode = 0644;
};

// Only description is live YAML. The other keys are commented out, so they have no effect until
// the extension's author enables them.
std::string metadataFile(const std::string& name) {
  return fmt::format(
      "description: Describe what vn {} does\n"
      "# min_vn_version: 1.0.0\n"
      "# credentials: true\n"
      "# aliases:\n"
      "#   short-name: subcommand --flag\n",
      name);
}

// Installing needs the repository name and running needs the bare one: for hello, dir is vn-hello
// and name is hello.
std::string readme(const std::string& dir, const std::string& name) {
  return fmt::format(
      "# {0}\n\n"
      "An extension of vn, the command line of the forge.\n\n"
      "Install it with\n\n"
      "    vn extension install OWNER/{0}\n\n"
      "and run it as `vn {1}`.\n",
      dir, name);
}

constexpr std::string_view passedComment =
    "vn runs this program with the arguments after its name. It sets\n"
    "VORNA_CLI_EXTENSION to the extension's name and VORNA_CLI_EXECUTABLE to vn\n"
    "itself, and passes the global flags --host, --repo and --user as\n"
    "VORNA_CLI_HOST, VORNA_CLI_REPO and VORNA_CLI_USER. An extension that was\n"
    "granted credentials also gets VORNA_TOKEN and VORNA_INSTANCE_URL.";

// Puts mark before every line and ends each with a newline, so the result can be followed directly
// by code. The text itself should not end in a newline.
std::string commented(std::string_view text, std::string_view mark) {
  std::string out;
  for (const auto& line : text::Split(text, "\n")) out += std::string(mark) + line + "\n";
  return out;
}

// The #! line has to come first for the kernel to find the interpreter, so the comment block
// follows it. Only the last part goes through fmt::format, which keeps braces out of the format
// rules for the shared comment.
std::string script(const std::string& name) {
  return "#!/bin/sh\n" + commented(passedComment, "# ") +
         fmt::format(
             "set -e\n\n"
             "echo \"Hello from vn {}!\"\n\n"
             "# Call vn itself, for example to print your login:\n"
             "# \"$VORNA_CLI_EXECUTABLE\" api user --jq .login\n",
             name);
}

// Doubled braces come out as the single braces of the Go function, while %q and the escaped
// newline are left for Go's own Printf.
std::string goMain(const std::string& name) {
  // clang-format off
  return commented(passedComment, "// ") +
         fmt::format(
             "package main\n\n"
             "import (\n"
             "\t\"fmt\"\n"
             "\t\"os\"\n"
             ")\n\n"
             "func main() {{\n"
             "\tfmt.Printf(\"Hello from vn {}! Arguments: %q\\n\", os.Args[1:])\n"
             "}}\n",
             name);
  // clang-format on
}

std::string releaseWorkflow(const std::string& dir) {
  return fmt::format(
      R"yaml(name: release

on:
  push:
    tags:
      - "v*"

jobs:
  release:
    runs-on: ubuntu-latest
    steps:
      - uses: actions/checkout@v4
      - uses: actions/setup-go@v5
        with:
          go-version: stable
      - name: Build
        run: |
          mkdir -p dist
          for platform in linux/amd64 linux/arm64 darwin/amd64 darwin/arm64 windows/amd64; do
            os=${{platform%/*}}
            arch=${{platform#*/}}
            out=dist/{0}-$os-$arch
            if [ "$os" = windows ]; then out=$out.exe; fi
            CGO_ENABLED=0 GOOS=$os GOARCH=$arch go build -trimpath -o "$out" .
          done
          (cd dist && sha256sum {0}-* > checksums.txt)
      - name: Install vn
        run: |
          version=$(curl -fsSL https://code.vorna.dev/api/v1/repos/vorna/vn/releases/latest | sed -n 's/.*"tag_name": *"v\{{0,1\}}\([^"]*\)".*/\1/p')
          file=vorna-cli-$version-linux-amd64
          mkdir -p .vn
          curl -fsSL -o ".vn/$file" "https://dl.vorna.dev/vorna-cli/$version/$file"
          curl -fsSL -o ".vn/$file.sha256" "https://dl.vorna.dev/vorna-cli/$version/$file.sha256"
          (cd .vn && sha256sum -c "$file.sha256" && mv "$file" vn && chmod 0755 vn)
      - name: Publish the release
        env:
          VORNA_CLI_HOST: ${{{{ github.server_url }}}}
          VORNA_CLI_REPO: ${{{{ github.repository }}}}
          VORNA_TOKEN: ${{{{ secrets.GITHUB_TOKEN }}}}
        run: .vn/vn release create "${{{{ github.ref_name }}}}" dist/* --title "${{{{ github.ref_name }}}}"
)yaml",
      dir);
}

// Both kinds share the metadata and the readme. A script extension adds one executable named like
// its directory; a Go extension adds source, module, ignore rules and the release workflow, but no
// executable until it is built.
std::vector<skeletonFile> skeleton(const std::string& name, bool precompiled) {
  const std::string dir = "vn-" + name;
  std::vector<skeletonFile> files{{"vn-extension.yml", metadataFile(name)}, {"README.md", readme(dir, name)}};
  if (!precompiled) {
    files.push_back({dir, script(name), 0755});
    return files;
  }
  files.push_back({"main.go", goMain(name)});
  // The module path also names the binary that a plain go build writes, here vn-hello, which the
  // ignore rule below has to match.
  files.push_back({"go.mod", fmt::format("module {}\n\ngo 1.24\n", dir)});
  // Keeps the workflow's dist directory and the locally built binary out of Git. The leading
  // slashes limit both rules to the top directory.
  files.push_back({".gitignore", fmt::format("/dist/\n/{}\n", dir)});
  files.push_back({".vorna/workflows/release.yml", releaseWorkflow(dir)});
  return files;
}

// Creates parent directories, writes the content, sets the mode and commits, in that order. Any
// failure returns before Commit, so a partly written file is never committed.
Error writeSkeletonFile(platform::confined::Root& root, const skeletonFile& f) {
  const std::string path = root.Dir() + "/" + f.path;
  // Only nested paths need this: .vorna/workflows/release.yml first creates .vorna/workflows.
  if (const auto slash = f.path.rfind('/'); slash != std::string::npos) {
    if (Error err = root.MkdirAll(f.path.substr(0, slash), 0755)) return err;
  }
  auto file = root.Begin(f.path, "create", f.mode);
  if (!file) return file.error();
  std::string_view rest = f.content;
  while (!rest.empty()) {
    // write may accept fewer bytes than asked, so the loop drops what was taken and goes on with
    // the rest. Empty content skips the loop and still yields a file.
    auto n = ::write(file->Fd(), rest.data(), rest.size());
    // An interrupted call wrote nothing, so the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return pathFailure("write", path, errno);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The mask of the process must not take the script's execute bits.
  if (::fchmod(file->Fd(), f.mode) != 0) return pathFailure("chmod", path, errno);
  return file->Commit(false, Context::Background());
}

}  // namespace

// Checks all input before touching the disk, then creates the directory, fills it and puts it
// under Git.
Error runExtensionCreate(commandEnv& env, extensionCreateOptions& o) {
  std::string_view typed = o.args.at(0);
  // The prefix is optional, as it is added again below: hello, vn-hello and gh-hello all create
  // vn-hello.
  if (typed.starts_with("vn-")) typed.remove_prefix(3);
  if (typed.starts_with("gh-")) typed.remove_prefix(3);
  const std::string name(typed);
  // This has to precede every use of the name, which goes into a path, a module name and generated
  // source text.
  if (!extensions::ValidName(name))
    return clierr::Usage("invalid extension name {}: use lowercase letters, digits and hyphens", text::Quote(name));
  // A built-in wins over an extension of the same name, so the new one could not be run as vn
  // NAME.
  if (isCommand(name)) return clierr::Usage("extension {0} cannot be created: vn {0} is a built-in command", name);
  if (!o.precompiled.empty() && o.precompiled != "go")
    return clierr::Usage("--precompiled must be go, not {}", text::Quote(o.precompiled));
  // After the check above, a value that is not empty can only be go.
  const bool precompiled = !o.precompiled.empty();

  const std::string base = env.global().cwd;
  // With no --cwd the path stays relative to the process's own directory.
  const std::string dir = (base.empty() ? "" : base + "/") + "vn-" + name;
  // The directory must be new, so files that are already there are never mixed with the skeleton.
  auto root = platform::confined::Root::MakeNew(dir, 0755);
  if (!root) {
    if (platform::confined::IsErrno(root.error(), EEXIST)) return errors::Format("{} already exists", dir);
    return root.error();
  }
  for (const auto& f : skeleton(name, precompiled)) {
    if (auto err = writeSkeletonFile(*root, f)) return err;
  }
  // The repository must exist before files can be staged. The skeleton is staged but not
  // committed, which leaves the first commit to the user.
  if (auto r = env.gitIn(dir, {"init", "--quiet"}); !r) return r.error();
  if (auto r = env.gitIn(dir, {"add", "--all"}); !r) return r.error();
  // A Go extension has no executable yet, so its hint puts go build before the install.
  env.done(fmt::format("Created extension {0} in {1}; try it with: cd {1} && {2}vn extension install .", name, dir,
                       precompiled ? "go build && " : ""));
  return {};
}

std::unique_ptr<cli::Command> extensionCreateCommand(application& app, runFunc<extensionCreateOptions> run) {
  // The flag is bound to a field of this object and the run reads it later, so it is shared with
  // bindRun to outlive this function.
  auto o = std::make_shared<extensionCreateOptions>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create <name>";
  cmd->Long =
      "Create the directory vn-NAME holding a new extension in a fresh Git repository: an executable vn-NAME "
      "script or, with --precompiled=go, a Go program and a workflow that publishes it as release assets with "
      "their checksums.txt.\n\n"
      "vn extension install . in that directory runs it while you work on it; build a Go extension with go build "
      "first.";
  cmd->Example = "$ vn extension create hello\n$ vn extension create hello --precompiled=go";
  cmd->Args = nonBlankArgs(cli::ExactArgs(1), {"extension name"});
  cmd->Flags().StringVar(&o->precompiled, "precompiled", "", "",
                         "Create a precompiled extension in `go` instead of a script");
  cmd->RegisterFlagCompletionFunc("precompiled", completeValues({"go"}));
  declare(*cmd, {.output = outputKind::text, .reason = "extension create does not return a resource", .offline = true});
  bindRun(app, *cmd, o, std::move(run));
  return cmd;
}

}  // namespace vn::app
