#pragma once

#include <string>
#include <string_view>

#include "reports/bulletin_text.h"
#include "store/statistics_tables.h"

namespace ts {

// Fixed base name of the five bulletin files; the extension follows the point.
inline constexpr std::string_view BulletinBaseName = "ZRTSTAT1.";

enum class NodePage { Aka, Uplink, Downlink };

// Writes the five ZRTSTAT1.* bulletins into the working directory ("" is the
// current directory): title, AKA page, echo page, uplink page, downlink page,
// each created anew and closed before the next. A file that cannot be written
// is skipped without a message; the others are still written.
void writeBulletins(const StatisticsTables& tables, const std::string& workDir);

// One node page (ZRTSTAT1.AKA, .UPL or .DNL): two slots per row in slot order.
void writeNodePage(const StatisticsTables& tables, NodePage page, const std::string& workDir);

// The echo page ZRTSTAT1.TAG: two areas per row and the three totals lines.
void writeEchoPage(const StatisticsTables& tables, const std::string& workDir);

// The bytes of a page as its file holds them, or in plain form without the
// display codes (the echomail report uses that).
std::string nodePageText(const StatisticsTables& tables, NodePage page, BulletinText::Form form);
std::string echoPageText(const StatisticsTables& tables, BulletinText::Form form);

}  // namespace ts
