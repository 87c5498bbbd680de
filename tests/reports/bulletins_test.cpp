#include "reports/bulletins.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "store/statistics_tables.h"
#include "support/temp_dir.h"

namespace ts {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// ---- Expected text, built here from the documented pieces ----

const std::string kBlanks25(25, ' ');
const std::string kMargin = "@0E@" + kBlanks25;
const std::string kNotListed = "not listed";
const std::string kFree = "free entry" + std::string(17, ' ');

std::string edge(char left, char right) {
  return kMargin + "@1E@" + std::string(1, left) + std::string(27, '\xCD') + std::string(1, right) + "@0E@";
}
const std::string kTop = edge('\xC9', '\xBB');
const std::string kBottom = edge('\xC8', '\xBC');

std::string box(const std::string& caption) {
  EXPECT_EQ(caption.size(), 25u) << caption;
  const std::string bar(1, '\xBA');
  return kMargin + "@1E@" + bar + " " + "@1F@" + caption + "@1E@" + " " + bar + "@0E@";
}

std::string light(int dashes) { return "\xC0" + std::string(static_cast<std::size_t>(dashes), '\xC4') + "\xD9"; }

std::string rightAligned(long long value, std::size_t width) {
  std::string text = std::to_string(value);
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The lines of a file; every line, the last included, must end in CR LF.
std::vector<std::string> linesOf(const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "text after the last CR LF: " << bytes.substr(start);
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

struct PageText {
  std::string caption;
  std::string monthLabel;
  std::string header;
  std::string underline;
};

const std::string kNodeUnderline = [] {
  const std::string half = "    " + light(22) + " " + light(7);
  return half + half;
}();
const std::string kEchoUnderline =
    "    " + light(25) + " " + light(3) + "      " + light(25) + " " + light(3);

const PageText kAkaPage{"     Networks by AKA     ", "     for month : ",
                        "    Inbound Mail for AKA     Bytes        Inbound Mail for AKA     Bytes", kNodeUnderline};
const PageText kEchoPage{" message amount per echo ", "     for month :",
                         "    echo name                   msgs       echo name                   msgs ",
                         kEchoUnderline};
const PageText kUplinkPage{" received - inbound mail ", "     for month : ",
                           "    Inbound Mail from Node   Bytes        Inbound Mail from Node   Bytes",
                           kNodeUnderline};
const PageText kDownlinkPage{"forwarded - outbound mail", "     for month : ",
                             "    Outbound Mail for Node   Bytes        Outbound Mail for Node   Bytes",
                             kNodeUnderline};

std::vector<std::string> frame(const PageText& page, const std::string& monthText) {
  return {"@CLS@@0E@",
          kTop,
          box("   ECHOMAIL STATISTICS   "),
          box(page.caption),
          kBottom,
          "@0E@",
          kMargin + page.monthLabel + "@0A@" + monthText + "@0E@",
          "@0E@",
          "@0A@" + page.header,
          "@0F@" + page.underline};
}

struct NodeHalf {
  std::string text;  // "not listed" for a not-listed slot
  long long bytes;
};

std::string field24(const std::string& text) {
  return text.size() < 24 ? text + std::string(24 - text.size(), ' ') : text;
}

std::string nodeRow(const NodeHalf& left, const NodeHalf& right) {
  return "@0E@    " + field24(left.text) + " " + rightAligned(left.bytes, 9) + "    " + field24(right.text) + " " +
         rightAligned(right.bytes, 9);
}

struct EchoHalf {
  std::string tag;  // kFree for a free entry
  long long count;
};

std::string echoRow(const EchoHalf& left, const EchoHalf& right) {
  const auto colour = [](const EchoHalf& half) { return half.count == 0 ? "@08@" : "@0E@"; };
  return colour(left) + std::string("    ") + left.tag + " " + rightAligned(left.count, 5) + "      " +
         colour(right) + right.tag + " " + rightAligned(right.count, 5);
}

std::vector<std::string> echoTotals(long long month, long long sameMonth, long long average) {
  return {"@0E@",
          "@0E@",
          "@0A@  total echomail msgs in the current month : @0F@" + rightAligned(month, 8),
          "@0A@                      same month last year : @0F@" + rightAligned(sameMonth, 8),
          "@0A@  avrg.               during the last year : @0F@" + rightAligned(average, 8),
          "@0E@"};
}

// ---- Tables as a fresh load gives them ----

std::unique_ptr<StatisticsTables> freshTables(std::uint16_t day, std::uint16_t month, std::uint16_t year) {
  auto tables = std::make_unique<StatisticsTables>();
  for (int i = 1; i <= EchoSlots; ++i) {
    std::string tag = "TAGLINE" + rightAligned(i, 3);
    tag.resize(32, ' ');
    tables->echo.tags[i].assign(tag);
  }
  for (auto& a : tables->uplink.addresses) a = FreeNodeAddress;
  for (auto& a : tables->downlink.addresses) a = FreeNodeAddress;
  for (auto& a : tables->aka.addresses) a = FreeNodeAddress;
  tables->runDate = {day, month, year, static_cast<std::int16_t>(year - 1900)};
  return tables;
}

// Slot's tag with all 27 characters of the log's tag field used, 5-digit count.
void useTagOfWidth27(StatisticsTables& tables, int slot) {
  tables.echo.tags[slot].assign("AREA.OF.TWENTY.SEVEN.CHARS" + std::to_string(slot));
  tables.echo.counts[slot][CurrentColumn] = 12345;
}

std::string fileIn(const TempDir& dir, const std::string& extension) {
  return readFile(dir.file("ZRTSTAT1." + extension));
}

TEST(BulletinsTest, FreshHistoryGivesTheFullImageOfAllFiveFiles) {
  TempDir dir;
  // Longer old contents must not survive: each file is created anew.
  for (const char* ext : {"TIT", "AKA", "TAG", "UPL", "DNL"}) writeFile(dir.file(std::string("ZRTSTAT1.") + ext), std::string(5000, 'x'));
  const auto tables = freshTables(5, 3, 1994);
  writeBulletins(*tables, dir.path());

  const std::string b25 = kBlanks25;
  const std::string title = crlf({
      "@CLS@@0E@",
      "@0E@",
      kTop,
      box("   ECHOMAIL STATISTICS   "),
      box("  created on  3/ 5/1994  "),
      box(" by MTX Tallyscribe 0.95 "),
      kBottom,
      "@0E@",
      kMargin + "  @0A@  @0E@",
      "@0E@",
      "@0E@",
      "@0A@" + b25 + "  presented by",
      "@0F@" + b25 + "  " + light(23),
      "@0E@" + b25 + "  @BBS@",
      "@0E@",
      "@0A@" + b25 + "  operated by",
      "@0F@" + b25 + "  " + light(28),
      "@0E@" + b25 + "  @SYSOP@",
      "@0E@",
      "@0E@" + b25 + "  current date & time",
      "@0E@" + b25 + "  " + light(17),
      "@0E@" + b25 + "  @DATE@ - @TIME@",
      "@0E@",
  });
  EXPECT_EQ(fileIn(dir, "TIT"), title);
  EXPECT_EQ(linesOf(title).size(), 23u);

  const NodeHalf none{kNotListed, 0};
  std::vector<std::string> aka = frame(kAkaPage, "3/1994");
  for (int row = 0; row < 10; ++row) aka.push_back(nodeRow(none, none));
  aka.push_back("@0E@");
  EXPECT_EQ(fileIn(dir, "AKA"), crlf(aka));

  std::vector<std::string> echo = frame(kEchoPage, "3/1994");
  echo.push_back("@08@    free entry                      0      @08@free entry                      0");
  for (const auto& line : echoTotals(0, 0, 0)) echo.push_back(line);
  EXPECT_EQ(fileIn(dir, "TAG"), crlf(echo));
  EXPECT_EQ(echo.size(), 17u);

  for (const auto& [ext, page] : {std::pair{"UPL", kUplinkPage}, std::pair{"DNL", kDownlinkPage}}) {
    std::vector<std::string> lines = frame(page, "3/1994");
    lines.push_back("@0E@    not listed                       0    not listed                       0");
    lines.push_back("@0E@");
    EXPECT_EQ(fileIn(dir, ext), crlf(lines)) << ext;
  }
}

// The text a caller sees: the line without its display codes.
std::string visible(const std::string& line) {
  static const std::regex codes("@(CLS|[0-9A-F]{2})@");
  return std::regex_replace(line, codes, "");
}

// With every field filled to its width, the fields of a page's first row
// stand exactly under the brackets of its underline, and the header has its
// width.
TEST(BulletinsTest, FullFieldsStandUnderTheirUnderlines) {
  TempDir dir;
  auto tables = freshTables(5, 3, 1994);
  const std::string address = "12345:12345/12345.123456";  // 24 characters
  for (int slot : {1, 2}) {
    tables->aka.addresses[slot].assign(address);
    tables->uplink.addresses[slot].assign(address);
    tables->downlink.addresses[slot].assign(address);
    tables->aka.bytes[slot][CurrentColumn] = 123456789;
    tables->uplink.bytes[slot][CurrentColumn] = 123456789;
    tables->downlink.bytes[slot][CurrentColumn] = 123456789;
    useTagOfWidth27(*tables, slot);
  }
  writeBulletins(*tables, dir.path());
  for (const auto& [ext, headerWidth] : {std::pair{"AKA", 72u}, {"UPL", 72u}, {"DNL", 72u}, {"TAG", 76u}}) {
    SCOPED_TRACE(ext);
    const auto lines = linesOf(fileIn(dir, ext));
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(visible(lines[8]).size(), headerWidth);
    const std::string underline = visible(lines[9]);
    const std::string row = visible(lines[10]);
    ASSERT_EQ(underline.size(), 76u);
    ASSERT_EQ(row.size(), underline.size()) << row;
    for (std::size_t c = 0; c < row.size(); ++c) {
      EXPECT_EQ(row[c] == ' ', underline[c] == ' ') << "column " << c + 1 << ": " << row;
    }
  }
}

struct DateCase {
  std::uint16_t day, month, year;
  std::string caption;
  std::string monthText;
};

TEST(BulletinsTest, DateCaptionAndMonthLines) {
  const std::vector<DateCase> cases = {
      {5, 3, 1994, "  created on  3/ 5/1994  ", "3/1994"},
      {21, 12, 1994, "  created on 12/21/1994  ", "12/1994"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.monthText);
    TempDir dir;
    writeBulletins(*freshTables(c.day, c.month, c.year), dir.path());
    const auto title = linesOf(fileIn(dir, "TIT"));
    ASSERT_EQ(title.size(), 23u);
    EXPECT_EQ(title[4], box(c.caption));
    for (const char* ext : {"AKA", "UPL", "DNL"}) {
      const auto page = linesOf(fileIn(dir, ext));
      ASSERT_GT(page.size(), 6u) << ext;
      EXPECT_EQ(page[6], kMargin + "     for month : @0A@" + c.monthText + "@0E@") << ext;
    }
    const auto echo = linesOf(fileIn(dir, "TAG"));
    ASSERT_GT(echo.size(), 6u);
    EXPECT_EQ(echo[6], kMargin + "     for month :@0A@" + c.monthText + "@0E@");
  }
}

TEST(BulletinsTest, TitleDoesNotDependOnTheTables) {
  TempDir first, second;
  auto tables = freshTables(21, 12, 1994);
  writeBulletins(*tables, first.path());
  tables->echo.tags[1].assign("SOME.AREA");
  tables->echo.counts[1][CurrentColumn] = 9;
  tables->aka.addresses[1].assign("2:240/1.0");
  writeBulletins(*tables, second.path());
  EXPECT_EQ(fileIn(first, "TIT"), fileIn(second, "TIT"));
  EXPECT_NE(fileIn(first, "TAG"), fileIn(second, "TAG"));
}

// ---- Node pages ----

struct NodeCase {
  std::string name;
  NodePage page;
  std::function<void(StatisticsTables&)> setup;
  std::vector<std::pair<NodeHalf, NodeHalf>> rows;
};

template <int Slots, NodeKind Kind>
void useSlots(NodeTable<Slots, Kind>& table, int first, int last) {
  for (int i = first; i <= last; ++i) {
    table.addresses[i].assign("2:240/" + std::to_string(i));
    table.bytes[i][CurrentColumn] = i * 100;
    table.bytes[i][1] = 7;  // history is not shown
  }
}

NodeHalf used(int slot) { return {"2:240/" + std::to_string(slot), slot * 100LL}; }

std::vector<std::pair<NodeHalf, NodeHalf>> usedRows(int slots) {
  std::vector<std::pair<NodeHalf, NodeHalf>> rows;
  for (int i = 1; i < slots; i += 2) rows.push_back({used(i), used(i + 1)});
  return rows;
}

const PageText& pageTextOf(NodePage page) {
  switch (page) {
    case NodePage::Aka: return kAkaPage;
    case NodePage::Uplink: return kUplinkPage;
    case NodePage::Downlink: break;
  }
  return kDownlinkPage;
}

const char* extensionOf(NodePage page) {
  switch (page) {
    case NodePage::Aka: return "AKA";
    case NodePage::Uplink: return "UPL";
    case NodePage::Downlink: break;
  }
  return "DNL";
}

std::vector<NodeCase> nodeCases() {
  const NodeHalf none{kNotListed, 0};
  std::vector<NodeCase> cases;
  cases.push_back({"three uplinks", NodePage::Uplink, [](StatisticsTables& t) { useSlots(t.uplink, 1, 3); },
                   {{used(1), used(2)}, {used(3), none}}});
  cases.push_back({"four uplinks", NodePage::Uplink, [](StatisticsTables& t) { useSlots(t.uplink, 1, 4); },
                   {{used(1), used(2)}, {used(3), used(4)}, {none, none}}});
  {
    auto rows = usedRows(38);
    rows.push_back({used(39), none});
    cases.push_back({"39 uplinks", NodePage::Uplink, [](StatisticsTables& t) { useSlots(t.uplink, 1, 39); }, rows});
  }
  cases.push_back({"40 uplinks", NodePage::Uplink, [](StatisticsTables& t) { useSlots(t.uplink, 1, 40); },
                   usedRows(40)});
  cases.push_back({"uplink gap at slot 2 ends the page", NodePage::Uplink,
                   [](StatisticsTables& t) {
                     useSlots(t.uplink, 1, 1);
                     useSlots(t.uplink, 3, 5);
                   },
                   {{used(1), none}}});
  cases.push_back({"downlink gap at slot 3 does not end the page", NodePage::Downlink,
                   [](StatisticsTables& t) {
                     useSlots(t.downlink, 1, 2);
                     useSlots(t.downlink, 4, 4);
                   },
                   {{used(1), used(2)}, {none, used(4)}, {none, none}}});
  {
    auto rows = usedRows(60);
    cases.push_back({"60 downlinks", NodePage::Downlink, [](StatisticsTables& t) { useSlots(t.downlink, 1, 60); },
                     rows});
  }
  {
    std::vector<std::pair<NodeHalf, NodeHalf>> rows = {{{kNotListed, 777}, used(2)}, {used(3), {kNotListed, -5}}};
    for (int row = 2; row < 10; ++row) rows.push_back({none, none});
    cases.push_back({"AKA page shows the count of a 000 address and always 10 rows", NodePage::Aka,
                     [](StatisticsTables& t) {
                       useSlots(t.aka, 2, 3);
                       t.aka.addresses[1].assign("00012:345/6");
                       t.aka.bytes[1][CurrentColumn] = 777;
                       t.aka.bytes[4][CurrentColumn] = -5;  // free slot with a count
                     },
                     rows});
  }
  cases.push_back({"uplink page shows 0 for a 000 address", NodePage::Uplink,
                   [](StatisticsTables& t) {
                     useSlots(t.uplink, 2, 3);
                     t.uplink.addresses[1].assign("00012:345/6");
                     t.uplink.bytes[1][CurrentColumn] = 777;
                     t.uplink.bytes[4][CurrentColumn] = 55;
                   },
                   {{none, used(2)}, {used(3), none}}});
  cases.push_back({"24-character address and a count of 1,000,000,000", NodePage::Downlink,
                   [](StatisticsTables& t) {
                     t.downlink.addresses[1].assign("12345:12345/12345.123456");
                     t.downlink.bytes[1][CurrentColumn] = 1'000'000'000;
                     t.downlink.addresses[2].assign("2:240/2");
                     t.downlink.bytes[2][CurrentColumn] = -123;
                   },
                   {{{"12345:12345/12345.123456", 1'000'000'000}, {"2:240/2", -123}}, {none, none}}});
  return cases;
}

TEST(BulletinsTest, NodePageRows) {
  for (const auto& c : nodeCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto tables = freshTables(5, 3, 1994);
    c.setup(*tables);
    writeNodePage(*tables, c.page, dir.path());
    std::vector<std::string> expected = frame(pageTextOf(c.page), "3/1994");
    for (const auto& [left, right] : c.rows) expected.push_back(nodeRow(left, right));
    expected.push_back("@0E@");
    EXPECT_EQ(linesOf(fileIn(dir, extensionOf(c.page))), expected);
  }
}

TEST(BulletinsTest, WideAddressAndCountLineImage) {
  // The row with both widths filled, written out by hand.
  TempDir dir;
  auto tables = freshTables(5, 3, 1994);
  tables->downlink.addresses[1].assign("12345:12345/12345.123456");
  tables->downlink.bytes[1][CurrentColumn] = 1'000'000'000;
  writeNodePage(*tables, NodePage::Downlink, dir.path());
  const auto lines = linesOf(fileIn(dir, "DNL"));
  ASSERT_EQ(lines.size(), 12u);
  EXPECT_EQ(lines[10],
            "@0E@    12345:12345/12345.123456 1000000000    not listed                       0");
}

// ---- Echo page ----

struct EchoCase {
  std::string name;
  std::function<void(StatisticsTables&)> setup;
  std::vector<std::pair<EchoHalf, EchoHalf>> rows;
  long long monthTotal, sameMonthTotal, average;
};

void useTag(StatisticsTables& t, int slot, const std::string& tag, std::uint16_t current) {
  t.echo.tags[slot].assign(tag);
  t.echo.counts[slot][CurrentColumn] = current;
}

std::vector<EchoCase> echoCases() {
  const std::string tag32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
  std::vector<EchoCase> cases;
  cases.push_back({"no used slot", [](StatisticsTables&) {}, {{{kFree, 0}, {kFree, 0}}}, 0, 0, 0});
  cases.push_back({"three used slots, 65535 and history without current messages",
                   [](StatisticsTables& t) {
                     useTag(t, 1, "ALPHA.CHAT", 5);
                     useTag(t, 2, "BETA", 0);
                     t.echo.counts[2][3] = 4;  // the run's month (March) a year ago
                     t.echo.counts[2][1] = 2;
                     useTag(t, 3, "GAMMA", 65535);
                   },
                   {{{"ALPHA.CHAT", 5}, {"BETA", 0}}, {{"GAMMA", 65535}, {kFree, 0}}},
                   65540, 4, 0});
  cases.push_back({"gap at even slot 2 goes on; a 32-character tag is written whole",
                   [tag32](StatisticsTables& t) {
                     useTag(t, 1, "ONE", 1);
                     useTag(t, 3, "THREE", 3);
                     useTag(t, 4, tag32, 4);
                   },
                   {{{"ONE", 1}, {kFree, 0}}, {{"THREE", 3}, {tag32, 4}}},
                   8, 0, 0});
  cases.push_back({"gap at odd slot 3 ends the page; later slots are not summed",
                   [](StatisticsTables& t) {
                     useTag(t, 1, "ONE", 1);
                     useTag(t, 2, "TWO", 2);
                     useTag(t, 4, "FOUR", 4);
                     useTag(t, 5, "FIVE", 5);
                     t.echo.counts[5][3] = 9;
                     t.echo.counts[4][1] = 9;
                   },
                   {{{"ONE", 1}, {"TWO", 2}}},
                   3, 0, 0});
  cases.push_back({"short tag; TAGLI marks free entries and the end",
                   [](StatisticsTables& t) {
                     useTag(t, 1, "AB", 2);
                     useTag(t, 2, "TAGLIST", 4);  // shown as a free entry, still summed
                     useTag(t, 3, "TAGLIB", 6);
                   },
                   {{{"AB", 2}, {kFree, 4}}},
                   6, 0, 0});
  cases.push_back({"average of 25 is 2",
                   [](StatisticsTables& t) {
                     useTag(t, 1, "ONE", 100);  // the month in progress is not part of the year
                     useTag(t, 2, "TWO", 0);
                     t.echo.counts[1][1] = 20;
                     t.echo.counts[2][12] = 5;
                   },
                   {{{"ONE", 100}, {"TWO", 0}}},
                   100, 0, 2});
  cases.push_back({"average of 11 is 0",
                   [](StatisticsTables& t) {
                     useTag(t, 1, "ONE", 1);
                     useTag(t, 2, "TWO", 1);
                     t.echo.counts[1][3] = 11;
                   },
                   {{{"ONE", 1}, {"TWO", 1}}},
                   2, 11, 0});
  cases.push_back({"average of 24 is 2",
                   [](StatisticsTables& t) {
                     useTag(t, 1, "ONE", 1);
                     useTag(t, 2, "TWO", 1);
                     t.echo.counts[1][2] = 12;
                     t.echo.counts[2][11] = 12;
                   },
                   {{{"ONE", 1}, {"TWO", 1}}},
                   2, 0, 2});
  {
    std::vector<std::pair<EchoHalf, EchoHalf>> rows;
    for (int i = 1; i < 799; i += 2)
      rows.push_back({{"AREA" + std::to_string(i), 1}, {"AREA" + std::to_string(i + 1), 1}});
    rows.push_back({{"AREA799", 60000}, {"AREA800", 1}});
    cases.push_back({"all 800 slots used: 400 rows, slots 799 and 800 (the overflow slot) listed and summed",
                     [](StatisticsTables& t) {
                       for (int i = 1; i <= EchoSlots; ++i) {
                         useTag(t, i, "AREA" + std::to_string(i), 1);
                         t.echo.counts[i][3] = 2;
                         t.echo.counts[i][7] = 1;
                       }
                       t.echo.counts[799][CurrentColumn] = 60000;
                       t.echo.counts[800][3] = 60000;
                     },
                     rows, 798 + 60000 + 1, 799 * 2 + 60000, (799 * 3 + 60001) / 12});
  }
  {
    std::vector<std::pair<EchoHalf, EchoHalf>> rows;
    for (int i = 1; i < 799; i += 2)
      rows.push_back({{"AREA" + std::to_string(i), 1}, {"AREA" + std::to_string(i + 1), 1}});
    rows.push_back({{"AREA799", 7}, {kFree, 0}});
    cases.push_back({"799 slots used: the last row is slot 799 and a free entry",
                     [](StatisticsTables& t) {
                       for (int i = 1; i < EchoSlots; ++i) useTag(t, i, "AREA" + std::to_string(i), 1);
                       t.echo.counts[799][CurrentColumn] = 7;
                       t.echo.counts[799][3] = 5;
                     },
                     rows, 798 + 7, 5, 0});
  }
  return cases;
}

TEST(BulletinsTest, EchoPageRowsAndTotals) {
  for (const auto& c : echoCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto tables = freshTables(5, 3, 1994);
    c.setup(*tables);
    writeEchoPage(*tables, dir.path());
    std::vector<std::string> expected = frame(kEchoPage, "3/1994");
    for (const auto& [left, right] : c.rows) expected.push_back(echoRow(left, right));
    for (const auto& line : echoTotals(c.monthTotal, c.sameMonthTotal, c.average)) expected.push_back(line);
    EXPECT_EQ(linesOf(fileIn(dir, "TAG")), expected);
  }
}

// The pages go by the month in progress, the title's date by the clock: a
// run on 1 December whose counts still belong to November.
TEST(BulletinsTest, PagesShowTheMonthInProgressAndItsMonthAYearEarlier) {
  TempDir dir;
  auto tables = freshTables(1, 12, 2026);
  tables->months.inProgress = YearMonth{2026, 11};
  useTag(*tables, 1, "ONE", 3);
  tables->echo.counts[1][11] = 40;  // November 2025
  tables->echo.counts[1][12] = 70;  // December 2025
  writeBulletins(*tables, dir.path());
  EXPECT_EQ(linesOf(fileIn(dir, "TIT"))[4], box("  created on 12/ 1/2026  "));
  for (const char* ext : {"AKA", "UPL", "DNL"}) {
    EXPECT_EQ(linesOf(fileIn(dir, ext))[6], kMargin + "     for month : @0A@11/2026@0E@") << ext;
  }
  std::vector<std::string> expected = frame(kEchoPage, "11/2026");
  expected.push_back(echoRow({"ONE", 3}, {kFree, 0}));
  for (const auto& line : echoTotals(3, 40, 9)) expected.push_back(line);
  EXPECT_EQ(linesOf(fileIn(dir, "TAG")), expected);
}

TEST(BulletinsTest, EchoRowLineImage) {
  // One row written out by hand: count 65535 fills its field, a short tag
  // shifts its half, the dim colour follows the 6-blank gap.
  TempDir dir;
  auto tables = freshTables(5, 3, 1994);
  useTag(*tables, 1, "AB", 65535);
  useTag(*tables, 2, "CD", 0);
  writeEchoPage(*tables, dir.path());
  const auto lines = linesOf(fileIn(dir, "TAG"));
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[10], "@0E@    AB 65535      @08@CD     0");
  EXPECT_EQ(lines[15], "@0A@  avrg.               during the last year : @0F@       0");
}

// ---- Failures ----

TEST(BulletinsTest, UnwritableFileIsSkippedAndTheOthersAreWritten) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("ZRTSTAT1.AKA"));
  const auto tables = freshTables(5, 3, 1994);
  EXPECT_NO_THROW(writeBulletins(*tables, dir.path()));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("ZRTSTAT1.AKA")));
  for (const char* ext : {"TIT", "TAG", "UPL", "DNL"}) {
    const auto lines = linesOf(fileIn(dir, ext));
    ASSERT_FALSE(lines.empty()) << ext;
    EXPECT_EQ(lines.front(), "@CLS@@0E@") << ext;
  }
}

TEST(BulletinsTest, MissingWorkDirectoryWritesNothingAndRaisesNothing) {
  TempDir dir;
  const std::string missing = dir.file("no-such-dir");
  EXPECT_NO_THROW(writeBulletins(*freshTables(5, 3, 1994), missing));
  EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(BulletinsTest, EmptyWorkDirectoryMeansTheCurrentDirectory) {
  TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  writeBulletins(*freshTables(5, 3, 1994), "");
  std::filesystem::current_path(previous);
  for (const char* ext : {"TIT", "AKA", "TAG", "UPL", "DNL"})
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file(std::string("ZRTSTAT1.") + ext))) << ext;
}

}  // namespace
}  // namespace ts
