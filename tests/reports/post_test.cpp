#include "reports/post.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "reports/bulletins.h"
#include "reports/ftn_packet_reader.h"
#include "support/temp_dir.h"

namespace ts {
namespace {

using testing::crLines;
using testing::readFile;
using testing::readPacket;
using testing::TempDir;

// Tables as a fresh load gives them, for December 2026, with a few keys.
std::unique_ptr<StatisticsTables> sampleTables() {
  auto t = std::make_unique<StatisticsTables>();
  for (int i = 1; i <= EchoSlots; ++i) {
    std::string tag = "TAGLINE" + std::string(i < 10 ? "  " : i < 100 ? " " : "") + std::to_string(i);
    tag.resize(32, ' ');
    t->echo.tags[i].assign(tag);
  }
  for (auto& a : t->uplink.addresses) a = FreeNodeAddress;
  for (auto& a : t->downlink.addresses) a = FreeNodeAddress;
  for (auto& a : t->aka.addresses) a = FreeNodeAddress;
  t->runDate = {25, 12, 2026, 126};
  t->months.inProgress = YearMonth{2026, 12};
  t->echo.tags[1].assign("SYSOP.GER");
  t->echo.counts[1][CurrentColumn] = 42;
  t->echo.counts[1][12] = 7;
  t->echo.tags[2].assign("FIDO.T\x84GLICH");  // code page 437 a-umlaut
  t->echo.counts[2][CurrentColumn] = 65535;
  t->echo.tags[3].assign("QUIET.AREA");
  t->uplink.addresses[1].assign("2:240/1");
  t->uplink.bytes[1][CurrentColumn] = 123456;
  t->downlink.addresses[1].assign("2:240/5.3");
  t->downlink.bytes[1][CurrentColumn] = -5;
  t->aka.addresses[1].assign("2:240/99.0");
  t->aka.bytes[1][CurrentColumn] = 2000000000;
  return t;
}

LocalTime decemberNoon() { return localTimeOf({2026, 12, 25}, 13, 42, 58); }

// The page as the bulletin file holds it, with the display codes taken out
// here and the trailing blanks dropped: what each message must say.
std::vector<std::string> pageLines(const std::string& file) {
  static const std::regex codes("@(CLS|0E|1E|1F|0A|0F|08|BBS|SYSOP|DATE|TIME)@");
  std::vector<std::string> lines;
  const std::string bytes = readFile(file);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    std::string line = std::regex_replace(bytes.substr(at, end - at), codes, "");
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    at = end + 2;
  }
  return lines;
}

PostSettings settingsFor(const std::string& dir) {
  PostSettings s;
  s.dir = dir;
  s.area = "TALLY.STATS";
  s.given = true;
  return s;
}

// A message text's parts: AREA line, kludges, body, tear line, origin.
struct TextParts {
  std::string area;
  std::vector<std::string> kludges;
  std::vector<std::string> body;
  std::string tear, origin;
};

TextParts partsOf(const std::string& text, std::vector<std::string>& problems) {
  TextParts parts;
  std::vector<std::string> lines = crLines(text, &problems);
  if (lines.size() < 3) {
    problems.push_back("text too short");
    return parts;
  }
  parts.area = lines.front();
  std::size_t i = 1;
  while (i < lines.size() && !lines[i].empty() && lines[i][0] == '\x01') parts.kludges.push_back(lines[i++].substr(1));
  parts.origin = lines.back();
  parts.tear = lines[lines.size() - 2];
  parts.body.assign(lines.begin() + static_cast<long>(i), lines.end() - 2);
  return parts;
}

TEST(PostPacket, ReadBackByTheTestsOwnReaderSaysEverythingThePagesSay) {
  TempDir dir;
  auto tables = sampleTables();
  writeBulletins(*tables, dir.path());
  PostSettings settings = settingsFor(dir.path());
  settings.password = "SECRET";
  settings.to = FtnAddress{2, 240, 0, 0};
  const FtnAddress from{2, 240, 99, 7};
  const std::string bytes = postPacket(settings, from, *tables, decemberNoon(), 0xfffffffeu);

  const auto packet = readPacket(bytes);
  EXPECT_TRUE(packet.problems.empty()) << ::testing::PrintToString(packet.problems);
  const auto& h = packet.header;
  EXPECT_TRUE(h.typeTwoPlus());
  EXPECT_EQ(h.capabilityWord, 0x0001u);
  EXPECT_EQ(h.capabilityCopy, 0x0100u);
  EXPECT_EQ(h.origin().text(), "2:240/99.7");
  EXPECT_EQ(h.origNet, 0xFFFFu);  // a point's packet
  EXPECT_EQ(h.destination().text(), "2:240/0");
  EXPECT_EQ(h.qOrigZone, 2u);
  EXPECT_EQ(h.qDestZone, 2u);
  EXPECT_EQ(h.password, "SECRET");
  EXPECT_EQ(h.passwordField, std::string("SECRET\0\0", 8));
  EXPECT_EQ(h.productCodeLow, 0xFEu);
  EXPECT_EQ(h.productCodeHigh, 0u);
  EXPECT_EQ(h.revisionMinor, 95u);
  EXPECT_EQ(std::vector<unsigned>({h.year, h.month, h.day, h.hour, h.minute, h.second}),
            std::vector<unsigned>({2026, 11, 25, 13, 42, 58}));

  const std::vector<std::string> subjects = {"Echo areas Dec 2026", "Uplinks Dec 2026", "Downlinks Dec 2026",
                                             "Own addresses Dec 2026"};
  const std::vector<std::string> pages = {"ZRTSTAT1.TAG", "ZRTSTAT1.UPL", "ZRTSTAT1.DNL", "ZRTSTAT1.AKA"};
  const std::vector<std::string> serials = {"fffffffe", "ffffffff", "00000000", "00000001"};
  ASSERT_EQ(packet.messages.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& m = packet.messages[i];
    SCOPED_TRACE(subjects[i]);
    EXPECT_EQ(m.fromName, "Tallyscribe");
    EXPECT_EQ(m.toName, "All");
    EXPECT_EQ(m.subject, subjects[i]);
    EXPECT_EQ(m.dateTime, "25 Dec 26  13:42:58");
    EXPECT_EQ(m.attribute, 0u);
    EXPECT_EQ(std::vector<unsigned>({m.origNet, m.origNode, m.destNet, m.destNode}),
              std::vector<unsigned>({240, 99, 240, 0}));
    EXPECT_EQ(m.text.find('\n'), std::string::npos) << "lines end with CR alone";
    std::vector<std::string> problems;
    const TextParts parts = partsOf(m.text, problems);
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    EXPECT_EQ(parts.area, "AREA:TALLY.STATS");
    EXPECT_EQ(parts.kludges, std::vector<std::string>({"MSGID: 2:240/99.7 " + serials[i], "PID: Tallyscribe 0.95",
                                                       "CHRS: CP437 2", "TZUTC: " + tzutcText(decemberNoon())}));
    EXPECT_EQ(parts.body, pageLines(dir.file(pages[i])));
    EXPECT_EQ(parts.tear, "--- Tallyscribe 0.95");
    EXPECT_EQ(parts.origin, " * Origin: Tallyscribe echomail statistics (2:240/99.7)");
    for (const std::string& line : crLines(m.text)) {
      EXPECT_LE(line.size(), 79u) << line;
      EXPECT_FALSE(line.starts_with("SEEN-BY") || line.starts_with("\x01PATH")) << line;
    }
  }
  // The page's own figures are there, code page 437 bytes as they are.
  const std::string echoText = packet.messages[0].text;
  EXPECT_NE(echoText.find("\r    SYSOP.GER    42      FIDO.T\x84GLICH 65535\r"),
            std::string::npos);
  EXPECT_NE(packet.messages[3].text.find("\r    2:240/99.0               2000000000    not listed"), std::string::npos);
}

TEST(PostPacket, ANodeSendsWithItsOwnNetAndTheDestinationDefaultsToTheSender) {
  auto tables = sampleTables();
  const PostSettings settings = settingsFor("/nowhere");
  const auto packet = readPacket(postPacket(settings, {1, 2, 3, 0}, *tables, decemberNoon(), 1));
  ASSERT_TRUE(packet.problems.empty());
  EXPECT_EQ(packet.header.origNet, 2u);
  EXPECT_EQ(packet.header.auxNet, 0u);
  EXPECT_EQ(packet.header.origin().text(), "1:2/3");
  EXPECT_EQ(packet.header.destination().text(), "1:2/3");
  EXPECT_EQ(packet.header.password, "");
}

TEST(PostPacket, DataThatWouldBreakTheTextIsKeptOrMadeHarmless) {
  auto tables = sampleTables();
  tables->echo.tags[1].assign("AREA@0E@CODE");         // a display code inside a tag is data
  tables->echo.tags[2].assign(std::string("BAD\x01\r\n\0TAG", 10));  // control bytes
  tables->echo.tags[3].assign(std::string(32, 'L'));   // a DOS history's 32-character tag
  tables->echo.tags[4].assign(std::string(32, 'R'));
  PostSettings settings = settingsFor("/nowhere");
  settings.origin = std::string(100, 'o');
  const auto packet = readPacket(postPacket(settings, {2, 240, 99, 0}, *tables, decemberNoon(), 1));
  ASSERT_TRUE(packet.problems.empty()) << ::testing::PrintToString(packet.problems);
  ASSERT_EQ(packet.messages.size(), 4u);
  const std::vector<std::string> lines = crLines(packet.messages[0].text);
  std::vector<std::string> problems;
  const TextParts parts = partsOf(packet.messages[0].text, problems);
  EXPECT_EQ(parts.kludges.size(), 4u);  // no control byte of the data starts a kludge line
  bool codeKept = false, controlsShown = false, longCut = false;
  for (const std::string& line : lines) {
    EXPECT_LE(line.size(), 79u);
    codeKept |= line.find("AREA@0E@CODE") != std::string::npos;
    controlsShown |= line.find("    42      BAD????TAG 65535") != std::string::npos;
    longCut |= line == "    " + std::string(32, 'L') + "     0      " + std::string(31, 'R');
  }
  EXPECT_TRUE(codeKept);
  EXPECT_TRUE(controlsShown);
  EXPECT_TRUE(longCut);
  // The origin is cut so that its line keeps the address.
  EXPECT_EQ(parts.origin, " * Origin: " + std::string(79 - 11 - 11, 'o') + " (2:240/99)");
  EXPECT_EQ(parts.origin.size(), 79u);
}

TEST(PostPacket, NamesAndSubjectsAreCutToWhatTossersTake) {
  PackedMessage m{{1, 2, 3, 0}, {1, 2, 4, 0}, decemberNoon(), std::string(40, 't'), std::string(36, 'f'),
                  std::string(80, 's'), "text\r"};
  const auto packet = readPacket(buildPacket({{1, 2, 3, 0}, {1, 2, 4, 0}, decemberNoon(), "TOOLONGPASSWORD"}, {m}));
  ASSERT_TRUE(packet.problems.empty()) << ::testing::PrintToString(packet.problems);
  ASSERT_EQ(packet.messages.size(), 1u);
  EXPECT_EQ(packet.messages[0].toName, std::string(35, 't'));
  EXPECT_EQ(packet.messages[0].fromName, std::string(35, 'f'));
  EXPECT_EQ(packet.messages[0].subject, std::string(71, 's'));
  EXPECT_EQ(packet.messages[0].text, "text\r");
  EXPECT_EQ(packet.header.passwordField, "TOOLONGP");
}

TEST(PostPacket, TzutcIsTheLocalOffsetWithoutAPlusSign) {
  struct Case {
    const char* tz;
    std::string expected;
  };
  const char* saved = std::getenv("TZ");
  const std::string before = saved ? saved : "";
  for (const Case& c : std::vector<Case>{{"UTC0", "0000"}, {"EST5", "-0500"}, {"CET-1", "0100"},
                                         {"IST-5:30", "0530"}, {"NST3:30", "-0330"}}) {
    ::setenv("TZ", c.tz, 1);
    ::tzset();
    EXPECT_EQ(tzutcText(localTimeOf({2026, 12, 25}, 13, 42, 58)), c.expected) << c.tz;
  }
  if (saved) {
    ::setenv("TZ", before.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(PostOptions, ValuesThatCannotBeUsedAreRefusedWithTheReason) {
  struct Case {
    const char* name;
    std::string value;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"post-from", "2:240/99", true},        {"post-from", "2:240/99.7", true},
      {"post-from", "65535:65535/65535.65535", true},
      {"post-from", "2:240", false},          {"post-from", "240/99", false},
      {"post-from", "0:240/99", false},       {"post-from", "2:0/99", false},
      {"post-from", "2:240/99.", false},      {"post-from", "2:240/99.7.1", false},
      {"post-from", "2:240/99@fidonet", false}, {"post-from", "65536:1/1", false},
      {"post-from", "2:-1/5", false},         {"post-from", " 2:240/99", false},
      {"post-from", "2:+240/99", false},      {"post-to", "x", false},
      {"post-to", "1:1/0", true},             {"post-area", "TALLY.STATS", true},
      {"post-area", "has blank", false},      {"post-area", std::string(60, 'A'), true},
      {"post-area", std::string(61, 'A'), false}, {"post-area", "TAB\tTAG", false},
      {"post-area", "\xC3\xA4", false},       {"post-password", "12345678", true},
      {"post-password", "123456789", false},  {"post-password", "a b", false},
      {"post-origin", "Grüße aus Bremen", true}, {"post-origin", "line\nbreak", false},
  };
  for (const Case& c : cases) {
    PostSettings s;
    const auto problem = readPostOption(c.name, c.value, s);
    EXPECT_EQ(!problem.has_value(), c.valid) << c.name << "=" << c.value;
    if (problem) {
      EXPECT_FALSE(problem->empty());
    }
  }
  PostSettings s;
  ASSERT_FALSE(readPostOption("post-origin", "Grüße", s));
  EXPECT_EQ(s.origin, "Gr\x81\xE1" "e");  // code page 437
  ASSERT_FALSE(readPostOption("post-from", "2:240/99.0", s));
  EXPECT_EQ(s.from, (FtnAddress{2, 240, 99, 0}));

  PostSettings onlyDir;
  ASSERT_FALSE(readPostOption("post", "/tmp", onlyDir));
  EXPECT_TRUE(postSettingsProblem(onlyDir));  // --post without --post-area
  PostSettings onlyArea;
  ASSERT_FALSE(readPostOption("post-area", "X", onlyArea));
  EXPECT_TRUE(postSettingsProblem(onlyArea));  // settings without --post
  ASSERT_FALSE(readPostOption("post", "/tmp", onlyArea));
  EXPECT_FALSE(postSettingsProblem(onlyArea));
  EXPECT_FALSE(postSettingsProblem(PostSettings{}));
}

TEST(PostFrom, TheFirstUsedOwnAddressUnlessOneIsGiven) {
  auto tables = sampleTables();
  PostSettings s = settingsFor("/x");
  EXPECT_EQ(postFromAddress(s, *tables).address, (FtnAddress{2, 240, 99, 0}));
  tables->aka.addresses[1] = FreeNodeAddress;
  tables->aka.addresses[3].assign("21:1/101.5@fsxnet");
  EXPECT_EQ(postFromAddress(s, *tables).address, (FtnAddress{21, 1, 101, 5}));
  tables->aka.addresses[3].assign("garbage");
  EXPECT_FALSE(postFromAddress(s, *tables).address);
  EXPECT_NE(postFromAddress(s, *tables).problem.find("--post-from"), std::string::npos);
  s.from = FtnAddress{1, 2, 3, 4};
  EXPECT_EQ(postFromAddress(s, *tables).address, (FtnAddress{1, 2, 3, 4}));
  for (auto& a : tables->aka.addresses) a = FreeNodeAddress;
  s.from.reset();
  EXPECT_NE(postFromAddress(s, *tables).problem.find("no own address"), std::string::npos);
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string msgidOf(const std::string& packetBytes) {
  const auto packet = readPacket(packetBytes);
  if (packet.messages.empty()) return "";
  const std::string& text = packet.messages[0].text;
  const std::size_t at = text.find("\x01MSGID: ");
  return at == std::string::npos ? "" : text.substr(at, text.find('\r', at) - at);
}

TEST(WritePost, OnePacketUnderANewHexNameAndNothingElseLeftBehind) {
  TempDir dir;
  auto tables = sampleTables();
  const std::regex packetName("[0-9A-F]{8}\\.PKT");
  std::set<std::string> msgids;
  const mode_t mask = ::umask(027);
  for (int run = 0; run < 3; ++run) {
    EXPECT_FALSE(writePost(settingsFor(dir.path()), *tables, decemberNoon()));
  }
  ::umask(mask);
  const auto names = namesIn(dir.path());
  ASSERT_EQ(names.size(), 3u);
  for (const std::string& name : names) {
    EXPECT_TRUE(std::regex_match(name, packetName)) << name;
    const std::string bytes = readFile(dir.file(name));
    EXPECT_TRUE(readPacket(bytes).problems.empty());
    msgids.insert(msgidOf(bytes));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "a new file's mode, for a tosser of the same group";
  }
  EXPECT_EQ(msgids.size(), 3u) << "three runs in a row, three different serials";
}

TEST(WritePost, NeverReplacesAPacketThatIsThere) {
  TempDir dir;
  auto tables = sampleTables();
  // Every name the next two seconds' serials would give is taken already.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::uint64_t tenth = static_cast<std::uint64_t>(now.tv_sec) * 10 + now.tv_nsec / 100000000;
  std::set<std::string> taken;
  for (std::uint64_t t = tenth; t < tenth + 20; ++t) {
    for (std::uint32_t k = 0; k < 4; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, "%08X.PKT", static_cast<std::uint32_t>(t * 4) + k);
      testing::writeFile(dir.file(name), "theirs");
      taken.insert(name);
    }
  }
  ASSERT_FALSE(writePost(settingsFor(dir.path()), *tables, decemberNoon()));
  int ours = 0;
  for (const std::string& name : namesIn(dir.path())) {
    if (taken.count(name)) {
      EXPECT_EQ(readFile(dir.file(name)), "theirs") << name;
    } else {
      ++ours;
      EXPECT_TRUE(readPacket(readFile(dir.file(name))).problems.empty()) << name;
    }
  }
  EXPECT_EQ(ours, 1);
}

TEST(WritePost, ADirectoryThatCannotTakeThePacketGivesAMessageAndNoFile) {
  TempDir dir;
  auto tables = sampleTables();
  testing::writeFile(dir.file("plain"), "x");
  for (const std::string& bad : {dir.file("missing"), dir.file("plain"), std::string("/proc")}) {
    const auto failure = writePost(settingsFor(bad), *tables, decemberNoon());
    ASSERT_TRUE(failure) << bad;
    EXPECT_NE(failure->find(bad), std::string::npos) << *failure;
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"plain"});
  EXPECT_EQ(readFile(dir.file("plain")), "x");
  // No address to post from: nothing is written either.
  for (auto& a : tables->aka.addresses) a = FreeNodeAddress;
  const auto failure = writePost(settingsFor(dir.path()), *tables, decemberNoon());
  ASSERT_TRUE(failure);
  EXPECT_NE(failure->find("--post-from"), std::string::npos);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"plain"});
}

}  // namespace
}  // namespace ts
