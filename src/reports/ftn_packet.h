// The FidoNet packet format: a type 2 packet (FTS-0001) with the type 2+
// header extension (FSC-0048), holding packed messages. Knows only the
// format: what goes into the messages is the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/platform.h"

namespace ts {

struct FtnAddress {
  std::uint16_t zone = 0;
  std::uint16_t net = 0;
  std::uint16_t node = 0;
  std::uint16_t point = 0;
  bool operator==(const FtnAddress&) const = default;
  // "zone:net/node", with ".point" when the point is not 0.
  std::string text() const;
};

// "zone:net/node" or "zone:net/node.point", decimal numbers only: zone and
// net 1..65535, node and point 0..65535. Nothing else is accepted.
std::optional<FtnAddress> parseFtnAddress(std::string_view text);

// Limits of the header fields that receivers enforce.
inline constexpr std::size_t FtnNameLimit = 35;      // to and from names, without the NUL
inline constexpr std::size_t FtnSubjectLimit = 71;   // subject, without the NUL
inline constexpr std::size_t FtnPasswordLimit = 8;

// One packed message. The text holds its lines, each ended by CR.
struct PackedMessage {
  FtnAddress from, to;
  LocalTime written;
  std::string toName, fromName, subject;
  std::string text;
};

struct PacketHeader {
  FtnAddress from, to;
  LocalTime created;
  std::string password;  // at most 8 characters
};

// The packet's product code and version: no code of its own is assigned,
// so the code for products without one is used.
inline constexpr std::uint8_t FtnProductCodeLow = 0xFE;
inline constexpr std::uint8_t FtnProductCodeHigh = 0x00;

// "DD Mon YY  HH:MM:SS", the 19 characters of a packed message's date.
std::string ftnDateTime(const LocalTime& time);

// The packet's bytes: the 58-byte header, the messages, two zero bytes.
// Names, subjects and the password are cut to their limits; a NUL in them
// or in a text ends that field early, so callers keep NULs out.
std::string buildPacket(const PacketHeader& header, const std::vector<PackedMessage>& messages);

}  // namespace ts
