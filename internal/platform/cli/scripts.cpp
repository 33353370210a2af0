// The default "completion" command and the shell scripts it prints. Every
// script asks the program itself: it runs the hidden completion request
// command with the words typed so far and reads candidates and the directive.
#include <cctype>

#include <fmt/format.h>

#include "internal/platform/cli/cli.h"
#include "internal/platform/text/text.h"

namespace vn::platform::cli {

namespace {

// The search resumes after the inserted text, so a replacement that itself contains the pattern is
// not expanded again and the loop ends. The pattern must not be empty: an empty one is found at
// every position and the loop would not finish.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

// @PROG@ is the program name, @FUNC@ a shell identifier made of it, @REQ@ the
// request command (with or without descriptions).
std::string fill(std::string_view tmpl, std::string_view prog, bool descriptions) {
  std::string func;
  // Anything but a letter or digit becomes an underscore, so "my-tool" gives "my_tool". The cast
  // matters because std::isalnum is undefined for a negative char, which bytes above 0x7F are
  // where char is signed.
  for (char c : prog) func.push_back((std::isalnum(static_cast<unsigned char>(c)) != 0) ? c : '_');
  std::string s(tmpl);
  s = replaceAll(std::move(s), "@FUNC@", func);
  s = replaceAll(std::move(s), "@PROG@", prog);
  // The choice is fixed when the script is generated: the shell then sends the same request
  // command each time.
  s = replaceAll(std::move(s), "@REQ@", descriptions ? CompleteRequestCmd : CompleteNoDescRequestCmd);
  return s;
}

// The last output line must be ":" and a number, otherwise nothing is offered. The number is a set
// of bits: 1 stop, 2 no blank after the word, 4 no fallback to files, 8 the lines are file
// extensions, 16 directories only, 32 keep the order. So "json", "yaml", ":8" builds the glob
// "*.json|*.yaml" and offers matching files plus directories. Bash shows no descriptions, so each
// line is cut at its first tab. Candidates are not matched against the current word here; the
// program has to do that.
constexpr std::string_view bashScript = R"SH(# bash completion for @PROG@
__@FUNC@_complete() {
    local cur words cword
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        _get_comp_words_by_ref -n "=:" cur words cword
    else
        cur="${COMP_WORDS[COMP_CWORD]}"
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi
    local out
    out=$("${words[0]}" @REQ@ "${words[@]:1:cword-1}" "$cur" 2>/dev/null)
    local -a lines=()
    local line
    while IFS='' read -r line; do
        lines+=("$line")
    done <<<"$out"
    local n=${#lines[@]}
    (( n == 0 )) && return
    local last=${lines[n-1]}
    [[ $last == :* ]] || return
    local directive=${last#:}
    unset "lines[n-1]"
    local -a comps=()
    for line in "${lines[@]}"; do
        [[ -n $line ]] && comps+=("${line%%$'\t'*}")
    done
    (( directive & 1 )) && return
    (( directive & 2 )) && compopt -o nospace 2>/dev/null
    (( directive & 32 )) && compopt -o nosort 2>/dev/null
    if (( directive & 8 )); then
        local ext glob=""
        for ext in "${comps[@]}"; do glob+="${glob:+|}*.$ext"; done
        [[ -z $glob ]] && glob="*"
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -X "!@($glob)" -- "$cur") $(compgen -d -- "$cur"))
        return
    fi
    if (( directive & 16 )); then
        compopt -o filenames 2>/dev/null
        if (( ${#comps[@]} == 1 )); then
            COMPREPLY=($(cd -- "${comps[0]}" 2>/dev/null && compgen -d -- "$cur"))
        else
            COMPREPLY=($(compgen -d -- "$cur"))
        fi
        return
    fi
    COMPREPLY=("${comps[@]}")
    if declare -F __ltrim_colon_completions >/dev/null 2>&1; then
        __ltrim_colon_completions "$cur"
    fi
    if (( ${#COMPREPLY[@]} == 0 )) && (( (directive & 4) == 0 )); then
        compopt -o default 2>/dev/null
    fi
}
complete -o nosort -F __@FUNC@_complete @PROG@ 2>/dev/null || complete -F __@FUNC@_complete @PROG@
)SH";

// This reads the same directive bits as the bash script, but keeps descriptions. _describe splits
// value from description at a colon, so colons in the value are escaped first: "a:b", a tab and
// "text" become "a\:b:text". Bit 32 puts the candidates in an unsorted group, and bit 4 is looked
// at only when no candidate is left. The closing test serves two ways of loading: autoloaded, the
// file body runs as the function itself and must call it; sourced, it registers the function with
// compdef.
constexpr std::string_view zshScript = R"SH(#compdef @PROG@
# zsh completion for @PROG@

_@FUNC@() {
    local out last directive line value desc
    local -a lines comps
    out=$("${words[1]}" @REQ@ "${(@)words[2,CURRENT-1]}" "${words[CURRENT]}" 2>/dev/null)
    lines=("${(@f)out}")
    (( ${#lines} == 0 )) && return 1
    last=${lines[-1]}
    [[ $last == :* ]] || return 1
    directive=${last#:}
    lines=("${(@)lines[1,-2]}")
    (( directive & 1 )) && return 1
    if (( directive & 8 )); then
        local glob=""
        for value in $lines; do glob+="${glob:+|}*.$value"; done
        [[ -z $glob ]] && glob="*"
        _files -g "($glob)"
        return
    fi
    if (( directive & 16 )); then
        if (( ${#lines} == 1 )); then
            _files -/ -W "${lines[1]}"
        else
            _files -/
        fi
        return
    fi
    for line in $lines; do
        [[ -z $line ]] && continue
        value=${line%%$'\t'*}
        value=${value//:/\\:}
        if [[ $line == *$'\t'* ]]; then
            desc=${line#*$'\t'}
            comps+=("$value:$desc")
        else
            comps+=("$value")
        fi
    done
    local -a opts
    (( directive & 2 )) && opts+=(-S '')
    (( directive & 32 )) && opts+=(-V unsorted)
    if (( ${#comps} > 0 )); then
        _describe -t values 'completions' comps "${opts[@]}"
        return
    fi
    (( directive & 4 )) && return 1
    _files
}

if [[ "${funcstack[1]}" == "_@FUNC@" ]]; then
    _@FUNC@ "$@"
else
    compdef _@FUNC@ @PROG@
fi
)SH";

// Fish takes "value, tab, description" lines as they are, so they are printed uncut. Registration
// with -f turns off fish's own file completion, which is why the function calls the path helper
// itself when there are no candidates and bit 4 is clear. Bit 32 needs no test, since -k keeps the
// order given. For bit 2, a lone candidate "key=" is followed by a second one, "key=.", so the
// word is not closed.
constexpr std::string_view fishScript = R"SH(# fish completion for @PROG@
function __@FUNC@_complete
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l prog $tokens[1]
    set -e tokens[1]
    set -l out ($prog @REQ@ $tokens $current 2>/dev/null)
    test (count $out) -eq 0; and return
    set -l last $out[-1]
    string match -q -- ':*' $last; or return
    set -l directive (string sub -s 2 -- $last)
    set -e out[-1]
    if test (math "bitand($directive, 1)") -ne 0
        return
    end
    if test (math "bitand($directive, 8)") -ne 0
        for ext in $out
            __fish_complete_suffix $current .$ext
        end
        return
    end
    if test (math "bitand($directive, 16)") -ne 0
        __fish_complete_directories $current
        return
    end
    if test (count $out) -eq 0
        if test (math "bitand($directive, 4)") -eq 0
            __fish_complete_path $current
        end
        return
    end
    for line in $out
        test -n "$line"; and printf '%s\n' $line
    end
    # fish adds a blank after a single candidate; a second, longer one
    # sharing its whole text keeps the word open.
    if test (math "bitand($directive, 2)") -ne 0; and test (count $out) -eq 1
        printf '%s.\n' (string split -f1 \t -- $out[1])
    end
end
complete -c @PROG@ -f -k -a '(__@FUNC@_complete)'
)SH";

// The line is cut at the cursor, so words after it are not sent. The word being completed is taken
// off the list because it goes separately as the last argument, where it is sent even when empty;
// left in, it would reach the program twice. A candidate without a tab uses its value as the
// tooltip.
constexpr std::string_view powershellScript = R"SH(# PowerShell completion for @PROG@
Register-ArgumentCompleter -Native -CommandName '@PROG@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)
    $line = $CommandAst.Extent.ToString()
    if ($CursorPosition -lt $line.Length) { $line = $line.Substring(0, $CursorPosition) }
    $elements = @($CommandAst.CommandElements | Where-Object { $_.Extent.EndOffset -le $CommandAst.Extent.StartOffset + $line.Length })
    $program = $elements[0].Extent.Text
    $words = @()
    foreach ($e in ($elements | Select-Object -Skip 1)) { $words += $e.Extent.Text }
    if ($WordToComplete -ne '' -and $words.Count -gt 0 -and $words[-1] -eq $WordToComplete) {
        $words = @($words | Select-Object -SkipLast 1)
    }
    $out = @(& $program @REQ@ @words "$WordToComplete" 2>$null)
    if ($out.Count -eq 0) { return }
    $last = $out[-1]
    if (-not $last.StartsWith(':')) { return }
    $directive = [int]$last.Substring(1)
    if ($directive -band 1) { return }
    $out = @($out | Select-Object -SkipLast 1)
    if ($out.Count -eq 0 -and -not ($directive -band 4)) { return }
    foreach ($candidate in $out) {
        if ($candidate -eq '') { continue }
        $parts = $candidate -split "`t", 2
        $value = $parts[0]
        $desc = if ($parts.Count -gt 1) { $parts[1] } else { $value }
        [System.Management.Automation.CompletionResult]::new($value, $value, 'ParameterValue', $desc)
    }
}
)SH";

}  // namespace

// Shell names are matched exactly, and an unknown one gives an empty string rather than an error,
// so a caller that accepts other names has to test for that.
std::string GenCompletionScript(std::string_view shell, std::string_view prog, bool descriptions) {
  if (shell == "bash") return fill(bashScript, prog, descriptions);
  if (shell == "zsh") return fill(zshScript, prog, descriptions);
  if (shell == "fish") return fill(fishScript, prog, descriptions);
  if (shell == "powershell") return fill(powershellScript, prog, descriptions);
  return "";
}

void Command::InitDefaultCompletionCmd() {
  // A program without subcommands gets no completion command, so this has to run after the
  // program's own commands are added.
  if (!HasSubCommands()) return;
  // A command of that name supplied by the program wins. The same test makes a second call do
  // nothing.
  for (auto& c : children_)
    if (c->Name() == "completion") return;
  auto completion = std::make_unique<Command>();
  completion->Use = "completion";
  completion->Short = "Generate the autocompletion script for the specified shell";
  completion->Args = NoArgs;
  for (std::string_view shell : {"bash", "zsh", "fish", "powershell"}) {
    auto sub = std::make_unique<Command>();
    sub->Use = std::string(shell);
    sub->Short = fmt::format("Generate the autocompletion script for {}", shell);
    sub->DisableFlagsInUseLine = true;
    sub->Args = NoArgs;
    // These commands take no arguments, so the answer has no candidates and carries the directive
    // against offering file names instead.
    sub->ValidArgsFunction = [](Command&, const cli::Args&, std::string_view) {
      return Completions{{}, CompNoFileComp};
    };
    // The flag is kept as a pointer and read when the command runs. Copying its value here would
    // freeze the default, as parsing has not happened yet.
    bool* noDesc = sub->Flags().Bool("no-descriptions", "", false, "disable completion descriptions");
    // Capturing the string_view by value is enough, because it points at a string literal that
    // outlives the loop. The program name is looked up at run time, from whatever root the command
    // then hangs under.
    sub->Run = [shell, noDesc](Command& cmd, const cli::Args&) -> vn::Error {
      return cmd.WriteOut(GenCompletionScript(shell, cmd.Root()->Name(), !*noDesc));
    };
    // Ownership passes to the parent here, so sub is not to be used after this line.
    completion->AddCommand(std::move(sub));
  }
  AddCommand(std::move(completion));
}

}  // namespace vn::platform::cli
