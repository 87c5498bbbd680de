#include "reports/ftn_packet.h"

#include <charconv>

namespace ts {
namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

// A fixed-size field: the text, cut to size, filled with NULs.
void putFixed(std::string& out, std::string_view text, std::size_t size) {
  std::string field(text.substr(0, size));
  field.resize(size, '\0');
  out += field;
}

// A NUL-terminated field of at most limit characters.
void putString(std::string& out, std::string_view text, std::size_t limit) {
  out += text.substr(0, std::min(limit, text.find('\0')));
  out += '\0';
}

std::optional<std::uint16_t> number(std::string_view text, unsigned minimum) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value < minimum || value > 65535) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

std::string twoDigits(int value) {
  std::string text = std::to_string(value % 100);
  return text.size() < 2 ? "0" + text : text;
}

}  // namespace

std::string FtnAddress::text() const {
  std::string out = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  if (point != 0) out += "." + std::to_string(point);
  return out;
}

std::optional<FtnAddress> parseFtnAddress(std::string_view text) {
  const std::size_t colon = text.find(':');
  const std::size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) return std::nullopt;
  const std::size_t dot = text.find('.', slash);
  const auto zone = number(text.substr(0, colon), 1);
  const auto net = number(text.substr(colon + 1, slash - colon - 1), 1);
  const auto node = number(text.substr(slash + 1, dot == std::string_view::npos ? dot : dot - slash - 1), 0);
  const auto point = dot == std::string_view::npos ? std::optional<std::uint16_t>(0) : number(text.substr(dot + 1), 0);
  if (!zone || !net || !node || !point) return std::nullopt;
  return FtnAddress{*zone, *net, *node, *point};
}

std::string ftnDateTime(const LocalTime& time) {
  const int month = time.date.month >= 1 && time.date.month <= 12 ? time.date.month : 1;
  return twoDigits(time.date.day) + " " + kMonths[month - 1] + " " + twoDigits(time.date.year) + "  " +
         twoDigits(time.hour) + ":" + twoDigits(time.minute) + ":" + twoDigits(time.second);
}

std::string buildPacket(const PacketHeader& header, const std::vector<PackedMessage>& messages) {
  const FtnAddress& from = header.from;
  const FtnAddress& to = header.to;
  std::string out;
  out.reserve(256);
  put16(out, from.node);
  put16(out, to.node);
  put16(out, static_cast<unsigned>(header.created.date.year));
  put16(out, static_cast<unsigned>(header.created.date.month - 1));  // 0 is January
  put16(out, static_cast<unsigned>(header.created.date.day));
  put16(out, static_cast<unsigned>(header.created.hour));
  put16(out, static_cast<unsigned>(header.created.minute));
  put16(out, static_cast<unsigned>(header.created.second));
  put16(out, 0);  // baud
  put16(out, 2);  // packet type
  // A point sends with net -1 and its boss's net in the auxiliary net, so
  // that a receiver that knows no points takes it for no node of its own.
  put16(out, from.point != 0 ? 0xFFFF : from.net);
  put16(out, to.net);
  out += static_cast<char>(FtnProductCodeLow);
  out += static_cast<char>(0);  // major version
  putFixed(out, header.password, FtnPasswordLimit);
  put16(out, from.zone);  // the zones where older readers look for them
  put16(out, to.zone);
  put16(out, from.point != 0 ? from.net : 0);  // auxiliary net
  put16(out, 0x0100);  // the capability word, byte-swapped, to validate it
  out += static_cast<char>(FtnProductCodeHigh);
  out += static_cast<char>(95);  // minor version
  put16(out, 0x0001);  // capability word: type 2+
  put16(out, from.zone);
  put16(out, to.zone);
  put16(out, from.point);
  put16(out, to.point);
  out.append(4, '\0');  // product data

  for (const PackedMessage& message : messages) {
    put16(out, 2);  // packed message type
    put16(out, message.from.node);
    put16(out, message.to.node);
    put16(out, message.from.net);
    put16(out, message.to.net);
    put16(out, 0);  // attributes
    put16(out, 0);  // cost
    putFixed(out, ftnDateTime(message.written), 20);
    putString(out, message.toName, FtnNameLimit);
    putString(out, message.fromName, FtnNameLimit);
    putString(out, message.subject, FtnSubjectLimit);
    putString(out, message.text, std::string::npos);
  }
  put16(out, 0);
  return out;
}

}  // namespace ts
