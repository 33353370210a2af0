// Command-line parser: a tree of nested commands with local and persistent
// flags, argument validators, typo suggestions, help and shell-completion
// hooks.
//
// Building a command and running it:
//
//   using namespace vn::platform::cli;
//   auto root = std::make_unique<Command>();
//   root->Use = "vn";
//   root->SilenceErrors = root->SilenceUsage = true;  // the caller reports
//   root->Args = ArbitraryArgs;
//   std::string repo;
//   root->PersistentFlags().StringVar(&repo, "repo", "R", "", "Select a repository as `OWNER/REPO`");
//
//   auto list = std::make_unique<Command>();
//   list->Use = "list [<state>]";
//   list->Aliases = {"ls"};
//   list->Args = MaximumNArgs(1);
//   std::int64_t limit = 0;
//   list->Flags().Int64Var(&limit, "limit", "L", 30, "Maximum number of results");
//   list->Run = [&](Command& cmd, const Args& args) -> vn::Error {
//     return cmd.WriteOut(fmt::format("{} {} {}\n", repo, limit, args.size()));
//   };
//   root->AddCommand(std::move(list));
//
//   root->SetOut(streams.Out);  // any shared handle with Write(string_view)
//   root->SetArgs({"--repo", "o/r", "list", "-L50"});  // without the program name
//   auto [found, err] = root->ExecuteContextC(ctx);    // found: the list command
//
// Finding the command walks the words that are not flags (skipping the values
// of flags that take one) down the tree by name and alias; the rest are the
// command's arguments. Flags may come anywhere, "--" ends them. The persistent
// flags of every ancestor apply to a command. Then, in order: the flags are
// parsed (errors pass the flag error hook), -h/--help runs the help function,
// --version prints the version template, a command without Run prints its
// help, the validator checks the arguments, the nearest PersistentPreRun runs,
// and finally Run.
//
// Completion: the hidden command "__complete" (alias "__completeNoDesc") gets
// the words typed so far and prints the candidates of the ValidArgsFunction,
// a flag's completion function, subcommand names or flag names, then
// ":<directive>".
//
// A command may build its subcommands on first need (SetCommandBuilder): a
// word looked up builds the one it names, a listing builds the rest.
//
// Lifetimes: a parent owns its children; flags live in shared Flag objects so
// one flag can sit in several sets (a persistent flag of the root is the very
// same object in every descendant's merged set). Name() views Use. The tree is
// not thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/platform/context/context.h"
#include "internal/platform/errors/errors.h"

