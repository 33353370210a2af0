// The command tree: lookup, execution, hooks, help and suggestions.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "internal/platform/cli/cli.h"
#include "internal/platform/errors/errno_text.h"
#include "internal/platform/text/text.h"

namespace vn::platform::cli {

// --- streams -----------------------------------------------------------------

namespace {

// write may accept fewer bytes than it was given, so the loop drops what was taken and goes on
// with the rest. Empty data makes no system call and gives an empty Error.
Error writeFd(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      // A signal interrupted the call before any byte was written, so the same data is tried
      // again.
      if (errno == EINTR) continue;
      return errors::Format("write: {}", errors::ErrnoText(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

WriteFunc StdoutWriter() {
  return [](std::string_view s) { return writeFd(1, s); };
}
WriteFunc StderrWriter() {
  return [](std::string_view s) { return writeFd(2, s); };
}
ReadFunc StdinReader() {
  // Makes one successful read per call, so the count may be less than the buffer's size. Zero
  // means end of input when the buffer is not empty.
  return [](std::span<char> buf) -> Result<std::size_t> {
    while (true) {
      ssize_t n = ::read(0, buf.data(), buf.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return Fail(errors::Format("read: {}", errors::ErrnoText(errno)));
    }
  };
}

// Debug output must not disturb a completion, so an unset or empty variable, a failed open and a
// failed write all pass silently.
void CompDebug(std::string_view line) {
  const char* path = std::getenv("BASH_COMP_DEBUG_FILE");
  if (!path || !*path) return;
  // O_APPEND puts each write at the current end of the file, so several processes can log to one
  // file. The mode 0600 matters just when the file is created.
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string l(line);
  if (l.empty() || l.back() != '\n') l.push_back('\n');
  (void)writeFd(fd, l);
  ::close(fd);
}

// --- validators ----------------------------------------------------------------

Error NoArgs(Command& cmd, const Args& args) {
  // The error names the first word alone, as though it had been meant as a subcommand.
  if (!args.empty())
    return errors::Format("unknown command {} for {}", text::Quote(args[0]), text::Quote(cmd.CommandPath()));
  return {};
}

Error ArbitraryArgs(Command&, const Args&) { return {}; }

// The limit is captured by value, because the returned function outlives this call.
ArgsFunc ExactArgs(int n) {
  return [n](Command&, const Args& args) -> Error {
    if (static_cast<int>(args.size()) != n) return errors::Format("accepts {} arg(s), received {}", n, args.size());
    return {};
  };
}

ArgsFunc MaximumNArgs(int n) {
  return [n](Command&, const Args& args) -> Error {
    if (static_cast<int>(args.size()) > n)
      return errors::Format("accepts at most {} arg(s), received {}", n, args.size());
    return {};
  };
}

ArgsFunc MinimumNArgs(int n) {
  return [n](Command&, const Args& args) -> Error {
    if (static_cast<int>(args.size()) < n)
      return errors::Format("requires at least {} arg(s), only received {}", n, args.size());
    return {};
  };
}

// Both ends are inclusive: with 1 and 3, one, two or three words pass, while none or four fail.
ArgsFunc RangeArgs(int min, int max) {
  return [min, max](Command&, const Args& args) -> Error {
    int n = static_cast<int>(args.size());
    if (n < min || n > max) return errors::Format("accepts between {} and {} arg(s), received {}", min, max, n);
    return {};
  };
}

// Levenshtein distance in two rows. At step i, prev[j] is the distance from the first i-1 bytes of
// a to the first j bytes of b, and cur is the row being filled. Swapped neighbours cost 2:
// "stauts" to "status" takes two substitutions.
int EditDistance(std::string_view a, std::string_view b, bool ignoreCase) {
  // Folds ASCII letters alone; other bytes, including those of multibyte characters, are compared
  // as they are.
  auto low = [&](char c) { return ignoreCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      int sub = prev[j - 1] + (low(a[i - 1]) == low(b[j - 1]) ? 0 : 1);
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, sub});
    }
    std::swap(prev, cur);
  }
  // The last swap left the finished row in prev. If a is empty the loop never ran, and the
  // starting row gives the length of b.
  return prev[b.size()];
}

// --- tree ------------------------------------------------------------------------

struct Command::Extra {
  std::vector<Group> groups;
  FlagErrorFunc flagErrorFunc;
  HelpFunc helpFunc;
  // Optional, so that a template set to the empty string still counts as set and stops the climb
  // to the ancestors.
  std::optional<std::string> versionTemplate;
  std::optional<CompDirective> defaultDirective;
  WriteFunc out, err;
  ReadFunc in;
  std::optional<vn::Context> ctx;
  cli::Args args;
  bool hasArgs = false;
  // Owns a help command that is not yet in the tree; InitDefaultHelpCmd moves it among the
  // children.
  std::unique_ptr<Command> pendingHelp;
  std::string helpGroupID;
  // The word that last selected this command, which may be an alias and not the name.
  std::string calledAs;
  // What the builder's listing gave, made once.
  std::vector<std::unique_ptr<Command>> standIns;
  bool listed = false;
  // RegisterFlagCompletionFunc returns nothing, so its failures are kept here for
  // RegistrationFaults to report.
  std::vector<std::string> registrationFaults;
};

// Defined here, where Extra is a complete type, because destroying the pointer to it needs the
// full definition.
Command::Command() = default;
Command::~Command() = default;

// Creates the rarely used part on first need. Const readers test x_ instead and take null as
// "nothing set", so a plain command never allocates it.
Command::Extra& Command::extra() {
  if (!x_) x_ = std::make_unique<Extra>();
  return *x_;
}

// The view points into calledAs, so it holds just until a later lookup assigns that string again.
std::string_view Command::CalledAs() const { return x_ ? std::string_view(x_->calledAs) : ""; }
void Command::SetFlagErrorFunc(FlagErrorFunc fn) { extra().flagErrorFunc = std::move(fn); }
void Command::SetHelpFunc(HelpFunc fn) { extra().helpFunc = std::move(fn); }
void Command::SetVersionTemplate(std::string tmpl) { extra().versionTemplate = std::move(tmpl); }
void Command::SetDefaultCompDirective(CompDirective d) { extra().defaultDirective = d; }
void Command::SetOut(WriteFunc w) { extra().out = std::move(w); }
void Command::SetErr(WriteFunc w) { extra().err = std::move(w); }
void Command::SetIn(ReadFunc r) { extra().in = std::move(r); }
void Command::SetContext(vn::Context ctx) { extra().ctx = std::move(ctx); }
void Command::SetArgs(cli::Args args) {
  extra().args = std::move(args);
  // x_ is non-null here because extra() ran in the statement above.
  x_->hasArgs = true;
}
// The shared empty vector lets a reference be returned even when Extra was never created.
const std::vector<Group>& Command::Groups() const {
  static const std::vector<Group> none;
  return x_ ? x_->groups : none;
}

// Takes ownership and returns a plain pointer that stays valid while the child remains in the
// tree, since sorting moves the owning pointers and not the commands. A null command is ignored.
Command* Command::AddCommand(std::unique_ptr<Command> cmd) {
  if (!cmd) return nullptr;
  cmd->parent_ = this;
  Command* raw = cmd.get();
  children_.push_back(std::move(cmd));
  sorted_ = false;
  return raw;
}

// Hands ownership back to the caller, or returns null when cmd is not a direct child. The builder
// runs first, so that it cannot add the rest after the removal.
std::unique_ptr<Command> Command::RemoveCommand(Command* cmd) {
  BuildCommands();
  for (auto it = children_.begin(); it != children_.end(); ++it) {
    if (it->get() == cmd) {
      std::unique_ptr<Command> out = std::move(*it);
      children_.erase(it);
      out->parent_ = nullptr;
      // helpCommand_ does not own its target, so it must be cleared before the caller destroys the
      // command.
      if (helpCommand_ == cmd) helpCommand_ = nullptr;
      return out;
    }
  }
  return nullptr;
}

// Sorting waits until a listing needs it; AddCommand clears the flag. The stable sort keeps
// children of equal name in the order they were added.
void Command::sortChildren() {
  if (sorted_) return;
  std::stable_sort(children_.begin(), children_.end(),
                   [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
  sorted_ = true;
}

void Command::SetCommandBuilder(CommandBuilder b) { builder_ = std::make_unique<CommandBuilder>(std::move(b)); }

// Runs a builder at most once, since builder_ is null from then on. Methods that need the complete
// set of real children call this first.
void Command::BuildCommands() {
  if (!builder_) return;
  // Taken first: the builder adds commands, and must not run again meanwhile.
  auto b = std::move(builder_);
  if (b->rest) b->rest(*this);
}

const std::vector<std::unique_ptr<Command>>& Command::Children() {
  BuildCommands();
  sortChildren();
  return children_;
}

// The result is a separate vector, so adding or removing children later does not disturb a loop
// over it.
std::vector<Command*> Command::Commands() {
  BuildCommands();
  sortChildren();
  std::vector<Command*> out;
  out.reserve(children_.size());
  for (auto& c : children_) out.push_back(c.get());
  return out;
}

std::vector<Command*> Command::Listed() {
  if (!builder_ || !builder_->listing) return Commands();
  Extra& x = extra();
  if (!x.listed) {
    // Set before the call, so that a listing which itself asks for Listed does not start over
    // without end.
    x.listed = true;
    x.standIns = builder_->listing(*this);
    for (auto& s : x.standIns) s->parent_ = this;
    std::stable_sort(x.standIns.begin(), x.standIns.end(),
                     [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
  }
  sortChildren();
  // Both lists are in name order; a built command takes its stand-in's place.
  std::vector<Command*> out;
  out.reserve(children_.size() + x.standIns.size());
  auto s = x.standIns.begin();
  for (auto& c : children_) {
    const auto name = c->Name();
    for (; s != x.standIns.end() && (*s)->Name() < name; ++s) out.push_back(s->get());
    while (s != x.standIns.end() && (*s)->Name() == name) ++s;
    out.push_back(c.get());
  }
  for (; s != x.standIns.end(); ++s) out.push_back(s->get());
  return out;
}

Command* Command::Root() {
  Command* c = this;
  while (c->parent_) c = c->parent_;
  return c;
}

// Calls IsAvailableCommand on each entry, which may come back here one level down. The recursion
// ends at a command without children, where being runnable decides.
bool Command::HasAvailableSubCommands() {
  for (Command* c : Listed())
    if (c->IsAvailableCommand()) return true;
  return false;
}

// Neither runs the builder nor sorts, so it shows the children as they stand at this moment.
std::vector<Command*> Command::BuiltCommands() const {
  std::vector<Command*> out;
  out.reserve(children_.size());
  for (auto& c : children_) out.push_back(c.get());
  return out;
}

bool Command::HasAlias(std::string_view name) const {
  return std::find(Aliases.begin(), Aliases.end(), name) != Aliases.end();
}

// The first word of Use, so "help [command]" gives "help". The result is a view into Use and must
// not outlive a change to it.
std::string_view Command::Name() const {
  std::string_view u = Use;
  auto sp = u.find(' ');
  return sp == std::string_view::npos ? u : u.substr(0, sp);
}

// Climbs to the root and joins the names with spaces on the way back, as in "app remote add".
std::string Command::CommandPath() const {
  if (parent_) {
    std::string p = parent_->CommandPath();
    p.push_back(' ');
    p += Name();
    return p;
  }
  return std::string(Name());
}

std::string Command::UseLine() {
  // Use already begins with this command's own name, so the parent's path is put in front and not
  // the full path.
  std::string line = parent_ ? parent_->CommandPath() + " " + Use : Use;
  if (DisableFlagsInUseLine) return line;
  // Merged first, so that flags inherited from ancestors also count towards "[flags]".
  MergePersistentFlags();
  if (flags_.HasAvailableFlags() && line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

bool Command::IsAvailableCommand() {
  if (!Deprecated.empty() || Hidden) return false;
  // The help command is left out here; callers that want to show it test for it separately.
  if (parent_ && parent_->helpCommand_ == this) return false;
  return Runnable() || HasAvailableSubCommands();
}

// A visible command that cannot run and has no children is a help topic. One with children
// qualifies just when each of them does.
bool Command::IsAdditionalHelpTopicCommand() {
  if (Runnable() || !Deprecated.empty() || Hidden) return false;
  BuildCommands();
  for (auto& c : children_)
    if (!c->IsAdditionalHelpTopicCommand()) return false;
  return true;
}

void Command::AddGroup(std::string id, std::string title) {
  extra().groups.push_back(Group{std::move(id), std::move(title)});
}

// Looks at this command's own groups and not at those of its ancestors.
bool Command::ContainsGroup(std::string_view id) const {
  for (auto& g : Groups())
    if (g.ID == id) return true;
  return false;
}

// --- flags -------------------------------------------------------------------------

void Command::MergePersistentFlags() {
  // The command's own persistent flags go in before the ancestors', so that they claim their names
  // first.
  flags_.AddFlagSet(pflags_);
  // The nearest ancestor's persistent flag wins over a farther one's.
  for (Command* p = parent_; p; p = p->parent_) flags_.AddFlagSet(p->pflags_);
}

namespace {
// The persistent flags of the ancestors, nearest first.
FlagSet parentsPersistent(Command* c) {
  FlagSet out;
  for (Command* p = c->Parent(); p; p = p->Parent()) out.AddFlagSet(p->PersistentFlags());
  return out;
}
}  // namespace

// Collects the flags that belong to this command, whether persistent or not. The merge puts
// ancestors' flags into flags_ too, so they have to be sorted out again here.
FlagSet Command::LocalFlags() {
  MergePersistentFlags();
  FlagSet local;
  local.SetSortFlags(flags_.SortFlags());
  FlagSet parents = parentsPersistent(this);
  auto add = [&](const FlagPtr& f) {
    // Compares flag objects and not names: a flag that redefines an ancestor's name is a different
    // object and so counts as local. The first test skips persistent flags already added through
    // flags_.
    if (!local.Lookup(f->Name) && f.get() != parents.Lookup(f->Name)) local.AddFlag(f);
  };
  for (auto& f : flags_.All()) add(f);
  for (auto& f : pflags_.All()) add(f);
  return local;
}

// The ancestors' persistent flags, less those whose name a local flag has taken.
FlagSet Command::InheritedFlags() {
  FlagSet local = LocalFlags();
  FlagSet inherited;
  inherited.SetSortFlags(flags_.SortFlags());
  FlagSet parents = parentsPersistent(this);
  for (auto& f : parents.All())
    if (!local.Lookup(f->Name)) inherited.AddFlag(f);
  return inherited;
}

FlagSet Command::LocalNonPersistentFlags() {
  FlagSet out;
  out.SetSortFlags(flags_.SortFlags());
  FlagSet local = LocalFlags();
  for (auto& f : local.All())
    if (!pflags_.Lookup(f->Name)) out.AddFlag(f);
  return out;
}

// Searches own flags, own persistent flags, then ancestors from the nearest up. It merges nothing,
// so it also works before any parsing.
cli::Flag* Command::LookupFlag(std::string_view name) {
  if (cli::Flag* f = flags_.Lookup(name)) return f;
  if (cli::Flag* f = pflags_.Lookup(name)) return f;
  for (Command* p = parent_; p; p = p->parent_)
    if (cli::Flag* f = p->pflags_.Lookup(name)) return f;
  return nullptr;
}

Error Command::ParseFlags(const cli::Args& args) {
  // With parsing disabled the words are left alone, and execute passes them on as they came.
  if (DisableFlagParsing) return {};
  MergePersistentFlags();
  Error err = flags_.Parse(args);
  // Notices are shown just after a successful parse; on failure the error is reported instead.
  if (!err && !flags_.Notices().empty()) (void)WriteErr(flags_.Notices());
  return err;
}

// The first function registered for a flag stays. A second one, or one for an unknown flag, is
// dropped and recorded as a fault.
void Command::RegisterFlagCompletionFunc(std::string_view flagName, CompletionFunc fn) {
  cli::Flag* f = LookupFlag(flagName);
  if (!f) {
    extra().registrationFaults.push_back(fmt::format("flag {} does not exist", text::Quote(flagName)));
  } else if (f->Completion) {
    extra().registrationFaults.push_back(
        fmt::format("flag {} already has a completion function", text::Quote(flagName)));
  } else {
    f->Completion = std::make_unique<CompletionFunc>(std::move(fn));
  }
}

void Command::AddRegistrationFault(std::string fault) { extra().registrationFaults.push_back(std::move(fault)); }

std::vector<std::string> Command::RegistrationFaults() const {
  return x_ ? x_->registrationFaults : std::vector<std::string>{};
}

// Returns an empty function when the flag is unknown or has no completion, so test the result
// before calling it.
CompletionFunc Command::FlagCompletionFunc(std::string_view flagName) {
  cli::Flag* f = LookupFlag(flagName);
  return f && f->Completion ? *f->Completion : CompletionFunc();
}

// The mark is stored on the flag itself, which may be an ancestor's persistent flag and so shared
// with other commands. It replaces an earlier list of extensions.
Error Command::MarkFlagFilename(std::string_view name, std::vector<std::string> extensions) {
  cli::Flag* f = LookupFlag(name);
  if (!f) return errors::Format("no such flag -{}", name);
  f->Annotations[std::string(AnnotationFilenameExt)] = std::move(extensions);
  return {};
}

Error Command::MarkFlagDirname(std::string_view name) {
  cli::Flag* f = LookupFlag(name);
  if (!f) return errors::Format("no such flag -{}", name);
  // The empty list still creates the key, and its presence is the mark.
  f->Annotations[std::string(AnnotationSubdirsInDir)] = {};
  return {};
}

// --- hooks -------------------------------------------------------------------------

FlagErrorFunc Command::GetFlagErrorFunc() const {
  // The climb starts at this command, so the nearest handler wins over one set higher up.
  for (const Command* c = this; c; c = c->parent_)
    if (c->x_ && c->x_->flagErrorFunc) return c->x_->flagErrorFunc;
  return [](Command&, Error err) { return err; };
}

namespace {
// Prints Long, or Short when Long is empty, followed by a blank line and the usage text. Without
// either, the usage stands alone.
void defaultHelp(Command& cmd, const Args&) {
  std::string page;
  std::string_view desc = !cmd.Long.empty() ? std::string_view(cmd.Long) : std::string_view(cmd.Short);
  desc = text::TrimRightSpace(desc);
  if (!desc.empty()) {
    page += desc;
    page += "\n\n";
  }
  page += cmd.UsageString();
  (void)cmd.WriteOut(page);
}
}  // namespace

HelpFunc Command::GetHelpFunc() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->x_ && c->x_->helpFunc) return c->x_->helpFunc;
  return defaultHelp;
}

void Command::Help(const cli::Args& args) { GetHelpFunc()(*this, args); }

std::string Command::VersionTemplate() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->x_ && c->x_->versionTemplate) return *c->x_->versionTemplate;
  // Without a template on the path to the root, a command named "app" gets "app version
  // {{.Version}}", which execute then fills in.
  return Name().empty() ? "version {{.Version}}\n" : std::string(Name()) + " version {{.Version}}\n";
}

CompDirective Command::DefaultCompDirective() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->x_ && c->x_->defaultDirective) return *c->x_->defaultDirective;
  return CompDefault;
}

// The new command waits in pendingHelp until InitDefaultHelpCmd adds it. Passing null brings back
// the default help command at that point.
void Command::SetHelpCommand(std::unique_ptr<Command> cmd) {
  if (helpCommand_) {
    // RemoveCommand also clears helpCommand_; the old command is destroyed at the end of this
    // block.
    auto old = RemoveCommand(helpCommand_);
    (void)old;
  }
  extra().pendingHelp = std::move(cmd);
}

// The ID goes to the help command in the tree and to one still waiting, and is kept for a default
// one not yet made.
void Command::SetHelpCommandGroupID(std::string id) {
  if (helpCommand_) helpCommand_->GroupID = id;
  // The call to extra() also makes sure that x_ exists for the two uses after it.
  if (extra().pendingHelp) x_->pendingHelp->GroupID = id;
  x_->helpGroupID = std::move(id);
}

// Does nothing for a command without subcommands. Repeated calls are harmless: once helpCommand_
// is set and nothing is pending, neither step below applies.
void Command::InitDefaultHelpCmd() {
  if (!HasSubCommands()) return;
  Extra& x = extra();
  if (!helpCommand_ && !x.pendingHelp) {
    auto help = std::make_unique<Command>();
    help->Use = "help [command]";
    help->Short = "Help about any command";
    help->Long = "Help prints the help of any command.\nType " + std::string(Name()) +
                 " help followed by the path of a command for its details.";
    help->GroupID = x.helpGroupID;
    help->ValidArgsFunction = [](Command& c, const cli::Args& args, std::string_view toComplete) {
      Completions out;
      out.directive = CompNoFileComp;
      // The words already typed select a command, and its children that begin with the unfinished
      // word are offered. A tab separates each name from its description.
      auto found = c.Root()->Find(args);
      if (!found) return out;
      Command* cmd = found->first;
      for (Command* sub : cmd->Listed()) {
        if (sub->IsAvailableCommand() || sub == cmd->HelpCommand()) {
          if (text::HasPrefix(sub->Name(), toComplete))
            out.candidates.push_back(std::string(sub->Name()) + "\t" + sub->Short);
        }
      }
      return out;
    };
    help->Run = [](Command& c, const cli::Args& args) -> Error {
      auto found = c.Root()->Find(args);
      // Below the root, Find succeeds and hands back the words it could not match. So "help remote
      // bogus" finds "remote" with "bogus" left over, and that counts as an unknown topic.
      if (!found || (!found->second.empty() && !args.empty())) {
        Error err = c.WriteOut(fmt::format("Unknown help topic {}\n", text::Quote(text::Join(args, " "))));
        (void)err;
        return c.Root()->WriteOut(c.Root()->UsageString());
      }
      Command* cmd = found->first;
      // The command shown was never executed, so its default flags are added now to make them
      // appear on the page.
      cmd->InitDefaultHelpFlag();
      cmd->InitDefaultVersionFlag();
      cmd->Help();
      return {};
    };
    x.pendingHelp = std::move(help);
  }
  if (x.pendingHelp) {
    // The tree now owns the command; helpCommand_ merely remembers which child it is.
    helpCommand_ = AddCommand(std::move(x.pendingHelp));
  }
}

void Command::InitDefaultHelpFlag() {
  MergePersistentFlags();
  // A command's own "help" flag, or one inherited from an ancestor, is kept as it is.
  if (flags_.Lookup("help")) return;
  std::string usage = Name().empty() ? "help for this command" : "help for " + std::string(Name());
  // If -h already belongs to another flag, the default flag has just its long form.
  flags_.BoolVar(nullptr, "help", flags_.ShorthandLookup("h") ? "" : "h", false, usage);
}

void Command::InitDefaultVersionFlag() {
  // Version is called to get the text; without it there is no --version flag.
  if (!Version) return;
  MergePersistentFlags();
  if (flags_.Lookup("version")) return;
  std::string usage = Name().empty() ? "version for this command" : "version for " + std::string(Name());
  flags_.BoolVar(nullptr, "version", flags_.ShorthandLookup("v") ? "" : "v", false, usage);
}

// --- streams of a command -------------------------------------------------------------

WriteFunc Command::OutOrStdout() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->x_ && c->x_->out) return c->x_->out;
  return StdoutWriter();
}

WriteFunc Command::ErrOrStderr() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->x_ && c->x_->err) return c->x_->err;
  return StderrWriter();
}

