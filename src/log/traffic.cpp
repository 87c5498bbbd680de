#include "log/traffic.h"

#include "console/console_model.h"

namespace ts {

void bookInboundPacket(LogPassContext& pass, std::string_view sender, std::string_view recipient,
                       std::int32_t packetSize) {
  StatisticsTables& t = pass.tables;
  const int u = pass.slots.uplink.findSlot(sender);
  book(t.uplink, u, packetSize);
  pass.console.textColor(LightMagenta);
  if (!pass.options.quiet) {
    pass.console.write("From:");
    pass.console.write(t.uplink.addresses[u].view());
  }
  const int a = pass.slots.aka.findSlot(recipient);
  book(t.aka, a, packetSize);
  if (!pass.options.quiet) {
    pass.console.write(" Aka:");
    pass.console.writeLine(t.aka.addresses[a].view());
  }
}

void bookOutboundPacket(LogPassContext& pass, std::string_view destination, std::int32_t packetSize) {
  StatisticsTables& t = pass.tables;
  const int o = pass.slots.downlink.findSlot(destination);
  book(t.downlink, o, packetSize);
  pass.console.textColor(LightRed);
  if (!pass.options.quiet) pass.console.writeLine(t.downlink.addresses[o].view());
}

}  // namespace ts