namespace vn::platform::cli {

class Command;
class FlagSet;
using Args = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Streams. A command writes through functions so that any stream type fits;
// SetOut/SetErr/SetIn also take a shared handle to any object with
// `vn::Error Write(std::string_view)` / `vn::Result<std::size_t> Read(std::span<char>)`.
using WriteFunc = std::function<vn::Error(std::string_view)>;
using ReadFunc = std::function<vn::Result<std::size_t>(std::span<char>)>;

// Writers on the process's descriptors 1 and 2 and a reader on 0.
WriteFunc StdoutWriter();
WriteFunc StderrWriter();
ReadFunc StdinReader();

// ---------------------------------------------------------------------------
// The text package's ParseDuration on std::chrono values (text::FormatDuration
// writes them back): an optional sign and one or more decimal numbers with a
// unit each (ns, us, µs, ms, s, m, h); "0" alone is allowed. Errors read
// `time: invalid duration "x"`, `time: unknown unit "x" in duration "1x"`,
// `time: missing unit in duration "1"`.
vn::Result<std::chrono::nanoseconds> ParseDuration(std::string_view s);

// ---------------------------------------------------------------------------
// Flag values.

// The value behind one flag. Set receives the text typed; String gives the
// current value as text (the default shown in help); Type names the kind
// ("string", "bool", "int", "int64", "uint", "float64", "stringSlice",
// "stringArray", "stringToString", "duration", "count", or a custom type's
// own name).
class Value {
 public:
  virtual ~Value() = default;
  virtual vn::Error Set(std::string_view text) = 0;
  virtual std::string String() const = 0;
  virtual std::string_view Type() const = 0;
};

// A value holding a list that can be read and replaced as a whole (the
// string-slice and string-array flags).
class SliceValue {
 public:
  virtual ~SliceValue() = default;
  virtual std::vector<std::string> GetSlice() const = 0;
  virtual vn::Error Replace(std::vector<std::string> items) = 0;
  virtual vn::Error Append(std::string item) = 0;
};

// Completion of a flag value or a positional argument.
using CompDirective = unsigned;
inline constexpr CompDirective CompDefault = 0;
inline constexpr CompDirective CompError = 1;
inline constexpr CompDirective CompNoSpace = 2;
inline constexpr CompDirective CompNoFileComp = 4;
inline constexpr CompDirective CompFilterFileExt = 8;
inline constexpr CompDirective CompFilterDirs = 16;
inline constexpr CompDirective CompKeepOrder = 32;

// A candidate is "value" or "value\tdescription".
struct Completions {
  std::vector<std::string> candidates;
  CompDirective directive = CompDefault;
};
// (command, arguments given so far, the text being completed)
using CompletionFunc = std::function<Completions(Command& cmd, const Args& args, std::string_view toComplete)>;

// Flag annotation keys the completion machinery reads itself: file names with
// the listed extensions (empty list: any file), and directories (optionally
// below the one listed directory).
inline constexpr std::string_view AnnotationFilenameExt = "cli.filename-ext";
inline constexpr std::string_view AnnotationSubdirsInDir = "cli.subdirs-in-dir";

// Annotations of a flag: key to list of texts. The map is created on first
// write, since most flags carry none and trees are built on every run.
class FlagAnnotations {
 public:
  using Map = std::map<std::string, std::vector<std::string>, std::less<>>;
  FlagAnnotations() = default;
  FlagAnnotations(const FlagAnnotations& o) : m_(o.m_ ? std::make_unique<Map>(*o.m_) : nullptr) {}
  FlagAnnotations& operator=(const FlagAnnotations& o) {
    m_ = o.m_ ? std::make_unique<Map>(*o.m_) : nullptr;
    return *this;
  }
  FlagAnnotations(FlagAnnotations&&) noexcept = default;
  FlagAnnotations& operator=(FlagAnnotations&&) noexcept = default;
  std::vector<std::string>& operator[](std::string_view key);
  Map::const_iterator find(std::string_view key) const;
  Map::const_iterator begin() const;
  Map::const_iterator end() const;
  bool contains(std::string_view key) const { return find(key) != end(); }
  std::size_t size() const { return m_ ? m_->size() : 0; }
  bool empty() const { return size() == 0; }
  void erase(std::string_view key);

 private:
  static const Map& none();
  std::unique_ptr<Map> m_;
};

struct Flag {
  std::string Name;             // without dashes
  std::string Shorthand;        // one ASCII character or empty
  std::string Usage;            // may hold the value placeholder in back-quotes
  std::string DefValue;         // the value's text when the flag was defined
  std::string NoOptDefVal;      // value used when given without argument ("true" for bools)
  cli::Value* Value = nullptr;  // owned by the flag
  bool Changed = false;         // given on the command line (or Set), even when empty
  bool Hidden = false;
  FlagAnnotations Annotations;
  // Set by RegisterFlagCompletionFunc.
  std::unique_ptr<CompletionFunc> Completion;
  // Holds a custom value given to Var; built-in values live beside the flag.
  std::unique_ptr<cli::Value> OwnedValue;

  // A deprecated flag is marked so in usages; a deprecated shorthand still
  // works but usages leave it out. Empty: not deprecated.
  std::string_view Deprecated() const;
  std::string_view ShorthandDeprecated() const;
  void MarkDeprecated(std::string message);
  void MarkShorthandDeprecated(std::string message);

