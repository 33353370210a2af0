/*
 * Builds shell completions out of candidate lists and gives commands their default ones. A
 * candidate is a single string, a value optionally followed by a tab and a description, and all
 * filtering and duplicate checks here look at the value alone. The combinators wrap one completion
 * function in another and hold it by value, so they can be nested freely. completeCommand changes
 * only what it finds on a command, so it has to run after the command's flags and own completions
 * are set.
 */
#include "internal/app/frame/completion.h"

#include <algorithm>
#include <array>

#include "internal/app/frame/command.h"
#include "internal/app/frame/file_flags.h"
#include "internal/app/frame/output.h"
#include "internal/platform/text/text.h"
#include "internal/terminal/safe_writer.h"

namespace vn::app {

namespace {

// The result is a view into `candidate` and must not outlive it. "main\tdefault" gives "main";
// without a tab the whole text is the value.
std::string_view valueOf(std::string_view candidate) {
  auto tab = candidate.find('\t');
  return tab == std::string_view::npos ? candidate : candidate.substr(0, tab);
}

// Names are compared whole. One that ends in "-file" needs no entry, as namesFile accepts the
// suffix, and the array size must grow with the list.
constexpr std::array<std::string_view, 8> fileFlags = {"asset", "attachment", "client-cert", "client-key",
                                                       "file",  "input",      "output",      "ssh-key"};

}  // namespace

bool namesFile(const cli::Flag& f) {
  if (text::HasSuffix(f.Name, "-file")) return true;
  if (std::find(fileFlags.begin(), fileFlags.end(), f.Name) != fileFlags.end()) return true;
  return f.Annotations.contains(cli::AnnotationFilenameExt);
}

std::vector<std::string> matching(const std::vector<std::string>& candidates, std::string_view typed) {
  std::vector<std::string> out;
  for (const auto& c : candidates) {
    // Checked before the prefix, so the scan ends as soon as the list is full. An empty `typed`
    // matches every value and yields the first 50.
    if (out.size() == completionLimit) break;
    if (text::HasPrefix(valueOf(c), typed)) out.push_back(c);
  }
  return out;
}

std::vector<std::string> describeCandidates(const std::vector<std::pair<std::string, std::string>>& picked) {
  std::vector<std::string> out;
  for (const auto& [value, description] : picked) {
    // SafeLine turns tabs and line breaks into blanks, so those values drop too.
    if (value.empty() || terminal::SafeLine(value) != value) continue;
    // Splitting and rejoining leaves no tab in the description, so the one added below is the only
    // tab and valueOf cuts at the right place.
    auto words = text::Fields(terminal::SafeLine(description));
    auto line = text::Join(words, " ");
    out.push_back(line.empty() ? value : value + "\t" + line);
  }
  return out;
}

cli::CompletionFunc completeValues(std::vector<std::string> values) {
  return [values = std::move(values)](cli::Command&, const cli::Args&, std::string_view typed) {
    return cli::Completions{matching(values, typed), cli::CompNoFileComp};
  };
}

cli::CompletionFunc commaSeparated(cli::CompletionFunc inner) {
  return [inner = std::move(inner)](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    // For "a,b,ma" the head is "a,b," and the tail "ma". The inner function sees just the tail,
    // and its "main" goes back as "a,b,main", because a candidate stands for the whole word typed.
    auto comma = typed.rfind(',');
    std::string head = comma == std::string_view::npos ? std::string() : std::string(typed.substr(0, comma + 1));
    std::string_view tail = comma == std::string_view::npos ? typed : typed.substr(comma + 1);
    std::vector<std::string> given = head.empty() ? std::vector<std::string>{} : text::Split(head, ",");
    auto res = inner(cmd, args, tail);
    cli::Completions out;
    // Added to the inner directive, not put in its place, so that another comma can follow the
    // completed value directly.
    out.directive = res.directive | cli::CompNoSpace;
    for (auto& c : res.candidates) {
      auto v = valueOf(c);
      if (std::find(given.begin(), given.end(), v) != given.end()) continue;
      out.candidates.push_back(head + c);
    }
    return out;
  };
}

cli::CompletionFunc mergeCompletions(std::vector<cli::CompletionFunc> sources) {
  return [sources = std::move(sources)](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    std::vector<std::string> merged;
    std::vector<std::string> seen;
    for (const auto& source : sources) {
      for (auto& c : source(cmd, args, typed).candidates) {
        std::string v(valueOf(c));
        // The first source to offer a value wins, description included, so the order of `sources`
        // matters. Their directives are not carried over.
        if (std::find(seen.begin(), seen.end(), v) != seen.end()) continue;
        seen.push_back(std::move(v));
        merged.push_back(std::move(c));
      }
    }
    return cli::Completions{matching(merged, typed), cli::CompNoFileComp};
  };
}

cli::CompletionFunc withoutGiven(cli::CompletionFunc inner) {
  return [inner = std::move(inner)](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    auto res = inner(cmd, args, typed);
    // Drops values that already stand among the arguments; the inner directive stays as it was.
    std::erase_if(res.candidates,
                  [&](const std::string& c) { return std::find(args.begin(), args.end(), valueOf(c)) != args.end(); });
    return res;
  };
}

cli::CompletionFunc firstArg(cli::CompletionFunc inner) {
  return [inner = std::move(inner)](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    if (!args.empty()) return cli::Completions{{}, cli::CompNoFileComp};
    return inner(cmd, args, typed);
  };
}

cli::CompletionFunc pathArgs(std::size_t position, cli::CompletionFunc before, bool repeat, cli::CompletionFunc path) {
  return [=](cli::Command& cmd, const cli::Args& args, std::string_view typed) {
    // With position 1 and no repeat, the first argument goes to `before`, the second to `path`,
    // and a third gets nothing. With position 0 `before` is never called.
    if (args.size() < position) return before(cmd, args, typed);
    if (args.size() == position || repeat) return path(cmd, args, typed);
    return cli::Completions{{}, cli::CompNoFileComp};
  };
}

cli::Completions completeFiles(cli::Command&, const cli::Args&, std::string_view) {
  return cli::Completions{{}, cli::CompDefault};
}

cli::Completions completeDirectories(cli::Command&, const cli::Args&, std::string_view) {
  return cli::Completions{{}, cli::CompFilterDirs};
}

void completeDefaults(cli::Command& cmd) {
  // Each pass wraps an argument completion once more. The candidates stay the same, but one pass
  // per tree is enough.
  completeCommand(cmd);
  for (auto* child : cmd.Commands()) completeDefaults(*child);
}

void completeCommand(cli::Command& cmd) {
  if (cmd.ValidArgsFunction) cmd.ValidArgsFunction = withoutGiven(cmd.ValidArgsFunction);
  // The flags the command defines itself, read in place: LocalFlags would
  // copy every set and merge the inherited flags in, for each command built.
  auto inherited = [&cmd](const cli::Flag& f) {
    // Compares addresses, not names: a command that defines its own flag under a parent's flag
    // name still gets a completion for it.
    for (auto* p = cmd.Parent(); p; p = p->Parent())
      if (p->PersistentFlags().Lookup(f.Name) == &f) return true;
    return false;
  };
  for (auto* own : {&cmd.Flags(), &cmd.PersistentFlags()}) {
    for (const auto& flag : own->All()) {
      // A completion the command chose itself, or a subdirectory annotation, takes precedence over
      // the defaults. Inherited flags are left to the command that defines them.
      if (flag->Completion || flag->Annotations.contains(cli::AnnotationSubdirsInDir) || inherited(*flag)) continue;
      // Only the exact name counts: "work-dir" falls through to namesFile and gets no default
      // unless it carries the filename annotation.
      if (flag->Name == "dir") cmd.RegisterFlagCompletionFunc(flag->Name, completeDirectories);
      else if (namesFile(*flag)) cmd.RegisterFlagCompletionFunc(flag->Name, completeFiles);
    }
  }
}

cli::CompletionFunc outputFieldCompletion() {
  // Through commaSeparated, `typed` is only the part after the last comma, so "id,ti" looks up
  // "ti" and does not offer "id" again.
  return commaSeparated([](cli::Command& cmd, const cli::Args&, std::string_view typed) {
    cli::Completions out{{}, cli::CompNoFileComp};
    const auto& t = traitsOf(cmd);
    // Commands without selectable fields return early, but with the directive already set, so that
    // file names are not offered as fields.
    if (t.output == outputKind::text || t.output == outputKind::rawJSON || t.role == commandRole::group) return out;
    if (auto fields = commandOutputFields(cmd)) out.candidates = matching(*fields, typed);
    return out;
  });
}

}  // namespace vn::app