ReadFunc Command::InOrStdin() const {
  for (const Command* c = this; c; c = c->parent_)
    if (c->x_ && c->x_->in) return c->x_->in;
  return StdinReader();
}

vn::Context Command::Context() const {
  // Ancestors are not searched for a context. ExecuteContextC stores it on both the root and the
  // command it runs.
  if (x_ && x_->ctx) return *x_->ctx;
  return vn::Context::Background();
}

// --- finding -------------------------------------------------------------------------

namespace {

// An unknown flag gives false, so takesValue assumes that an unknown long flag consumes the next
// word.
bool hasNoOptDefVal(std::string_view name, const FlagSet& fs) {
  Flag* f = fs.Lookup(name);
  return f && !f->NoOptDefVal.empty();
}

// Looks at the first letter alone, even if more follow.
bool shortHasNoOptDefVal(std::string_view name, const FlagSet& fs) {
  if (name.empty()) return false;
  Flag* f = fs.ShorthandLookup(name.substr(0, 1));
  return f && !f->NoOptDefVal.empty();
}

// A lone "-" and a lone "--" do not count as flags; "-x", "-abc" and "--x" do.
bool isFlagArg(std::string_view arg) {
  return (arg.size() >= 3 && arg.substr(0, 2) == "--") || (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-');
}

// The word is a flag that takes the next word as its value.
bool takesValue(std::string_view s, const FlagSet& fs) {
  // In the "--name=value" form the value is part of the word, so nothing more is consumed.
  if (s.find('=') != std::string_view::npos) return false;
  if (s.starts_with("--")) return !hasNoOptDefVal(s.substr(2), fs);
  // Just a dash and one letter can take the next word; a longer word such as "-abc" is treated as
  // complete.
  return s.size() == 2 && s[0] == '-' && !shortHasNoOptDefVal(s.substr(1), fs);
}

}  // namespace

// Returns the words that could name a command, up to "--". If --dir takes a value, {"--dir",
// "/tmp", "add", "x"} gives {"add", "x"}.
cli::Args Command::stripFlags(const cli::Args& args) {
  cli::Args commands;
  if (args.empty()) return commands;
  MergePersistentFlags();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& s = args[i];
    if (s == "--") break;
    if ((s.starts_with("--") || (s.size() == 2 && s[0] == '-')) && takesValue(s, flags_)) {
      // "--flag value": a value in the last place cannot name a command.
      if (i + 2 >= args.size()) break;
      ++i;
      continue;
    }
    if (!s.empty() && s[0] != '-') commands.push_back(s);
  }
  return commands;
}

