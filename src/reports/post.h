// The month's report as echomail: the four bulletin pages (echo areas,
// uplinks, downlinks, own addresses) without their display codes, as four
// messages of one packet for the mail processor to toss.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"
#include "reports/ftn_packet.h"
#include "store/statistics_tables.h"

namespace ts {

inline constexpr std::string_view DefaultPostOrigin = "Tallyscribe echomail statistics";
inline constexpr std::size_t PostAreaLimit = 60;
inline constexpr std::size_t PostLineLimit = 79;

struct PostSettings {
  std::string dir;                  // the processor's inbound; empty: no packet
  std::string area;                 // the echo's tag
  std::optional<FtnAddress> from;   // unset: the first used own address of the history
  std::optional<FtnAddress> to;     // unset: the from address
  std::string password;
  std::string origin = std::string(DefaultPostOrigin);  // code page 437
  bool given = false;               // any of the options was given
  bool enabled() const { return !dir.empty(); }
};

// Takes the value of one option ("post", "post-area", ...) into the
// settings. A value that cannot be used: what is wrong with it.
std::optional<std::string> readPostOption(std::string_view name, std::string_view value, PostSettings& settings);
// What is wrong with the options as a whole (--post without --post-area).
std::optional<std::string> postSettingsProblem(const PostSettings& settings);

// One report message before it is packed: its subject and its lines.
struct PostReport {
  std::string subject;
  std::vector<std::string> lines;
};
// The four reports of the month in progress, in order: echo areas, uplinks,
// downlinks, own addresses. Each line is the page's line without display
// codes and trailing blanks, at most 79 characters; control characters in
// data become "?".
std::vector<PostReport> postReports(const StatisticsTables& tables);

// The address the report comes from: the option's, else the first used own
// address of the history. A message when there is none.
struct PostFrom {
  std::optional<FtnAddress> address;
  std::string problem;
};
PostFrom postFromAddress(const PostSettings& settings, const StatisticsTables& tables);

// "hhmm" or "-hhmm": the local time's offset from UTC.
std::string tzutcText(const LocalTime& time);

// The packet of the four messages, with the MSGID serials firstSerial to
// firstSerial + 3.
std::string postPacket(const PostSettings& settings, const FtnAddress& from, const StatisticsTables& tables,
                       const LocalTime& now, std::uint32_t firstSerial);

// Writes the packet into settings.dir under a new name of eight hexadecimal
// digits and ".PKT": written under another name, flushed, then linked to
// the new name, never over an existing file. A message on failure.
std::optional<std::string> writePost(const PostSettings& settings, const StatisticsTables& tables,
                                     const LocalTime& now);

}  // namespace ts
