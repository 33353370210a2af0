#include "internal/terminal/pager.h"

#include <fmt/format.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "internal/platform/process/process.h"
#include "internal/platform/text/text.h"

extern char** environ;

namespace vn::terminal {

Result<std::vector<std::string>> SplitShellWords(std::string_view s) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  std::size_t i = 0;
  auto unterminated = [] { return vn::Fail(errors::New("unterminated quoted string")); };
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      ++i;
      continue;
    }
    inWord = true;
    if (c == '\\') {
      if (i + 1 >= s.size()) return vn::Fail(errors::New("trailing backslash"));
      if (s[i + 1] != '\n') word.push_back(s[i + 1]);
      i += 2;
      continue;
    }
    if (c == '\'') {
      auto end = s.find('\'', i + 1);
      if (end == std::string_view::npos) return unterminated();
      word.append(s.substr(i + 1, end - i - 1));
      i = end + 1;
      continue;
    }
    if (c == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char d = s[i];
        if (d == '"') {
          closed = true;
          ++i;
          break;
        }
        if (d == '\\' && i + 1 < s.size()) {
          char e = s[i + 1];
          if (e == '$' || e == '`' || e == '"' || e == '\\') {
            word.push_back(e);
            i += 2;
            continue;
          }
          if (e == '\n') {
            i += 2;
            continue;
          }
        }
        word.push_back(d);
        ++i;
      }
      if (!closed) return unterminated();
      continue;
    }
    word.push_back(c);
    ++i;
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

CommandLine commandArgs(std::string_view line) {
  if (!line.empty() && platform::process::LookPath(line)) {
    return CommandLine{{std::string(line)}, true};
  }
  auto words = SplitShellWords(line);
  if (!words || words->empty() || words->front().empty()) return {};
  return CommandLine{std::move(*words), true};
}

bool shouldPage(std::string_view pager, std::string_view text, const Streams& streams) {
  if (!streams.OutTTY) return false;
  if (pager.empty() || pager == "cat") return false;
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return text.find('\n') != std::string_view::npos;
}

vn::Error WriteHuman(const Context& ctx, std::string_view pagerCommand, Pager* pager, std::string_view text,
                     const Streams& streams) {
  // Text rendered after an interrupt may be cut short; none of it is shown.
  if (auto err = ctx.Err()) return err;
  if (shouldPage(pagerCommand, text, streams)) {
    StringReader reader{std::string(text)};
    if (pager) return pager->Page(ctx, pagerCommand, reader, streams);
    SystemPager system;
    return system.Page(ctx, pagerCommand, reader, streams);
  }
  return streams.Out->Write(text);
}

namespace {

// Where a child's output stream goes: the writer's descriptor when it has
// one, else the writer itself.
platform::process::Stream outputTo(const WriterPtr& w) {
  if (!w) return platform::process::Stream::Null();
  if (w->Fd() >= 0) return platform::process::Stream::Fd(w->Fd());
  return platform::process::Stream::Writer([w](std::string_view data) { (void)w->Write(data); });
}

std::vector<std::string> pagerEnvironment() {
  std::vector<std::string> env;
  bool less = false;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (text::HasPrefix(entry, "LESS=")) {
      if (entry.size() == 5) continue;  // empty counts as unset
      less = true;
    }
    env.emplace_back(entry);
  }
  if (!less) env.emplace_back("LESS=FRX");
  return env;
}

std::string exitText(const platform::process::Exit& exit) {
  if (exit.Signal != 0) {
    const char* name = strsignal(exit.Signal);
    return "signal: " + text::ToLower(name ? std::string(name) : std::to_string(exit.Signal));
  }
  return fmt::format("exit status {}", exit.Code);
}

}  // namespace

vn::Error SystemPager::Page(const Context& ctx, std::string_view pager, Reader& input, const Streams& streams) {
  CommandLine cmdline = commandArgs(pager);
  if (!cmdline.OK) {
    return vn::Error::Make<PagerError>(errors::New("command contains malformed quoted arguments"));
  }
  auto body = ReadAll(input);
  if (!body) return vn::Error::Make<PagerError>(body.error());

  platform::process::Command cmd;
  cmd.Path = cmdline.Args.front();
  cmd.Args.assign(cmdline.Args.begin() + 1, cmdline.Args.end());
  cmd.Env = pagerEnvironment();
  cmd.Stdin = platform::process::Stream::Text(std::move(*body));
  cmd.Stdout = outputTo(streams.Out);
  cmd.Stderr = outputTo(streams.ErrOut);
  // A pager owns the terminal's modes: let it restore them before it goes.
  cmd.CancelSignal = SIGTERM;
  cmd.WaitDelay = std::chrono::seconds(2);

  vn::Error failure;
  auto exit = platform::process::Run(ctx, std::move(cmd));
  if (!exit) {
    failure = exit.error();
  } else if (!exit->Success()) {
    failure = errors::New(exitText(*exit));
  }
  if (!failure) return {};
  if (ctx.Done()) return ctx.Err();
  return vn::Error::Make<PagerError>(failure);
}

}  // namespace vn::terminal
