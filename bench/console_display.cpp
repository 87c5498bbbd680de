// The cost of showing a long log pass on a terminal: many short lines
// scrolling in the progress pane, once with the snapshot display of a quiet
// non-terminal run as the baseline and once with the full-screen terminal
// display (output to /dev/null). Reports the ratio terminal / baseline.
#include <benchmark/benchmark.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <string>

#include "console/console.h"
#include "console/memory_platform.h"
#include "console/real_platform.h"
#include "console/terminal_display.h"

namespace {

constexpr int kLines = 200000;

double runPass(ts::Display& display) {
  ts::MemoryByteSource source("");
  ts::StreamKeyboard keyboard(source);
  ts::RecordingSleeper sleeper;
  ts::Console console(display, keyboard, sleeper);
  console.textBackground(ts::Blue);
  console.window(3, 5, 37, 22);
  console.clrScr();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLines; ++i) {
    console.textColor(i % 3 == 0 ? ts::LightBlue : ts::White);
    console.writeLine(i % 2 ? "FIDONET.GERMAN.TALK         " : "2:2480/13.0 ");
  }
  console.display().snapshot(console.model());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void TerminalAgainstSnapshotDisplay(benchmark::State& state) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  std::FILE* out = std::fopen("/dev/null", "w");
  std::FILE* in = std::fopen("/dev/null", "r");
  auto terminal = ts::TerminalDisplay::open(out, in, "xterm-256color");
  if (!terminal) {
    state.SkipWithError("no xterm-256color terminal description");
    return;
  }
  ts::StreamDisplay stream(out);
  double baseline = 0, shown = 0;
  for (auto _ : state) {
    baseline += runPass(stream);
    shown += runPass(*terminal);
  }
  state.counters["baseline_s"] = baseline / static_cast<double>(state.iterations());
  state.counters["terminal_s"] = shown / static_cast<double>(state.iterations());
  state.counters["ratio"] = shown / baseline;
  state.counters["repaints"] = static_cast<double>(terminal->repaints());
  ts::ConsoleModel blank;
  terminal->finish(blank);
  std::fclose(out);
  std::fclose(in);
}
BENCHMARK(TerminalAgainstSnapshotDisplay)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