// Removes the first use of word as a command name and leaves the flags for the chosen command to
// parse. Flag values are skipped: if --name takes a value, removing "add" from {"--name", "add",
// "add", "x"} leaves {"--name", "add", "x"}.
cli::Args Command::argsMinusFirst(const cli::Args& args, std::string_view word) {
  if (args.empty()) return args;
  MergePersistentFlags();
  for (std::size_t pos = 0; pos < args.size(); ++pos) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if ((s.starts_with("--") || (s.size() == 2 && s[0] == '-')) && takesValue(s, flags_)) {
      ++pos;
      continue;
    }
    if (!s.starts_with("-") && s == word) {
      cli::Args out;
      out.reserve(args.size() - 1);
      out.insert(out.end(), args.begin(), args.begin() + static_cast<std::ptrdiff_t>(pos));
      out.insert(out.end(), args.begin() + static_cast<std::ptrdiff_t>(pos) + 1, args.end());
      return out;
    }
  }
  return args;
}

// Matches the exact name or an alias among the children that already exist, and never triggers a
// build.
Command* Command::Built(std::string_view word) const {
  for (auto& c : children_)
    if (c->Name() == word || c->HasAlias(word)) return c.get();
  return nullptr;
}

// Tries the cheapest source first: existing children, then the builder's lookup by name, and last
// the full build. When the builder has a listing, a miss does not trigger the full build.
Command* Command::findNext(std::string_view word) {
  auto search = [&] { return Built(word); };
  Command* found = search();
  if (!found && builder_ && builder_->named) found = builder_->named(*this, word);
  if (!found && builder_ && !builder_->listing) {
    BuildCommands();
    // The build may have added the wanted child, so the search has to run again.
    found = search();
  }
  if (found) found->extra().calledAs = std::string(word);
  return found;
}

