// The bookings of the log pass: inbound packets per uplink and AKA, tossed
// messages per echo area, outbound packets per downlink.
#pragma once

#include <cstdint>
#include <string_view>

#include "log/log_pass_context.h"

namespace ts {

void bookInboundPacket(LogPassContext& pass, std::string_view sender, std::string_view recipient,
                       std::int32_t packetSize);
void bookAreaCount(LogPassContext& pass, std::string_view areaTag, std::uint16_t tossedCount);
void bookOutboundPacket(LogPassContext& pass, std::string_view destination, std::int32_t packetSize);

}  // namespace ts
