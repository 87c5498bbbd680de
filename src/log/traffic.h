// The bookings of the log pass: inbound packets per uplink and AKA, tossed
// messages per echo area, outbound packets per downlink.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/console_model.h"
#include "log/log_pass_context.h"

namespace ts {

void bookInboundPacket(LogPassContext& pass, std::string_view sender, std::string_view recipient,
                       std::int32_t packetSize);
// Inline: most lines of a log are area lines.
[[gnu::always_inline]] inline void bookAreaCount(LogPassContext& pass, std::string_view areaTag, std::uint16_t tossedCount) {
  StatisticsTables& t = pass.tables;
  const int e = pass.slots.echo.findSlot(areaTag);
  book(t.echo, e, tossedCount);
  pass.console.textColor(LightBlue);
  // The tag's buffer is read as one block.
  static_assert(TagString::kCapacity >= ConsoleModel::kLineBlock);
  if (!pass.options.quiet) pass.console.writeLineFromBlock(t.echo.tags[e].view());
}
void bookOutboundPacket(LogPassContext& pass, std::string_view destination, std::int32_t packetSize);

}  // namespace ts