 private:
  struct Deprecation {
    std::string flag, shorthand;
  };
  std::unique_ptr<Deprecation> deprecation_;
};

using FlagPtr = std::shared_ptr<Flag>;

// A separate flag object with the same texts, state, annotations and
// completion, writing to the same value (the copy keeps the original alive).
// For presenting flags differently, e.g. in help, without touching the tree.
FlagPtr CopyFlag(const FlagPtr& flag);

// "Vorna instance `URL`" gives {"URL", "Vorna instance URL"}; without
// back-quotes the name is the type's display name ("" for bools, "int" for
// int64, "strings" for string slices, ...).
std::pair<std::string, std::string> UnquoteUsage(const Flag& flag);

// The usage lines of FlagSet::FlagUsages for the visible ones of `flags`, in
// that order. Trimmed, the lines lose the blanks they all start with, and the
// newlines at the end. `usageOf`, when set, gives each flag's text in place
// of its Usage.
std::string FlagUsageLines(std::span<const Flag* const> flags, bool trimIndent,
                           const std::function<std::string_view(const Flag&)>& usageOf);

// A command line that names a flag the command does not know, or gives a
// flag no value. The text is the parser's; Name is the flag as typed, without
// dashes (one character for a shorthand).
class FlagError : public vn::ErrorNode {
 public:
  enum Kind { Unknown, MissingValue };
  FlagError(Kind kind, std::string name, bool shorthand, std::string text)
      : kind(kind), Name(std::move(name)), Shorthand(shorthand), text_(std::move(text)) {}
  std::string Message() const override { return text_; }

  Kind kind;
  std::string Name;
  bool Shorthand;

 private:
  std::string text_;
};

// A set of flags. Copies share the Flag objects.
class FlagSet {
 public:
  FlagSet() = default;
  // Copies share the flags, not the parse results.
  FlagSet(const FlagSet& o) : flags_(o.flags_), sort_(o.sort_) {}
  FlagSet& operator=(const FlagSet& o) {
    flags_ = o.flags_;
    sort_ = o.sort_;
    parse_.reset();
    return *this;
  }
  FlagSet(FlagSet&&) noexcept = default;
  FlagSet& operator=(FlagSet&&) noexcept = default;

  // Definitions. Each returns the new flag, so callers can set NoOptDefVal,
  // Hidden or annotations on it. The target is set to the default at once.
  // Defining a name or shorthand twice in one set is a programming error and
  // aborts.
  Flag* StringVar(std::string* p, std::string_view name, std::string_view shorthand, std::string_view def,
                  std::string_view usage);
  Flag* BoolVar(bool* p, std::string_view name, std::string_view shorthand, bool def, std::string_view usage);
  Flag* IntVar(int* p, std::string_view name, std::string_view shorthand, int def, std::string_view usage);
  Flag* Int64Var(std::int64_t* p, std::string_view name, std::string_view shorthand, std::int64_t def,
                 std::string_view usage);
  Flag* UintVar(unsigned* p, std::string_view name, std::string_view shorthand, unsigned def, std::string_view usage);
  Flag* Float64Var(double* p, std::string_view name, std::string_view shorthand, double def, std::string_view usage);
  // Comma-separated items with CSV quoting; every use after the first appends.
  Flag* StringSliceVar(std::vector<std::string>* p, std::string_view name, std::string_view shorthand,
                       std::vector<std::string> def, std::string_view usage);
  // Each use appends one item; commas are not split.
  Flag* StringArrayVar(std::vector<std::string>* p, std::string_view name, std::string_view shorthand,
                       std::vector<std::string> def, std::string_view usage);
  Flag* DurationVar(std::chrono::nanoseconds* p, std::string_view name, std::string_view shorthand,
                    std::chrono::nanoseconds def, std::string_view usage);
  // "k=v" pairs, several at once as CSV ("a=1,b=2"); later uses add keys.
  Flag* StringToStringVar(std::map<std::string, std::string>* p, std::string_view name, std::string_view shorthand,
                          std::map<std::string, std::string> def, std::string_view usage);
  // Each bare use adds one; "-vvv" counts three.
  Flag* CountVar(int* p, std::string_view name, std::string_view shorthand, std::string_view usage);
  // A flag with a custom value; DefValue is the value's String() now.
  Flag* Var(std::unique_ptr<cli::Value> value, std::string_view name, std::string_view shorthand,
            std::string_view usage);

  // The same with storage owned by the flag.
  std::string* String(std::string_view name, std::string_view shorthand, std::string_view def, std::string_view usage);
  bool* Bool(std::string_view name, std::string_view shorthand, bool def, std::string_view usage);
  int* Int(std::string_view name, std::string_view shorthand, int def, std::string_view usage);
  std::vector<std::string>* StringSlice(std::string_view name, std::string_view shorthand, std::vector<std::string> def,
                                        std::string_view usage);

