#include "reports/export.h"

#include <gtest/gtest.h>

#include <memory>

namespace ts {
namespace {

TEST(ExportMonths, ThirteenConsecutiveMonthsOldestFirst) {
  struct Case {
    YearMonth inProgress;
    std::vector<std::pair<int, int>> first3;  // (year, column) of the three oldest
    std::pair<int, int> twelfth;              // the month before the one in progress
  };
  const Case cases[] = {
      {{2027, 1}, {{2026, 1}, {2026, 2}, {2026, 3}}, {2026, 12}},
      {{2027, 3}, {{2026, 3}, {2026, 4}, {2026, 5}}, {2027, 2}},
      {{2026, 12}, {{2025, 12}, {2026, 1}, {2026, 2}}, {2026, 11}},
      {{2000, 7}, {{1999, 7}, {1999, 8}, {1999, 9}}, {2000, 6}},
  };
  for (const Case& c : cases) {
    const auto months = exportMonths(c.inProgress);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(months[i].month.year, c.first3[i].first) << c.inProgress.month << " " << i;
      EXPECT_EQ(months[i].column, c.first3[i].second);
      EXPECT_EQ(months[i].month.month, c.first3[i].second);
    }
    EXPECT_EQ(months[11].month.year, c.twelfth.first);
    EXPECT_EQ(months[11].column, c.twelfth.second);
    EXPECT_EQ(months[12].column, CurrentColumn);
    EXPECT_EQ(months[12].month, c.inProgress);
  }
}

TEST(ExportFigures, GroupedNumbersAndByteUnitsAtEachBoundary) {
  const std::pair<std::int64_t, const char*> grouped[] = {{0, "0"},
                                                          {999, "999"},
                                                          {1000, "1,000"},
                                                          {123456, "123,456"},
                                                          {1234567, "1,234,567"},
                                                          {-1234, "-1,234"},
                                                          {-2147483648LL, "-2,147,483,648"},
                                                          {107374182400LL, "107,374,182,400"}};
  for (const auto& [value, text] : grouped) EXPECT_EQ(groupedNumber(value), text) << value;

  const std::pair<std::int64_t, const char*> bytes[] = {{0, "0 bytes"},
                                                        {1, "1 byte"},
                                                        {999, "999 bytes"},
                                                        {1000, "1.00 kB"},
                                                        {9994, "9.99 kB"},
                                                        {9995, "10.0 kB"},
                                                        {99949, "99.9 kB"},
                                                        {99950, "100 kB"},
                                                        {999499, "999 kB"},
                                                        {999500, "1.00 MB"},
                                                        {2884135, "2.88 MB"},
                                                        {999500000, "1.00 GB"},
                                                        {2147483647, "2.15 GB"},
                                                        {-1, "-1 byte"},
                                                        {-2147483648LL, "-2.15 GB"},
                                                        {-5000, "-5.00 kB"},
                                                        {1500000000000LL, "1.50 TB"}};
  for (const auto& [value, text] : bytes) EXPECT_EQ(humanBytes(value), text) << value;
}

// Tables with keys that need escaping in each format.
std::unique_ptr<StatisticsTables> awkwardTables() {
  auto t = std::make_unique<StatisticsTables>();
  for (int i = 1; i <= EchoSlots; ++i) t->echo.tags[i].assign("TAGLINE" + std::to_string(i));
  for (int i = 1; i <= UplinkSlots; ++i) t->uplink.addresses[i].assign(FreeNodeAddress);
  for (int i = 1; i <= DownlinkSlots; ++i) t->downlink.addresses[i].assign(FreeNodeAddress);
  for (int i = 1; i <= AkaSlots; ++i) t->aka.addresses[i].assign(FreeNodeAddress);
  t->echo.tags[1].assign("<b>&\"'x");
  t->echo.counts[1][CurrentColumn] = 7;
  t->echo.tags[2].assign(std::string("Q\x84\x01\\,") + "\"");
  t->echo.counts[2][CurrentColumn] = 3;
  t->aka.addresses[1].assign("2:246/1017.0 <i>");
  return t;
}

TEST(ExportText, KeysAreEscapedForEachFormat) {
  const auto t = awkwardTables();
  const ExportInput input{{2026, 12}, localTimeOf({2026, 11, 30}, 23, 50), std::nullopt};

  const std::string json = exportJson(*t, input);
  EXPECT_NE(json.find(R"("key": "<b>&\"'x")"), std::string::npos) << json;
  // 0x84 is "ä", 0x01 its glyph "☺"; backslash and quote escaped.
  EXPECT_NE(json.find("\"key\": \"Q\u00e4\u263a\\\\,\\\"\""), std::string::npos) << json;
  EXPECT_NE(json.find(R"("historyDate": "2026-11-30T23:50:00")"), std::string::npos);

  const std::string csv = exportCsv(*t, input);
  EXPECT_NE(csv.find("echo,1,\"<b>&\"\"'x\",2026-12,7\r\n"), std::string::npos) << csv;
  EXPECT_NE(csv.find("echo,2,\"Q\u00e4\u263a\\,\"\"\",2026-12,3\r\n"), std::string::npos) << csv;

  const std::string html = exportHtml(*t, input);
  EXPECT_NE(html.find("&lt;b&gt;&amp;&quot;&#39;x"), std::string::npos);
  EXPECT_NE(html.find("2:246/1017.0 &lt;i&gt;"), std::string::npos);
  EXPECT_EQ(html.find("<b>&"), std::string::npos);
  EXPECT_EQ(html.find("<i>"), std::string::npos);
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

// A key a spreadsheet would run as a formula gets a leading "'" in the CSV
// only; JSON keeps it as it is, the page shows it escaped and unchanged.
TEST(ExportText, FormulaLikeKeysAreQuotedInCsvOnly) {
  struct Case {
    std::string tag;   // code page 437 bytes as stored
    std::string csv;   // the CSV field
    std::string json;  // the JSON string, quotes included
    std::string html;  // as the page shows it
  };
  const Case cases[] = {
      {"=HYPERLINK(\"h\",\"x\")", "\"'=HYPERLINK(\"\"h\"\",\"\"x\"\")\"", R"j("=HYPERLINK(\"h\",\"x\")")j",
       "=HYPERLINK(&quot;h&quot;,&quot;x&quot;)"},
      {"+SUM.GER", "'+SUM.GER", R"("+SUM.GER")", "+SUM.GER"},
      {"-2+3,A", "\"'-2+3,A\"", R"("-2+3,A")", "-2+3,A"},
      {"@CMD<i>", "'@CMD<i>", R"("@CMD<i>")", "@CMD&lt;i&gt;"},
      // Tab and CR bytes become their glyphs, which no spreadsheet runs.
      {"\tTAB", "\u25cbTAB", "\"\u25cbTAB\"", "\u25cbTAB"},
      {"\rCR", "\u266aCR", "\"\u266aCR\"", "\u266aCR"},
      {"A=B", "A=B", R"("A=B")", "A=B"},
      {"'QUOTED", "'QUOTED", R"("'QUOTED")", "&#39;QUOTED"},
  };
  auto t = std::make_unique<StatisticsTables>();
  for (int i = 1; i <= EchoSlots; ++i) t->echo.tags[i].assign("TAGLINE");
  for (int i = 1; i <= UplinkSlots; ++i) t->uplink.addresses[i].assign(FreeNodeAddress);
  for (int i = 1; i <= DownlinkSlots; ++i) t->downlink.addresses[i].assign(FreeNodeAddress);
  for (int i = 1; i <= AkaSlots; ++i) t->aka.addresses[i].assign(FreeNodeAddress);
  int slot = 1;
  for (const Case& c : cases) {
    t->echo.tags[slot].assign(c.tag);
    t->echo.counts[slot][CurrentColumn] = static_cast<std::uint16_t>(10 + slot);
    ++slot;
  }
  // A node address that begins with "-" (a key is a key, whatever table).
  t->uplink.addresses[1].assign("-1:2/3.0");
  t->uplink.bytes[1][CurrentColumn] = 5;
  const ExportInput input{{2026, 12}, std::nullopt};
  const std::string csv = exportCsv(*t, input);
  const std::string json = exportJson(*t, input);
  const std::string html = exportHtml(*t, input);
  slot = 1;
  for (const Case& c : cases) {
    const std::string row = "echo," + std::to_string(slot) + "," + c.csv + ",2026-12," + std::to_string(10 + slot) + "\r\n";
    EXPECT_NE(csv.find(row), std::string::npos) << row << csv;
    EXPECT_NE(json.find("{\"slot\": " + std::to_string(slot) + ", \"key\": " + c.json + ","), std::string::npos)
        << c.json;
    EXPECT_NE(html.find(">" + c.html + "</th>"), std::string::npos) << c.html;
    ++slot;
  }
  EXPECT_NE(csv.find("uplink,1,'-1:2/3.0,2026-12,5\r\n"), std::string::npos) << csv;
  EXPECT_NE(json.find(R"("key": "-1:2/3.0")"), std::string::npos);
  EXPECT_EQ(html.find("&#39;="), std::string::npos);
  EXPECT_EQ(html.find("&#39;+"), std::string::npos);
  EXPECT_EQ(html.find("<i>"), std::string::npos);
}

TEST(ExportText, HistoryWithoutDateAndEmptyTables) {
  auto t = std::make_unique<StatisticsTables>();
  for (int i = 1; i <= EchoSlots; ++i) t->echo.tags[i].assign("TAGLINE");
  for (int i = 1; i <= UplinkSlots; ++i) t->uplink.addresses[i].assign(FreeNodeAddress);
  for (int i = 1; i <= DownlinkSlots; ++i) t->downlink.addresses[i].assign("00000:0");
  for (int i = 1; i <= AkaSlots; ++i) t->aka.addresses[i].assign(FreeNodeAddress);
  const ExportInput input{{2026, 1}, std::nullopt, std::nullopt};
  const std::string json = exportJson(*t, input);
  EXPECT_NE(json.find("\"historyDate\": null"), std::string::npos);
  EXPECT_NE(json.find("\"echo\": [],\n \"uplink\": [],\n \"downlink\": [],\n \"aka\": []}"), std::string::npos) << json;
  EXPECT_EQ(exportCsv(*t, input), "table,slot,key,month,value\r\n");
  EXPECT_NE(exportHtml(*t, input).find("No messages counted."), std::string::npos);
}

}  // namespace
}  // namespace ts

namespace ts {
namespace {

TEST(ExportHtml, ChartScalesInWholeStepsWithTitledBars) {
  struct Case {
    std::uint16_t messages;
    std::vector<std::string> ticks, absent;
  };
  const Case cases[] = {
      {1191, {">0</text>", ">500</text>", ">1,000</text>", ">1,500</text>"}, {">2,000</text>", ">375</text>"}},
      {20000, {">5k</text>", ">10k</text>", ">20k</text>"}, {">5,000</text>", ">25k</text>"}},
      {0, {">0</text>", ">1</text>"}, {">2</text>"}},
      {3, {">1</text>", ">2</text>", ">3</text>"}, {">4</text>", ">0.75</text>"}},
  };
  for (const Case& c : cases) {
    auto t = std::make_unique<StatisticsTables>();
    for (int i = 1; i <= EchoSlots; ++i) t->echo.tags[i].assign("TAGLINE");
    t->echo.tags[1].assign("ONE");
    t->echo.counts[1][CurrentColumn] = c.messages;
    const std::string html = exportHtml(*t, {{2026, 12}, std::nullopt, std::nullopt});
    const std::string chart = html.substr(html.find("id=\"chart-messages\""));
    const std::string messages = chart.substr(0, chart.find("</svg>"));
    for (const std::string& tick : c.ticks) EXPECT_NE(messages.find(tick), std::string::npos) << c.messages << tick;
    for (const std::string& tick : c.absent) EXPECT_EQ(messages.find(tick), std::string::npos) << c.messages << tick;
    EXPECT_NE(messages.find("<title>Dec 2026 (in progress): " + groupedNumber(c.messages) + " messages</title>"),
              std::string::npos);
    EXPECT_NE(messages.find("<title>Dec 2025: 0 messages</title>"), std::string::npos);
  }
}

}  // namespace
}  // namespace ts
