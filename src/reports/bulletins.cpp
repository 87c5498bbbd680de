#include "reports/bulletins.h"

#include <cstdint>

#include "reports/bulletin_text.h"
#include "store/history_files.h"
#include "version.h"

namespace ts {
namespace {

constexpr std::string_view kMainCaption = "   ECHOMAIL STATISTICS   ";
constexpr std::string_view kNodeMonthLabel = "     for month : ";
constexpr std::string_view kEchoMonthLabel = "     for month :";
constexpr std::string_view kNotListed = "not listed                         ";
constexpr std::string_view kFreeEntry = "free entry                 ";
constexpr std::string_view kDimColour = "@08@";
static_assert(kNodeMonthLabel.size() == 17 && kEchoMonthLabel.size() == 16);
static_assert(kNotListed.size() == 35 && kFreeEntry.size() == 27);

constexpr char kLightBottomLeft = '\xC0';
constexpr char kLightHorizontal = '\xC4';
constexpr char kLightBottomRight = '\xD9';

// "└", the given number of "─", "┘".
std::string bracket(int width) {
  std::string text(1, kLightBottomLeft);
  text.append(static_cast<std::size_t>(width), kLightHorizontal);
  text += kLightBottomRight;
  return text;
}

std::string blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

std::string fileName(std::string_view extension) {
  std::string name(BulletinBaseName);
  name += extension;
  return name;
}

// Marks the 24-character address and 9-character byte fields of both halves.
std::string nodeUnderline() {
  const std::string half = blanks(4) + bracket(22) + " " + bracket(7);
  return half + half;
}

// Marks the 27-character tag and 5-character count fields of both halves.
std::string echoUnderline() {
  const std::string half = bracket(25) + " " + bracket(3);
  return blanks(4) + half + blanks(6) + half;
}

void writeTitle(const RunDate& date, const std::string& workDir) {
  BulletinText out;
  const std::string margin = blanks(25);
  out.line("@CLS@", EmptyLine);
  out.line(EmptyLine);
  out.line(boxTop());
  out.line(BoxLine(kMainCaption));
  out.line(BoxLine("  created on " + numberInWidth(date.month, 2) + "/" + numberInWidth(date.day, 2) + "/" +
                   numberInWidth(date.year, 4) + "  "));
  out.line(BoxLine(std::string(" by MTX Tallyscribe ") + std::string(kVersion) + " "));
  out.line(boxBottom());
  out.line(EmptyLine);
  out.line(BulletinMargin, "  ", "@0A@", "  ", "@0E@");
  out.line(EmptyLine);
  out.line(EmptyLine);
  out.line("@0A@", margin, "  presented by");
  out.line("@0F@", margin, "  ", bracket(23));
  out.line("@0E@", margin, "  ", "@BBS@");
  out.line(EmptyLine);
  out.line("@0A@", margin, "  operated by");
  out.line("@0F@", margin, "  ", bracket(28));
  out.line("@0E@", margin, "  ", "@SYSOP@");
  out.line(EmptyLine);
  out.line("@0E@", margin, "  current date & time");
  out.line("@0E@", margin, "  ", bracket(17));
  out.line("@0E@", margin, "  ", "@DATE@ - @TIME@");
  out.line(EmptyLine);
  writeBulletinFile(workPath(workDir, fileName("TIT")), out.bytes());
}

// How a node page lists its slots. The AKA page writes every row and shows
// a not-listed slot with its count; the uplink and downlink pages end at the
// first not-listed right half and show a not-listed slot with 0.
enum class NodeListing { EveryRowWithItsCount, UpToFirstNotListed };

struct NodePageView {
  std::string_view extension;
  std::string_view caption;
  std::string_view columnHeader;
  int slots;
  const NodeAddress* addresses;                             // 1-based
  const std::array<std::int32_t, MonthColumns + 1>* bytes;  // 1-based
  NodeListing listing;
};

template <int Slots, NodeKind Kind>
NodePageView viewOf(const NodeTable<Slots, Kind>& table, std::string_view extension, std::string_view caption,
                    std::string_view columnHeader, NodeListing listing) {
  return {extension, caption, columnHeader, Slots, table.addresses.data(), table.bytes.data(), listing};
}

NodePageView nodePageView(const StatisticsTables& tables, NodePage page) {
  switch (page) {
    case NodePage::Aka:
      return viewOf(tables.aka, "AKA", "     Networks by AKA     ",
                    "    Inbound Mail for AKA     Bytes        Inbound Mail for AKA     Bytes",
                    NodeListing::EveryRowWithItsCount);
    case NodePage::Uplink:
      return viewOf(tables.uplink, "UPL", " received - inbound mail ",
                    "    Inbound Mail from Node   Bytes        Inbound Mail from Node   Bytes",
                    NodeListing::UpToFirstNotListed);
    case NodePage::Downlink:
      break;
  }
  return viewOf(tables.downlink, "DNL", "forwarded - outbound mail",
                "    Outbound Mail for Node   Bytes        Outbound Mail for Node   Bytes",
                NodeListing::UpToFirstNotListed);
}

// One half of a node row: the address field and whether the slot is listed.
struct NodeHalf {
  std::string text;
  bool listed;
};

NodeHalf nodeHalf(const NodeAddress& address) {
  std::string text = address.str() + blanks(25);
  text.resize(24);
  if (text.compare(0, 3, "000") == 0) return {std::string(kNotListed.substr(0, 24)), false};
  return {text, true};
}

std::int32_t echoCurrent(const EchoTable& echo, int slot) { return echo.counts[slot][CurrentColumn]; }

bool beginsFree(const TagString& tag) { return tag.view().substr(0, 5) == "TAGLI"; }

}  // namespace

std::string nodePageText(const StatisticsTables& tables, NodePage page, BulletinText::Form form) {
  const NodePageView view = nodePageView(tables, page);
  BulletinText out(form);
  writePageFrame(out, {view.caption, kNodeMonthLabel, view.columnHeader, nodeUnderline()},
                 monthInProgress(tables));
  for (int i = 1; i < view.slots; i += 2) {
    const NodeHalf left = nodeHalf(view.addresses[i]);
    const NodeHalf right = nodeHalf(view.addresses[i + 1]);
    const auto shown = [&](const NodeHalf& half, int slot) -> std::int32_t {
      return half.listed || view.listing == NodeListing::EveryRowWithItsCount ? view.bytes[slot][CurrentColumn] : 0;
    };
    out.line("@0E@", "    ", DataPiece{left.text}, " ", numberInWidth(shown(left, i), 9), "    ",
             DataPiece{right.text}, " ", numberInWidth(shown(right, i + 1), 9));
    if (view.listing == NodeListing::UpToFirstNotListed && !right.listed) break;
  }
  out.line(EmptyLine);
  return out.bytes();
}

void writeNodePage(const StatisticsTables& tables, NodePage page, const std::string& workDir) {
  writeBulletinFile(workPath(workDir, fileName(nodePageView(tables, page).extension)),
                    nodePageText(tables, page, BulletinText::WithCodes));
}

std::string echoPageText(const StatisticsTables& tables, BulletinText::Form form) {
  const EchoTable& echo = tables.echo;
  const YearMonth current = monthInProgress(tables);
  const int month = current.month;  // its column holds the same month a year earlier
  const bool monthKnown = month >= 1 && month <= 12;
  BulletinText out(form);
  writePageFrame(out,
                 {" message amount per echo ", kEchoMonthLabel,
                  "    echo name                   msgs       echo name                   msgs ", echoUnderline()},
                 current);

  std::int32_t monthTotal = 0;
  std::int32_t sameMonthTotal = 0;
  std::int32_t yearTotal = 0;
  bool endMark = false;
  // Every slot up to the first free odd one, the last slot (the overflow
  // slot, which takes every area once the others are used) included.
  for (int i = 1; i < EchoSlots && !endMark; i += 2) {
    if (i + 2 > EchoSlots || beginsFree(echo.tags[i + 2])) endMark = true;  // this row is the last
    const auto tagText = [&](int slot) {
      return beginsFree(echo.tags[slot]) ? kFreeEntry : echo.tags[slot].view();
    };
    const auto colour = [&](int slot) { return echoCurrent(echo, slot) == 0 ? kDimColour : EmptyLine; };
    out.line(colour(i), "    ", DataPiece{tagText(i)}, " ", numberInWidth(echoCurrent(echo, i), 5), "      ",
             colour(i + 1), DataPiece{tagText(i + 1)}, " ", numberInWidth(echoCurrent(echo, i + 1), 5));
    for (int slot : {i, i + 1}) {
      monthTotal += echo.counts[slot][CurrentColumn];
      if (monthKnown) sameMonthTotal += echo.counts[slot][month];
      for (int column = 1; column <= 12; ++column) yearTotal += echo.counts[slot][column];
    }
  }
  const auto average = static_cast<std::int32_t>(static_cast<double>(yearTotal) / 12.0);  // truncates

  out.line(EmptyLine);
  out.line(EmptyLine);
  out.line("@0A@", "  total echomail msgs in the current month : ", "@0F@", numberInWidth(monthTotal, 8));
  out.line("@0A@", "                      same month last year : ", "@0F@", numberInWidth(sameMonthTotal, 8));
  out.line("@0A@", "  avrg.               during the last year : ", "@0F@", numberInWidth(average, 8));
  out.line(EmptyLine);
  return out.bytes();
}

void writeEchoPage(const StatisticsTables& tables, const std::string& workDir) {
  writeBulletinFile(workPath(workDir, fileName("TAG")), echoPageText(tables, BulletinText::WithCodes));
}

void writeBulletins(const StatisticsTables& tables, const std::string& workDir) {
  writeTitle(tables.runDate, workDir);
  writeNodePage(tables, NodePage::Aka, workDir);
  writeEchoPage(tables, workDir);
  writeNodePage(tables, NodePage::Uplink, workDir);
  writeNodePage(tables, NodePage::Downlink, workDir);
}

}  // namespace ts