// Goes down one command per turn. {"remote", "add", "x"} becomes {"add", "x"} at "remote" and
// {"x"} at "add", which is returned with that rest.
Result<std::pair<Command*, cli::Args>> Command::Find(const cli::Args& args) {
  Command* c = this;
  cli::Args rest = args;
  while (true) {
    // Flags are judged by the current command's set, because which words are values can change
    // from level to level.
    cli::Args words = c->stripFlags(rest);
    if (words.empty()) break;
    Command* next = c->findNext(words[0]);
    if (!next) break;
    rest = c->argsMinusFirst(rest, words[0]);
    c = next;
  }
  // Leftover words are an error here just for a root with subcommands and no validator of its own.
  // In other cases they are returned, and ValidateArgs judges them later.
  if (!c->Args && c->HasSubCommands() && !c->HasParent()) {
    cli::Args words = c->stripFlags(rest);
    if (!words.empty()) {
      std::string msg = fmt::format("unknown command {} for {}", text::Quote(words[0]), text::Quote(c->CommandPath()));
      if (!c->DisableSuggestions) {
        auto sugg = c->SuggestionsFor(words[0]);
        if (!sugg.empty()) {
          msg += "\n\nDid you mean this?\n";
          for (auto& s : sugg) msg += "\t" + s + "\n";
        }
      }
      return Fail(errors::New(std::move(msg)));
    }
  }
  return std::pair<Command*, cli::Args>{c, std::move(rest)};
}