  // Adds an existing flag object (shared); a name already present is kept.
  void AddFlag(FlagPtr flag);
  // Adds every flag of `other` whose name is not present yet.
  void AddFlagSet(const FlagSet& other);

  Flag* Lookup(std::string_view name) const;
  FlagPtr LookupShared(std::string_view name) const;
  Flag* ShorthandLookup(std::string_view shorthand) const;
  bool Changed(std::string_view name) const;
  bool HasFlags() const { return !flags_.empty(); }
  // Some flag is not hidden.
  bool HasAvailableFlags() const;
  // Sets the value as if typed and marks the flag changed. Errors: "no such
  // flag -%s", or the value's own error.
  vn::Error Set(std::string_view name, std::string_view value);
  vn::Error SetAnnotation(std::string_view name, std::string_view key, std::vector<std::string> values);

  // In name order, or in definition order when sorting is off.
  void VisitAll(const std::function<void(Flag&)>& fn) const;
  // Only the flags that were changed.
  void Visit(const std::function<void(Flag&)>& fn) const;
  void SetSortFlags(bool sort) { sort_ = sort; }
  bool SortFlags() const { return sort_; }
  // Flags in definition order.
  const std::vector<FlagPtr>& All() const { return flags_; }

  // Typed getters. Errors: "flag accessed but not defined: %s",
  // "trying to get %s value of flag of type %s".
  vn::Result<std::string> GetString(std::string_view name) const;
  vn::Result<bool> GetBool(std::string_view name) const;
  vn::Result<int> GetInt(std::string_view name) const;
  vn::Result<std::int64_t> GetInt64(std::string_view name) const;
  vn::Result<unsigned> GetUint(std::string_view name) const;
  vn::Result<double> GetFloat64(std::string_view name) const;
  vn::Result<std::vector<std::string>> GetStringSlice(std::string_view name) const;
  vn::Result<std::vector<std::string>> GetStringArray(std::string_view name) const;
  vn::Result<std::chrono::nanoseconds> GetDuration(std::string_view name) const;
  vn::Result<int> GetCount(std::string_view name) const;
  vn::Result<std::map<std::string, std::string>> GetStringToString(std::string_view name) const;

  // Parses the words: flags are set, everything else (and everything after
  // "--") becomes the positional arguments.
  vn::Error Parse(const Args& args);
  bool Parsed() const { return parse_ != nullptr; }
  const Args& Positional() const;
  std::size_t NArg() const { return Positional().size(); }
  // The number of positional arguments before "--", or -1 when there was none.
  int ArgsLenAtDash() const { return parse_ ? parse_->argsLenAtDash : -1; }
  // Notices of the last Parse about deprecated flags used, one per line.
  std::string_view Notices() const { return parse_ ? std::string_view(parse_->notices) : ""; }

  // The aligned usage lines of the visible flags, one per flag, each ending
  // in a newline: "  -R, --repo OWNER/REPO   Select ... (default "x")".
  std::string FlagUsages() const;

 private:
  template <class V, class... A>
  friend Flag* defineFlag(FlagSet& fs, std::string_view name, std::string_view shorthand, std::string_view usage,
                          A&&... args);
  Flag* insert(FlagPtr flag, std::string_view name, std::string_view shorthand, std::string_view usage);
  std::vector<Flag*> sorted() const;
  vn::Error setFlag(Flag& flag, std::string_view value);
  vn::Error parseLong(std::string_view s, std::size_t& i, const Args& args);
  vn::Error parseShort(std::string_view s, std::size_t& i, const Args& args);

