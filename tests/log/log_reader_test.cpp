// Reading the log: line ends, Ctrl-Z, the 255-character text, lines across
// the reader's buffer, and how far the reader got.
#include "log/log_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "log/log_text.h"
#include "support/temp_dir.h"

namespace ts {
namespace {

using testing::TempDir;
using testing::writeFile;

struct ReadLine {
  std::string text, previous;
  int duplicateColumn;
  bool operator==(const ReadLine&) const = default;
};

struct ReadResult {
  std::vector<ReadLine> lines;
  std::uint64_t bytesRead = 0, sizeAtEnd = 0;
  bool ctrlZ = false;
};

// The ways the reader can be set up: each scanner, the read-ahead thread on
// and off, and chunks small enough that lines cross many chunk boundaries
// and the buffer ring wraps round often.
struct ReaderSetup {
  const char* name;
  ReadSettings settings;
};
const ReaderSetup kSetups[] = {
    {"fastest scanner", {LineScanner::Fastest, 0, true}},
    {"portable scanner", {LineScanner::Portable, 0, true}},
    {"fastest scanner, 192-byte chunks", {LineScanner::Fastest, 192, true}},
    {"portable scanner, 128-byte chunks", {LineScanner::Portable, 128, true}},
    {"portable scanner, 320-byte chunks, no read-ahead", {LineScanner::Portable, 320, false}},
    {"fastest scanner, 64-byte chunks, no read-ahead", {LineScanner::Fastest, 64, false}},
};

std::size_t chunkOf(const ReaderSetup& setup) {
  return setup.settings.chunkSize ? setup.settings.chunkSize : LogReader::kChunk;
}

ReadResult readAll(const std::string& data, const ReadSettings& settings = {}, std::uint64_t startOffset = 0) {
  TempDir dir;
  writeFile(dir.file("WM.LOG"), data);
  LogReader reader(settings);
  std::string error;
  EXPECT_TRUE(reader.open(dir.file("WM.LOG"), error, startOffset)) << error;
  ReadResult r;
  reader.readLines([&](std::string_view line, std::string_view previous, int duplicateColumn) {
    r.lines.push_back({std::string(line), std::string(previous), duplicateColumn});
  });
  r.bytesRead = reader.bytesRead();
  r.sizeAtEnd = reader.sizeAtEnd();
  r.ctrlZ = reader.endedAtCtrlZ();
  return r;
}

// The reading rules, one byte at a time.
ReadResult reference(const std::string& data, std::size_t from = 0) {
  ReadResult r;
  std::size_t end = data.find('\x1a', from);
  r.ctrlZ = end != std::string::npos;
  if (!r.ctrlZ) end = std::max(data.size(), from);
  r.bytesRead = end;
  r.sizeAtEnd = data.size();
  std::string previous;
  std::size_t i = from;
  while (i < end) {
    const std::size_t cr = data.find('\r', i);
    const std::size_t stop = (cr == std::string::npos || cr >= end) ? end : cr;
    const std::string text = data.substr(i, std::min<std::size_t>(stop - i, MaxLogLine));
    r.lines.push_back({text, previous, findDuplicateColumn(text)});
    previous = text;
    if (stop == end) break;
    i = stop + 1;
    if (i < end && data[i] == '\n') ++i;
  }
  return r;
}

std::vector<std::string> texts(const ReadResult& r) {
  std::vector<std::string> out;
  for (const ReadLine& l : r.lines) out.push_back(l.text);
  return out;
}

TEST(LogReader, LineEnds) {
  struct Case {
    std::string data;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},                      // CR alone ends a line
      {"a\nb\r\n", {"a\nb"}},                      // a lone LF is part of the line
      {"a\r\r\nb", {"a", "", "b"}},                // a last line without CR LF is read
      {"a\r\n\nb\r\n", {"a", "\nb"}},              // only one LF is skipped
      {"\r\n", {""}},
      {"\n", {"\n"}},
      {"a\r\n\x1a" "b\r\n", {"a"}},                // Ctrl-Z ends the input
      {"\x1a" "a\r\n", {}},
      {"ab\x1a" "cd\r\n", {"ab"}},                 // also inside a line
      {"a\r\x1a\nb", {"a"}},
      {"a\tb\x01\xff\r\n", {"a\tb\x01\xff"}},
      {std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    const ReadResult r = readAll(c.data);
    EXPECT_EQ(texts(r), c.lines) << ::testing::PrintToString(c.data);
    EXPECT_EQ(r.lines, reference(c.data).lines) << ::testing::PrintToString(c.data);
  }
}

TEST(LogReader, KeepsTheFirst255CharactersAndReadsOnAfterALongLine) {
  const std::string longLine = "#    Conf: " + std::string(289, 'x');  // 300 characters
  const ReadResult r = readAll(longLine + "\r\nnext\r\n");
  ASSERT_EQ(r.lines.size(), 2u);
  EXPECT_EQ(r.lines[0].text, longLine.substr(0, 255));
  EXPECT_EQ(r.lines[1].text, "next");
  EXPECT_EQ(r.lines[1].previous, longLine.substr(0, 255));
}

TEST(LogReader, FindsTheDuplicateMarkOnlyWithinTheText) {
  struct Case {
    std::string line;
    int column;
  };
  const Case cases[] = {
      {"   2 duplicates", 5},
      {" duplicat", 1},
      {"duplicat", 0},
      {std::string(246, 'x') + " duplicat", 247},  // ends at column 255
      {std::string(247, 'x') + " duplicat", 0},    // would end at 256
      {"   3 dupl\ricate", 0},
      {"x duplicat duplicat", 2},
  };
  for (const ReaderSetup& setup : kSetups) {
    for (const Case& c : cases) {
      const ReadResult r = readAll(c.line + "\r\n", setup.settings);
      ASSERT_FALSE(r.lines.empty());
      EXPECT_EQ(r.lines[0].duplicateColumn, c.column) << setup.name << ": " << c.line;
    }
  }
}

TEST(LogReader, ReportsWhereItStopped) {
  {
    const ReadResult r = readAll("a\r\nb\r\n");
    EXPECT_EQ(r.bytesRead, 6u);
    EXPECT_FALSE(r.ctrlZ);
    EXPECT_EQ(r.sizeAtEnd, 6u);
  }
  {
    const ReadResult r = readAll("a\r\n\x1a" "behind");
    EXPECT_EQ(r.bytesRead, 3u);
    EXPECT_TRUE(r.ctrlZ);
    EXPECT_EQ(r.sizeAtEnd, 10u);
  }
}

TEST(LogReader, ChunkBoundaries) {
  for (const ReaderSetup& setup : kSetups) {
    const std::size_t chunk = chunkOf(setup);
    std::vector<std::string> inputs;
    // CR as the last byte of a chunk, its LF the first of the next.
    inputs.push_back(std::string(chunk - 1, 'a') + "\r\nb\r\n");
    // CR LF split the other way, and a lone LF at a chunk start.
    inputs.push_back(std::string(chunk - 2, 'a') + "\r\n\nb");
    // A mark across the chunk boundary, in a line that crosses it.
    inputs.push_back("x\r\n" + std::string(chunk - 10, 'y') + "\r\n1 duplicate\r\n");
    inputs.push_back("x\r\n" + std::string(chunk - 8, 'y') + "\r\n1 duplicate\r\n");
    // A line crossing two boundaries, and one ending exactly at a boundary.
    inputs.push_back("first\r\n" + std::string(2 * chunk + 5, 'z') + "\r\nafter");
    inputs.push_back(std::string(chunk, 'q') + "\r\nr");
    // Ctrl-Z right at a chunk start, and in the second chunk.
    inputs.push_back(std::string(chunk - 2, 'a') + "\r\n\x1a" "tail\r\n");
    inputs.push_back(std::string(chunk + 100, 'a') + "\x1a\r\nnot read\r\n");
    // The previous line of a line that starts a new chunk.
    inputs.push_back(std::string(chunk - 50, 'p') + "\r\n" + std::string(48, 'k') + "\r\nafter\r\n");
    // More chunks than the ring has buffers, with lines across every boundary.
    std::string many;
    while (many.size() < (LogReader::kBuffers + 3) * chunk) {
      many += "#    Conf: AREA   1 duplicate\r\n" + std::string(many.size() % 97, 'w') + "\r";
    }
    inputs.push_back(many);
    for (const std::string& data : inputs) {
      const ReadResult r = readAll(data, setup.settings);
      const ReadResult want = reference(data);
      EXPECT_EQ(r.lines, want.lines) << setup.name << ", input of " << data.size() << " bytes";
      EXPECT_EQ(r.bytesRead, want.bytesRead) << setup.name;
      EXPECT_EQ(r.ctrlZ, want.ctrlZ) << setup.name;
    }
  }
}

TEST(LogReader, AgreesWithTheByteWiseRulesOnRandomLogs) {
  const std::string pieces[] = {"\r\n", "\r", "\n", " duplicat", " duplicate", "#    Conf: ", "x", "yy ", "d",
                                "t", "   1 duplicate", "\r\r\n"};
  for (const ReaderSetup& setup : kSetups) {
    std::mt19937 rnd(1994);
    const ReadSettings& settings = setup.settings;
    for (int round = 0; round < 12; ++round) {
      std::string data;
      const std::size_t size = rnd() % ((LogReader::kBuffers + 2) * chunkOf(setup)) + rnd() % 5000;
      while (data.size() < size) {
        const unsigned pick = rnd() % 100;
        if (pick < 3) {
          data += std::string(rnd() % 400, static_cast<char>('a' + rnd() % 26));  // long lines
        } else {
          data += pieces[rnd() % std::size(pieces)];
        }
      }
      if (round % 3 == 0) data.insert(rnd() % (data.size() + 1), 1, '\x1a');
      const std::size_t from = round % 4 == 1 ? rnd() % (data.size() + 1) : 0;
      const ReadResult r = readAll(data, settings, from);
      const ReadResult want = reference(data, from);
      ASSERT_EQ(r.lines.size(), want.lines.size()) << setup.name << ", round " << round;
      for (std::size_t i = 0; i < r.lines.size(); ++i) {
        ASSERT_EQ(r.lines[i], want.lines[i]) << setup.name << ", round " << round << " line " << i;
      }
      EXPECT_EQ(r.bytesRead, want.bytesRead) << setup.name;
      EXPECT_EQ(r.ctrlZ, want.ctrlZ) << setup.name;
      EXPECT_EQ(r.sizeAtEnd, want.sizeAtEnd) << setup.name;
    }
  }
}

TEST(LogReader, ReadsALogFromAPipe) {
  // A named pipe gives its bytes in pieces and cannot seek.
  std::string data;
  for (int i = 0; data.size() < 3 * 4096; ++i) data += "#    Conf: AREA" + std::to_string(i % 7) + "   1 duplicate\r\n";
  data += "last";
  for (const ReaderSetup& setup : kSetups) {
    TempDir dir;
    const std::string path = dir.file("WM.LOG");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
    std::thread writer([&] {
      if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        for (std::size_t at = 0; at < data.size(); at += 1000) {
          std::fwrite(data.data() + at, 1, std::min<std::size_t>(1000, data.size() - at), f);
        }
        std::fclose(f);
      }
    });
    LogReader reader(setup.settings);
    std::string error;
    ReadResult r;
    if (reader.open(path, error)) {
      reader.readLines([&](std::string_view line, std::string_view previous, int duplicateColumn) {
        r.lines.push_back({std::string(line), std::string(previous), duplicateColumn});
      });
    }
    writer.join();
    EXPECT_EQ(error, "") << setup.name;
    EXPECT_EQ(r.lines, reference(data).lines) << setup.name;
    EXPECT_EQ(reader.bytesRead(), data.size()) << setup.name;
  }
}

TEST(LogReader, OpenFailuresGiveTheReason) {
  TempDir dir;
  LogReader missing;
  std::string error;
  EXPECT_FALSE(missing.open(dir.file("WM.LOG"), error));
  EXPECT_EQ(error, std::strerror(ENOENT));
  LogReader directory;
  EXPECT_FALSE(directory.open(dir.path(), error));
  EXPECT_EQ(error, std::strerror(EISDIR));
}

}  // namespace
}  // namespace ts