// Unlike Find, parses each command's flags at its own level before going down. If --dir takes a
// value, {"--dir", "/tmp", "add", "x"} parses the first two words here, and "add" continues with
// {"x"}.
Result<std::pair<Command*, cli::Args>> Command::Traverse(const cli::Args& args) {
  cli::Args flags;
  bool inFlag = false;
  MergePersistentFlags();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.starts_with("--") && arg.find('=') == std::string::npos) {
      // A long flag without a default for a missing value expects the next word, which must not be
      // looked up as a command.
      inFlag = !hasNoOptDefVal(std::string_view(arg).substr(2), flags_);
      flags.push_back(arg);
      continue;
    }
    if (arg.starts_with("-") && arg.find('=') == std::string::npos && arg.size() == 2 &&
        !shortHasNoOptDefVal(std::string_view(arg).substr(1), flags_)) {
      inFlag = true;
      flags.push_back(arg);
      continue;
    }
    if (inFlag) {
      inFlag = false;
      flags.push_back(arg);
      continue;
    }
    if (isFlagArg(arg)) {
      flags.push_back(arg);
      continue;
    }
    Command* next = findNext(arg);
    // No child matches, so this command gets all the words back, flags included, and nothing has
    // been parsed at this level.
    if (!next) return std::pair<Command*, cli::Args>{this, args};
    if (Error err = ParseFlags(flags)) return Fail(err);
    return next->Traverse(cli::Args(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end()));
  }
  return std::pair<Command*, cli::Args>{this, args};
}

