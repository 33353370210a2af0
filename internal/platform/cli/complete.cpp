// The hidden completion request commands that shell scripts call.
//
// The protocol: the request command gets the words typed so far, the last one
// being the word under completion (possibly empty). It prints one candidate a
// line ("value\tdescription", or the value alone without descriptions), then
// ":<directive>" and, on standard error, the directive in words.
#include <fmt/format.h>

#include "internal/platform/cli/cli.h"
#include "internal/platform/text/text.h"

namespace vn::platform::cli {

namespace {

// Bit n of the directive selects names[n], so 6 (bits 1 and 2) gives "no space, no file
// completion" and 0 gives "default". The table covers six bits, which is why 64 and above is
// rejected first; a new directive bit needs a new name, a higher limit and a longer loop.
std::string directiveText(CompDirective d) {
  if (d >= 64) return fmt::format("unexpected directive {}", d);
  static constexpr std::string_view names[] = {
      "error", "no space", "no file completion", "filter file extension", "filter directories", "keep order"};
  std::string out;
  for (int bit = 0; bit < 6; ++bit) {
    if (d & (1u << bit)) {
      if (!out.empty()) out += ", ";
      out += names[bit];
    }
  }
  return out.empty() ? "default" : out;
}

// Outcome of one completion request. cmd stays null until the command lookup succeeds, so the
// caller must have a fallback; err can be set with cmd already filled in.
struct CompletionRun {
  Command* cmd = nullptr;
  Completions result;
  Error err;
};

// Persistent flags are merged in before the lookup so that those of parent commands are found too.
// A one-letter name is tried as a shorthand first and then as a full name.
Flag* findFlag(Command& cmd, std::string_view name) {
  cmd.MergePersistentFlags();
  FlagSet& fs = cmd.Flags();
  if (name.size() == 1)
    if (Flag* f = fs.ShorthandLookup(name)) return f;
  return fs.Lookup(name);
}

// Offers the long and the short form independently: "-" matches both "--output" and "-o", while
// "--o" matches only the long one.
void flagNameCandidates(const Flag& f, std::string_view toComplete, std::vector<std::string>& out) {
  if (f.Hidden || !f.Deprecated().empty()) return;
  std::string name = "--" + f.Name;
  if (text::HasPrefix(name, toComplete)) out.push_back(name + "\t" + f.Usage);
  if (!f.Shorthand.empty()) {
    std::string sh = "-" + f.Shorthand;
    if (text::HasPrefix(sh, toComplete)) out.push_back(sh + "\t" + f.Usage);
  }
}

// Needs at least one word, since it takes back() and end() - 1; the request command's
// MinimumNArgs(1) ensures that. The steps run in order: find the command, decide whether the word
// is a flag's value, parse the earlier words, then collect candidates.
CompletionRun getCompletions(Command& request, const Args& words) {
  CompletionRun run;
  // The last word is the one being completed; the others are complete.
  Args args(words.begin(), words.end() - 1);
  std::string toComplete = words.back();

  auto found = request.Root()->Find(args);
  if (!found) {
    run.err = errors::Wrapf(found.error(), "unable to find a command for arguments [{}]", text::Join(args, " "));
    return run;
  }
  Command& cmd = *found->first;
  run.cmd = &cmd;
  Args finalArgs = std::move(found->second);
  cmd.SetContext(request.Context());
  if (!cmd.DisableFlagParsing) {
    // The help and version flags must exist before the flag lookup and the parse below, which both
    // rely on the command's full flag set.
    cmd.InitDefaultHelpFlag();
    cmd.InitDefaultVersionFlag();
  }

  // Is the word a flag's value? Either "--flag=val"/"-f=val" in the word
  // itself, or a flag taking a value in the previous word.
  Flag* flag = nullptr;
  bool flagError = false;
  if (!cmd.DisableFlagParsing) {
    std::string flagName;
    bool withEqual = false;
    Args trimmed = finalArgs;
    std::string last = toComplete;
    if (!toComplete.empty() && toComplete[0] == '-') {
      auto eq = toComplete.find('=');
      // "--output=js" has eq at 8, giving the name "output" and the value "js". For "-vf=js" the
      // letter just before the sign is taken, so the name is "f".
      if (eq != std::string::npos) {
        if (toComplete.starts_with("--")) flagName = toComplete.substr(2, eq - 2);
        else flagName = toComplete.substr(eq - 1, 1);
        last = toComplete.substr(eq + 1);
        withEqual = true;
      }
    } else if (!finalArgs.empty()) {
      const std::string& prev = finalArgs.back();
      // The size checks keep a bare "-" or "--" from counting as a flag.
      bool isFlag = (prev.size() >= 3 && prev.starts_with("--")) ||
                    (prev.size() >= 2 && prev[0] == '-' && prev[1] != '-');
      if (isFlag && prev.find('=') == std::string::npos) {
        flagName = prev.starts_with("--") ? prev.substr(2) : prev.substr(prev.size() - 1);
        // The flag still lacks its value, so parsing it would fail. It is dropped from a copy,
        // which replaces finalArgs only once the flag is known to take the value.
        trimmed.pop_back();
      }
    }
    if (!flagName.empty()) {
      flag = findFlag(cmd, flagName);
      if (!flag) {
        // Only noted here, because the parse below comes first and may report an error of its own.
        flagError = true;
      } else {
        if (!withEqual && !flag->NoOptDefVal.empty()) {
          flag = nullptr;  // a flag without value: complete an argument
        } else {
          finalArgs = std::move(trimmed);
          toComplete = last;
        }
      }
    }
  }

  // Parse what was typed so the completion functions see the flags.
  if (Error err = cmd.ParseFlags(finalArgs)) {
    run.err = errors::Wrapf(err, "error while parsing flags from args [{}]", text::Join(finalArgs, " "));
    return run;
  }
  if (flagError) {
    // An unknown flag before the word: nothing sensible to offer.
    return run;
  }
  if (!cmd.DisableFlagParsing) {
    FlagSet& fs = cmd.Flags();
    if (fs.Changed("help") || (cmd.Version && fs.Changed("version"))) {
      run.result.directive = CompNoFileComp;
      return run;
    }
    // From here finalArgs holds positional arguments only, so an empty list means the word is the
    // first argument. With flag parsing disabled it keeps all the earlier words.
    finalArgs = fs.Positional();
  }

  auto& out = run.result.candidates;
  CompDirective directive = cmd.DefaultCompDirective();
  if (flag) {
    auto ext = flag->Annotations.find(std::string(AnnotationFilenameExt));
    // An empty extension list falls through to the flag's completion function.
    if (ext != flag->Annotations.end() && !ext->second.empty()) {
      run.result = {ext->second, CompFilterFileExt};
      return run;
    }
    auto dirs = flag->Annotations.find(std::string(AnnotationSubdirsInDir));
    if (dirs != flag->Annotations.end()) {
      run.result.directive = CompFilterDirs;
      if (dirs->second.size() == 1) run.result.candidates = dirs->second;
      return run;
    }
  } else if (!toComplete.empty() && toComplete[0] == '-' && toComplete.find('=') == std::string::npos) {
    auto add = [&](Flag& f) {
      std::string_view t = f.Value->Type();
      bool repeatable = t.find("Slice") != std::string_view::npos || t.find("Array") != std::string_view::npos;
      // A flag already given is not offered again, unless its type name marks it as a list that
      // can be repeated.
      if (!f.Changed || repeatable) flagNameCandidates(f, toComplete, out);
    };
    cmd.InheritedFlags().VisitAll(add);
    cmd.LocalFlags().VisitAll(add);
    run.result.directive = CompNoFileComp;
    if (out.size() == 1 && out[0].ends_with("=")) run.result.directive = CompNoSpace;
    // A command that handles its own flags goes on, so its completion function can add to the flag
    // names.
    if (!cmd.DisableFlagParsing) return run;
  } else {
    // A local flag of the command already given means the command word is
    // complete: no subcommands then.
    bool localGiven = false;
    cmd.LocalNonPersistentFlags().VisitAll([&](Flag& f) { localGiven = localGiven || f.Changed; });
    if (finalArgs.empty() && !localGiven) {
      for (Command* sub : cmd.Listed()) {
        if (sub->IsAvailableCommand() || sub == cmd.HelpCommand()) {
          if (text::HasPrefix(sub->Name(), toComplete)) out.push_back(std::string(sub->Name()) + "\t" + sub->Short);
          // Set even when the name does not match the prefix: having subcommands to offer is
          // enough to turn file completion off, unless a completion function decides otherwise
          // below.
          directive = CompNoFileComp;
        }
      }
    }
    if (!cmd.ValidArgs.empty() && finalArgs.empty()) {
      for (auto& v : cmd.ValidArgs)
        if (text::HasPrefix(v, toComplete)) out.push_back(v);
      // Subcommand matches count here too. With no match at all, the completion function gets its
      // turn.
      if (!out.empty()) {
        run.result.directive = directive;
        return run;
      }
    }
  }

  // A flag without its own function gets an empty one, not the command's, so argument candidates
  // are never offered as flag values.
  CompletionFunc fn = flag ? (flag->Completion ? *flag->Completion : CompletionFunc()) : cmd.ValidArgsFunction;
  if (fn) {
    Completions got = fn(cmd, finalArgs, toComplete);
    out.insert(out.end(), std::make_move_iterator(got.candidates.begin()),
               std::make_move_iterator(got.candidates.end()));
    directive = got.directive;
  }
  run.result.directive = directive;
  return run;
}

}  // namespace

// Can be called repeatedly: an existing child with the request name is returned instead of adding
// a second one.
Command* Command::InitCompleteCmd() {
  for (auto& c : children_)
    if (c->Name() == CompleteRequestCmd) return c.get();
  auto cmd = std::make_unique<Command>();
  cmd->Use = std::string(CompleteRequestCmd) + " [command-line]";
  cmd->Aliases = {std::string(CompleteNoDescRequestCmd)};
  cmd->Short = "Request shell completion choices for the specified command-line";
  cmd->Long =
      "The program's completion scripts call this hidden command with the words typed\n"
      "so far; the last word is the one to complete.";
  cmd->Hidden = true;
  cmd->DisableFlagsInUseLine = true;
  // The words belong to another command, so something like "--output" must arrive here as a plain
  // argument and not be parsed as a flag of this one.
  cmd->DisableFlagParsing = true;
  cmd->Args = MinimumNArgs(1);
  cmd->Run = [](Command& self, const cli::Args& args) -> Error {
    CompletionRun run = getCompletions(self, args);
    // The error goes to the debug output only. The run continues, so the script still gets its
    // directive line, with no candidates before it.
    if (run.err) CompDebug("[Error] " + run.err.Message());
    bool noDesc = self.CalledAs() == CompleteNoDescRequestCmd;
    Command& target = run.cmd ? *run.cmd : self;
    std::string out;
    for (const std::string& cand : run.result.candidates) {
      std::string_view c = cand;
      // Without a tab, find returns npos and substr keeps the whole text. The newline cut below
      // works the same way and keeps a multi-line description from being read as further
      // candidates.
      if (noDesc) c = c.substr(0, c.find('\t'));
      c = c.substr(0, c.find('\n'));
      c = text::TrimSpace(c);
      out += c;
      out.push_back('\n');
    }
    out += fmt::format(":{}\n", run.result.directive);
    if (Error err = target.WriteOut(out)) return err;
    (void)target.WriteErr("Completion ended with directive: " + directiveText(run.result.directive) + "\n");
    return {};
  };
  return AddCommand(std::move(cmd));
}

}  // namespace vn::platform::cli