  struct ParseState {
    Args args;
    int argsLenAtDash = -1;
    std::string notices;
  };
  std::vector<FlagPtr> flags_;
  std::unique_ptr<ParseState> parse_;  // made by Parse
  bool sort_ = true;
};

// ---------------------------------------------------------------------------
// Argument validators.
using ArgsFunc = std::function<vn::Error(Command& cmd, const Args& args)>;

// "unknown command %q for %q" for the first argument and the command's path.
vn::Error NoArgs(Command& cmd, const Args& args);
vn::Error ArbitraryArgs(Command& cmd, const Args& args);
ArgsFunc ExactArgs(int n);             // "accepts %d arg(s), received %d"
ArgsFunc MaximumNArgs(int n);          // "accepts at most %d arg(s), received %d"
ArgsFunc MinimumNArgs(int n);          // "requires at least %d arg(s), only received %d"
ArgsFunc RangeArgs(int min, int max);  // "accepts between %d and %d arg(s), received %d"

using RunFunc = std::function<vn::Error(Command& cmd, const Args& args)>;
using HelpFunc = std::function<void(Command& cmd, const Args& args)>;
using FlagErrorFunc = std::function<vn::Error(Command& cmd, vn::Error err)>;

struct Group {
  std::string ID;
  std::string Title;
};

// Levenshtein distance byte by byte; with ignoreCase, ASCII letters compare
// case-insensitively.
int EditDistance(std::string_view a, std::string_view b, bool ignoreCase);

// The names of the hidden completion request commands.
inline constexpr std::string_view CompleteRequestCmd = "__complete";
inline constexpr std::string_view CompleteNoDescRequestCmd = "__completeNoDesc";

// What ExecuteContextC returns: the command that was found (nullptr only when
// none could be), and the error.
struct ExecuteResult {
  Command* command = nullptr;
  vn::Error err;
};

// Subcommands built when they are first needed. `named` builds the one a word
// names and returns it (null when it names none); `rest` builds every other.
// With a `listing`, lists that read only names, summaries and groups (help,
// suggestions, completion of command names) take stand-ins from it for the
// subcommands not built yet, and `named` knows every subcommand: a word it
// does not name names none, and builds nothing.
struct CommandBuilder {
  std::function<Command*(Command& parent, std::string_view word)> named;
  std::function<void(Command& parent)> rest;
  std::function<std::vector<std::unique_ptr<Command>>(Command& parent)> listing;
};

// ---------------------------------------------------------------------------
class Command {
 public:
  Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  // Texts. Use is "name args..."; the name is its first word.
  std::string Use;
  std::string Short;
  std::string Long;
  std::string Example;
  std::vector<std::string> Aliases;
  // Words for which this command is suggested, beside the ones near its name.
  std::vector<std::string> SuggestFor;
  // Edit distance within which subcommands are suggested; 0 means 2.
  int SuggestionsMinimumDistance = 0;
  bool DisableSuggestions = false;
  bool Hidden = false;
  // Shown when the command is used; a deprecated command is not available.
  std::string Deprecated;
  std::string GroupID;
  std::map<std::string, std::string> Annotations;
  // The program's own declarations about the command; the parser never reads
  // them.
  std::shared_ptr<void> Traits;
  // Makes the version text when --version asks for it (a start should not
  // pay for it); a command with one has a --version flag.
  std::function<std::string()> Version;
  // Words for the first argument's completion.
  std::vector<std::string> ValidArgs;

  bool SilenceErrors = false;  // on the root: the parser prints no error
  bool SilenceUsage = false;   // on the root: the parser prints no usage on error
  bool DisableFlagsInUseLine = false;
  // Every word after the command goes to the action as an argument.
  bool DisableFlagParsing = false;

  ArgsFunc Args;  // empty: any arguments (a root with subcommands refuses unknown words)
  RunFunc Run;
  // Runs before the action of this command and of every descendant that has
  // no hook of its own closer to it.
  RunFunc PersistentPreRun;
  CompletionFunc ValidArgsFunction;