// A child is suggested for a near spelling, for a name that starts with the typed text, or for an
// entry in its SuggestFor. Case is ignored in all three.
std::vector<std::string> Command::SuggestionsFor(std::string_view typed) {
  std::vector<std::string> out;
  // Zero or a negative setting means the default distance of 2.
  int dist = SuggestionsMinimumDistance > 0 ? SuggestionsMinimumDistance : 2;
  std::string lowTyped = text::ToLower(typed);
  for (Command* c : Listed()) {
    if (!c->IsAvailableCommand()) continue;
    bool near = EditDistance(typed, c->Name(), true) <= dist;
    // Catches unfinished words that the distance misses: "rem" is 3 edits from "remove" but is its
    // beginning.
    bool prefix = text::HasPrefix(text::ToLower(c->Name()), lowTyped);
    bool listed = false;
    for (auto& w : c->SuggestFor)
      if (text::EqualFold(typed, w)) listed = true;
    if (near || prefix || listed) out.emplace_back(c->Name());
  }
  return out;
}

Error Command::ValidateArgs(const cli::Args& args) {
  // A command without a validator accepts whatever words it gets.
  if (!Args) return {};
  return Args(*this, args);
}

// --- running ----------------------------------------------------------------------------

namespace {
// Stands for "show help" inside execute; never leaves ExecuteContextC.
const Error& errHelp() {
  // Built once and shared: execute returns it and ExecuteContextC compares against it.
  static const Error e = errors::New("help requested");
  return e;
}
}  // namespace

