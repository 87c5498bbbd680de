// Emptying the log after a storing run: only what the pass read goes.
#include "driver/empty_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console/memory_platform.h"
#include "log/log_pass.h"
#include "store/statistics_tables.h"
#include "support/temp_dir.h"

namespace ts {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

void append(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << bytes;
}

struct EmptyLogRun {
  EmptyLogRun() {
    options.processLog = true;
    options.quiet = true;
    options.logFilePath = dir.file("WM.LOG");
  }
  LogPassResult pass(const std::string& log) {
    writeFile(options.logFilePath, log);
    auto tables = std::make_unique<StatisticsTables>();
    return runLogPass(*tables, options, console.console, dir.path());
  }
  std::string log() const { return readFile(options.logFilePath); }

  TempDir dir;
  MemoryConsole console;
  RunOptions options;
};

TEST(EmptyLog, RemovesWhatThePassRead) {
  EmptyLogRun r;
  const LogPassResult pass = r.pass("a\r\nb\r\n");
  emptyLog(r.options, pass);
  EXPECT_TRUE(std::filesystem::exists(r.options.logFilePath));
  EXPECT_EQ(r.log(), "");
}

TEST(EmptyLog, KeepsWhatWasAppendedAfterThePass) {
  EmptyLogRun r;
  const LogPassResult pass = r.pass("a\r\nb\r\n");
  append(r.options.logFilePath, "new line\r\n");
  emptyLog(r.options, pass);
  EXPECT_EQ(r.log(), "new line\r\n");
}

TEST(EmptyLog, KeepsALargeTailWhole) {
  EmptyLogRun r;
  const LogPassResult pass = r.pass(std::string(1000, 'o') + "\r\n");
  std::string tail;
  for (int i = 0; tail.size() < 300 * 1024; ++i) tail += "#    Conf: AREA" + std::to_string(i) + "\r\n";
  append(r.options.logFilePath, tail);
  emptyLog(r.options, pass);
  EXPECT_EQ(r.log(), tail);
}

TEST(EmptyLog, AtACtrlZRemovesTheRestAsItWasThen) {
  EmptyLogRun r;
  const LogPassResult pass = r.pass("a\r\n\x1a" "behind the end\r\n");
  EXPECT_TRUE(pass.endedAtCtrlZ);
  append(r.options.logFilePath, "new\r\n");
  emptyLog(r.options, pass);
  EXPECT_EQ(r.log(), "new\r\n");
}

TEST(EmptyLog, KeepLogLeavesTheLogAlone) {
  EmptyLogRun r;
  const LogPassResult pass = r.pass("a\r\n");
  r.options.keepLog = true;
  emptyLog(r.options, pass);
  EXPECT_EQ(r.log(), "a\r\n");
}

TEST(EmptyLog, AnotherFileAtThePathIsNotTouched) {
  EmptyLogRun r;
  const LogPassResult pass = r.pass("a\r\n");
  std::filesystem::rename(r.options.logFilePath, r.dir.file("WM.OLD"));  // rotated by the mail processor
  writeFile(r.options.logFilePath, "a new log\r\n");
  emptyLog(r.options, pass);
  EXPECT_EQ(r.log(), "a new log\r\n");
  EXPECT_EQ(readFile(r.dir.file("WM.OLD")), "a\r\n");
}

TEST(EmptyLog, AShrunkenLogIsNotTouched) {
  EmptyLogRun r;
  const LogPassResult pass = r.pass("first line\r\nsecond line\r\n");
  std::filesystem::resize_file(r.options.logFilePath, 4);
  emptyLog(r.options, pass);
  EXPECT_EQ(r.log(), "firs");
}

TEST(EmptyLog, AMissingLogIsNotCreated) {
  EmptyLogRun r;
  const LogPassResult pass = r.pass("a\r\n");
  std::filesystem::remove(r.options.logFilePath);
  emptyLog(r.options, pass);
  EXPECT_FALSE(std::filesystem::exists(r.options.logFilePath));
}

TEST(EmptyLog, NothingWhenTheLogWasNotOpened) {
  EmptyLogRun r;
  writeFile(r.options.logFilePath, "a\r\n");
  emptyLog(r.options, LogPassResult{});
  EXPECT_EQ(r.log(), "a\r\n");
}

}  // namespace
}  // namespace ts