  // Tree.
  Command* AddCommand(std::unique_ptr<Command> cmd);
  std::unique_ptr<Command> RemoveCommand(Command* cmd);
  // Children sorted by name (built first when a builder holds some back).
  const std::vector<std::unique_ptr<Command>>& Children();
  std::vector<Command*> Commands();
  // The subcommands for a list of names and summaries, sorted by name: with a
  // builder's listing, the built ones and stand-ins for the rest (which no
  // lookup finds); else Commands().
  std::vector<Command*> Listed();
  // Subcommands come from `b` when a word names one or the list is read; the
  // ones added directly stay.
  void SetCommandBuilder(CommandBuilder b);
  // The subcommands built so far, in the order they were added; builds
  // nothing.
  std::vector<Command*> BuiltCommands() const;
  // The subcommand already built with this name or alias; builds nothing.
  Command* Built(std::string_view word) const;
  // Builds every subcommand the builder still holds back.
  void BuildCommands();
  // Whether the builder still holds some back.
  bool CommandsPending() const { return builder_ != nullptr; }
  Command* Parent() const { return parent_; }
  Command* Root();
  bool HasParent() const { return parent_ != nullptr; }
  bool HasSubCommands() const { return !children_.empty() || builder_; }
  bool HasAvailableSubCommands();
  bool HasAlias(std::string_view name) const;

  std::string_view Name() const;
  // The name it was invoked by (an alias or the name), once found.
  std::string_view CalledAs() const;
  // "vn issue list".
  std::string CommandPath() const;
  // The parent's path, a blank and Use, with " [flags]" when the command has
  // visible flags and the text does not already say "[flags]".
  std::string UseLine();
  bool Runnable() const { return static_cast<bool>(Run); }
  // Not hidden, not deprecated, not its parent's help command, and runnable or
  // holding an available subcommand.
  bool IsAvailableCommand();
  // Not runnable, not deprecated, not hidden, and every subcommand is such a
  // command too: a command that only carries help text.
  bool IsAdditionalHelpTopicCommand();

  // Help groups.
  void AddGroup(std::string id, std::string title);
  const std::vector<Group>& Groups() const;
  bool ContainsGroup(std::string_view id) const;

  // Flags. Flags() holds the local flags; after ParseFlags (or LocalFlags,
  // InheritedFlags, Find) it also holds the persistent flags of the command
  // and its ancestors.
  FlagSet& Flags() { return flags_; }
  FlagSet& PersistentFlags() { return pflags_; }
  // This command's own flags: local ones and its own persistent ones.
  FlagSet LocalFlags();
  // Persistent flags of the ancestors that the command does not shadow.
  FlagSet InheritedFlags();
  // Local flags that are not persistent.
  FlagSet LocalNonPersistentFlags();
  // A flag by name among the local, own persistent and inherited ones.
  Flag* LookupFlag(std::string_view name);
  // Merges the persistent flags of this command and its ancestors into Flags().
  void MergePersistentFlags();
  vn::Error ParseFlags(const cli::Args& args);
  // A flag that does not exist or already has a function is a fault of the
  // tree's making, kept for the tree's checks rather than returned.
  void RegisterFlagCompletionFunc(std::string_view flagName, CompletionFunc fn);
  // The faults of the registrations above, one line each, and those the
  // program records of its own making.
  std::vector<std::string> RegistrationFaults() const;
  void AddRegistrationFault(std::string fault);
  CompletionFunc FlagCompletionFunc(std::string_view flagName);
  // Annotations the completion machinery reads (AnnotationFilenameExt,
  // AnnotationSubdirsInDir).
  vn::Error MarkFlagFilename(std::string_view name, std::vector<std::string> extensions = {});
  vn::Error MarkFlagDirname(std::string_view name);

  // Hooks inherited from the nearest ancestor that sets them.
  void SetFlagErrorFunc(FlagErrorFunc fn);
  FlagErrorFunc GetFlagErrorFunc() const;
  void SetHelpFunc(HelpFunc fn);
  HelpFunc GetHelpFunc() const;
  // Runs the help function on this command.
  void Help(const cli::Args& args = {});
  void SetVersionTemplate(std::string tmpl);
  // "{{.Version}}" in it stands for Version.
  std::string VersionTemplate() const;
  // The completion result used when nothing more specific applies; inherited.
  void SetDefaultCompDirective(CompDirective d);
  CompDirective DefaultCompDirective() const;

