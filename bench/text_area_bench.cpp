// A form's text area holding 100, 1,000 and 10,000 lines of a log (26
// bytes a line): a paste of the whole text into the empty field, decoded
// from the terminal's bytes and drawn (bracketed, and typed as keys), and
// one key typed at the end of the full text, then drawn. Targets: a paste's cost grows with its size alone
// (10,000 lines within a second), and a key costs the same at every length
// (at most 1 ms at 10,000 lines).
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <string>

#include "internal/platform/forms/forms.h"
#include "internal/platform/forms/terminal.h"

namespace {

namespace forms = vn::platform::forms;

std::string logLines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += fmt::format("{:05d} lamp pulse ok 12ms\r", i);
  return out;
}

// The field focused and drawn as a form draws it at 80 columns.
void draw(const forms::Field& f, benchmark::State& state) {
  auto lines = f.View(forms::Style(forms::Profile::ANSI), 80);
  if (lines.empty()) state.SkipWithError("nothing drawn");
  benchmark::DoNotOptimize(lines);
}

void BM_PasteIntoTextArea(benchmark::State& state) {
  const std::string bytes = "\x1b[200~" + logLines(static_cast<int>(state.range(0))) + "\x1b[201~";
  for (auto _ : state) {
    std::string value;
    forms::Text area(&value);
    area.Focus();
    auto [msg, used] = forms::detail::DecodeKey(bytes, false);
    if (!msg || used != bytes.size()) state.SkipWithError("paste not decoded whole");
    area.Update(*msg);
    draw(area, state);
    area.Blur();
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PasteIntoTextArea)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The same text from a terminal that does not bracket a paste: every byte
// a key (line feeds new lines), drawn after each read of 4,096 bytes as the
// form does.
void BM_PasteAsKeysIntoTextArea(benchmark::State& state) {
  std::string bytes = logLines(static_cast<int>(state.range(0)));
  for (auto& c : bytes)
    if (c == '\r') c = '\n';
  for (auto _ : state) {
    std::string value;
    forms::Text area(&value);
    area.Focus();
    for (std::size_t read = 0; read < bytes.size(); read += 4096) {
      std::string_view chunk = std::string_view(bytes).substr(read, 4096);
      while (!chunk.empty()) {
        auto [msg, used] = forms::detail::DecodeKey(chunk, false);
        if (msg) area.Update(*msg);
        chunk.remove_prefix(used);
      }
      draw(area, state);
    }
    area.Blur();
    if (value.size() != bytes.size()) state.SkipWithError("text not whole");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PasteAsKeysIntoTextArea)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_KeyInTextArea(benchmark::State& state) {
  std::string value;
  forms::Text area(&value);
  area.Focus();
  area.Update(forms::Msg::Pasted(logLines(static_cast<int>(state.range(0)))));
  // A key typed and one taken back, so that the text keeps its length.
  const auto typed = forms::Msg::KeyPress("x", "x"), back = forms::Msg::KeyPress("backspace");
  for (auto _ : state) {
    area.Update(typed);
    draw(area, state);
    area.Update(back);
    draw(area, state);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
}
BENCHMARK(BM_KeyInTextArea)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