// Help and version requests are answered before the arguments are validated, so they work even
// when the other words would be rejected. The pre-run hook and Run come last.
Error Command::execute(const cli::Args& a) {
  if (!Deprecated.empty())
    (void)WriteErr(fmt::format("Command {} is deprecated, {}\n", text::Quote(Name()), Deprecated));
  // Both default flags must exist before parsing, or --help and --version could be refused as
  // unknown.
  InitDefaultHelpFlag();
  InitDefaultVersionFlag();
  if (Error err = ParseFlags(a)) return GetFlagErrorFunc()(*this, err);

  // With parsing disabled, "--help" is an ordinary word that goes to Run with the others.
  if (!DisableFlagParsing) {
    auto help = flags_.GetBool("help");
    if (help && *help) return errHelp();
    if (Version) {
      auto version = flags_.GetBool("version");
      if (version && *version) {
        std::string t = VersionTemplate();
        const std::string text = Version();
        std::string out;
        static constexpr std::string_view key = "{{.Version}}";
        std::size_t pos = 0;
        // Each placeholder is replaced while copying into out, so a version text that contains the
        // placeholder itself is not expanded again. "app version {{.Version}}" with "1.2" gives
        // "app version 1.2".
        for (auto at = t.find(key); at != std::string::npos; at = t.find(key, pos)) {
          out.append(t, pos, at - pos);
          out += text;
          pos = at + key.size();
        }
        out.append(t, pos);
        return WriteOut(out);
      }
    }
  }
  // A command that merely groups others has nothing to run, so its help is shown.
  if (!Runnable()) return errHelp();

  // With parsing disabled the words pass on untouched; otherwise just those that the parser left
  // as positional.
  const cli::Args& args = DisableFlagParsing ? a : flags_.Positional();
  if (Error err = ValidateArgs(args)) return err;
  // Just the nearest hook runs, starting with this command's own. It receives the command being
  // executed and not the ancestor that defined it.
  for (Command* p = this; p; p = p->parent_) {
    if (p->PersistentPreRun) {
      if (Error err = p->PersistentPreRun(*this, args)) return err;
      break;
    }
  }
  return Run(*this, args);
}