  // The help command: a replacement given here, or the default one, attached
  // by InitDefaultHelpCmd when the command has subcommands (Execute calls it).
  void SetHelpCommand(std::unique_ptr<Command> cmd);
  Command* HelpCommand() const { return helpCommand_; }
  void SetHelpCommandGroupID(std::string id);
  void InitDefaultHelpCmd();
  // The -h/--help flag ("help for <name>") and, with a version, --version/-v.
  void InitDefaultHelpFlag();
  void InitDefaultVersionFlag();
  // Attaches the hidden __complete command (alias __completeNoDesc) and
  // returns it.
  Command* InitCompleteCmd();
  // Attaches "completion" with one subcommand per shell (bash, zsh, fish,
  // powershell), each printing its script; only on a command with
  // subcommands, and not when one named "completion" exists.
  void InitDefaultCompletionCmd();

  // Streams, inherited from the parent when not set.
  void SetOut(WriteFunc w);
  void SetErr(WriteFunc w);
  void SetIn(ReadFunc r);
  // clang-format off
  template <class W>
    requires requires(W& w, std::string_view s) { { w.Write(s) } -> std::same_as<vn::Error>; }
  // clang-format on
  void SetOut(std::shared_ptr<W> w) {
    SetOut(WriteFunc([w = std::move(w)](std::string_view s) { return w->Write(s); }));
  }
  // clang-format off
  template <class W>
    requires requires(W& w, std::string_view s) { { w.Write(s) } -> std::same_as<vn::Error>; }
  // clang-format on
  void SetErr(std::shared_ptr<W> w) {
    SetErr(WriteFunc([w = std::move(w)](std::string_view s) { return w->Write(s); }));
  }
  template <class R>
    requires requires(R& r, std::span<char> b) { r.Read(b); }
  void SetIn(std::shared_ptr<R> r) {
    SetIn(ReadFunc([r = std::move(r)](std::span<char> b) { return r->Read(b); }));
  }
  WriteFunc OutOrStdout() const;
  WriteFunc ErrOrStderr() const;
  ReadFunc InOrStdin() const;
  vn::Error WriteOut(std::string_view text) const { return OutOrStdout()(text); }
  vn::Error WriteErr(std::string_view text) const { return ErrOrStderr()(text); }

  // The context of the run (Background before one).
  vn::Context Context() const;
  void SetContext(vn::Context ctx);

  // Running. SetArgs gives the words (without the program name); Execute*
  // run on the root whatever command they are called on.
  void SetArgs(cli::Args args);
  ExecuteResult ExecuteContextC(vn::Context ctx);
  vn::Error ExecuteContext(vn::Context ctx) { return ExecuteContextC(std::move(ctx)).err; }
  vn::Error Execute();

  // The command the words name, following names and aliases, and the words
  // left over (flags included). Errors only for a root with subcommands but no
  // validator given an unknown word.
  vn::Result<std::pair<Command*, cli::Args>> Find(const cli::Args& args);
  // Like Find, but parses the flags met on the way on each command.
  vn::Result<std::pair<Command*, cli::Args>> Traverse(const cli::Args& args);
  // Names of the available subcommands near `typed` (edit distance within the
  // suggestion distance, ignoring case), beginning with it, or listing it among
  // their SuggestFor words; in name order, each once.
  std::vector<std::string> SuggestionsFor(std::string_view typed);
  vn::Error ValidateArgs(const cli::Args& args);

  // The simple default help and usage texts.
  std::string UsageString();

 private:
  vn::Error execute(const cli::Args& args);
  Command* findNext(std::string_view word);
  cli::Args stripFlags(const cli::Args& args);
  cli::Args argsMinusFirst(const cli::Args& args, std::string_view word);
  void sortChildren();
  void complete(const cli::Args& args);

  struct Extra;  // state most commands never need, made on first use
  Extra& extra();

  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;
  std::unique_ptr<CommandBuilder> builder_;
  FlagSet flags_;
  FlagSet pflags_;
  Command* helpCommand_ = nullptr;
  std::unique_ptr<Extra> x_;
  bool sorted_ = true;
};

// The completion script of a shell ("bash", "zsh", "fish", "powershell";
// empty for any other) for the program `prog`.
std::string GenCompletionScript(std::string_view shell, std::string_view prog, bool descriptions);

// Appends a line to the completion debug log: the file named by the
// environment variable BASH_COMP_DEBUG_FILE, when set. Nothing reaches the
// terminal.
void CompDebug(std::string_view line);

}  // namespace vn::platform::cli