ExecuteResult Command::ExecuteContextC(vn::Context ctx) {
  // Execution starts at the root, whichever command it was called on, so SetArgs has its effect
  // there.
  if (parent_) return Root()->ExecuteContextC(std::move(ctx));
  // This also creates x_, which the read of hasArgs below relies on.
  extra().ctx = ctx;
  InitDefaultHelpCmd();
  cli::Args args;
  if (x_->hasArgs) args = x_->args;
  // The completion command is added just when a word asks for it, and before Find, which has to
  // see it.
  for (const auto& a : args)
    if (a == CompleteRequestCmd || a == CompleteNoDescRequestCmd) {
      InitCompleteCmd();
      break;
    }

  auto found = Find(args);
  if (!found) {
    if (!SilenceErrors) {
      (void)WriteErr("Error: " + found.error().Message() + "\n");
      (void)WriteErr(fmt::format("Run '{} --help' for usage.\n", CommandPath()));
    }
    // No command was selected, so the root is reported along with the error.
    return {this, found.error()};
  }
  Command* cmd = found->first;
  Extra& cx = cmd->extra();
  // Empty when the root itself was selected, because findNext never recorded a word for it.
  if (cx.calledAs.empty()) cx.calledAs = std::string(cmd->Name());
  cx.ctx = ctx;  // the run's context, also when the tree runs again
  Error err = cmd->execute(found->second);
  if (err) {
    // A help request ends as success: the page is printed and the returned error is empty.
    if (err == errHelp()) {
      cmd->Help(args);
      return {cmd, {}};
    }
    // Setting the switch on either the command or the root is enough to silence the message; usage
    // below follows the same rule.
    if (!cmd->SilenceErrors && !SilenceErrors) (void)cmd->WriteErr("Error: " + err.Message() + "\n");
    if (!cmd->SilenceUsage && !SilenceUsage) (void)cmd->WriteErr(cmd->UsageString() + "\n");
  }
  return {cmd, err};
}

Error Command::Execute() { return ExecuteContextC(vn::Context::Background()).err; }

// --- default usage text ---------------------------------------------------------------------

std::string Command::UsageString() {
  std::string out = "Usage:\n";
  if (Runnable()) out += "  " + UseLine() + "\n";
  // A command that runs and also has subcommands gets both usage lines.
  if (HasAvailableSubCommands()) out += "  " + CommandPath() + " [command]\n";
  if (!Aliases.empty()) {
    out += "\nAliases:\n  " + std::string(Name());
    for (auto& a : Aliases) out += ", " + a;
    out += "\n";
  }
  if (!Example.empty()) out += "\nExamples:\n" + Example + "\n";
  if (HasAvailableSubCommands()) {
    std::size_t width = 0;
    // Measures the same commands that the loop below prints, so the padding there cannot go below
    // two spaces.
    for (Command* c : Commands())
      if (c->IsAvailableCommand() || c == helpCommand_) width = std::max(width, c->Name().size());
    out += "\nAvailable Commands:\n";
    for (Command* c : Commands()) {
      if (!(c->IsAvailableCommand() || c == helpCommand_)) continue;
      out += "  ";
      out += c->Name();
      // Aligns the descriptions: with "add" and "remove" the width is 6, so "add" is followed by 6
      // - 3 + 2 = 5 spaces.
      out.append(width - c->Name().size() + 2, ' ');
      out += c->Short + "\n";
    }
  }
  FlagSet local = LocalFlags();
  if (local.HasAvailableFlags()) out += "\nFlags:\n" + local.FlagUsages();
  // Leaves out names already shown as local, so a redefined flag appears under "Flags" and not
  // again here.
  FlagSet inherited = InheritedFlags();
  if (inherited.HasAvailableFlags()) out += "\nGlobal Flags:\n" + inherited.FlagUsages();
  if (HasAvailableSubCommands())
    out += fmt::format("\nUse \"{} [command] --help\" for more information about a command.\n", CommandPath());
  return out;
}

}  // namespace vn::platform::cli
