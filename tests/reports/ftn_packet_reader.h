// The tests' own reader of FidoNet packets, written from the packet
// documents (the type 2 packet and packed message of FTS-0001, the type 2+
// header of FSC-0048), not from the program's writer. It reads every field
// and says what does not follow the documents.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ts::testing {

struct ReadAddress {
  unsigned zone = 0, net = 0, node = 0, point = 0;
  std::string text() const {
    std::string t = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
    if (point) t += "." + std::to_string(point);
    return t;
  }
};

struct ReadPacketHeader {
  unsigned origNode, destNode, year, month, day, hour, minute, second, baud, packetType, origNet, destNet;
  unsigned productCodeLow, revisionMajor;
  std::string password;  // up to the first NUL of the 8 bytes
  std::string passwordField;  // all 8 bytes
  unsigned qOrigZone, qDestZone, auxNet, capabilityCopy, productCodeHigh, revisionMinor, capabilityWord;
  unsigned origZone, destZone, origPoint, destPoint;
  std::uint32_t productData;
  // Type 2+: the capability word says so and its copy is its bytes swapped.
  bool typeTwoPlus() const {
    return capabilityWord == (((capabilityCopy & 0xFF) << 8) | (capabilityCopy >> 8)) && (capabilityWord & 1);
  }
  // The sender: a point's packet has net 65535 (-1) and the net in auxNet.
  ReadAddress origin() const {
    unsigned net = origNet;
    if (origPoint != 0 && origNet == 0xFFFF) net = auxNet;
    return {origZone, net, origNode, origPoint};
  }
  ReadAddress destination() const { return {destZone, destNet, destNode, destPoint}; }
};

struct ReadMessage {
  unsigned messageType, origNode, destNode, origNet, destNet, attribute, cost;
  std::string dateTime;  // the 20-byte field up to its NUL
  std::string toName, fromName, subject, text;
};

struct ReadPacket {
  ReadPacketHeader header{};
  std::vector<ReadMessage> messages;
  std::vector<std::string> problems;  // empty for a packet that follows the documents
};

inline ReadPacket readPacket(const std::string& bytes) {
  ReadPacket packet;
  std::size_t at = 0;
  auto problem = [&](const std::string& what) { packet.problems.push_back(what + " at byte " + std::to_string(at)); };
  auto word = [&]() -> unsigned {
    if (at + 2 > bytes.size()) {
      problem("packet ends inside a 16-bit field");
      at = bytes.size();
      return 0;
    }
    const unsigned v = static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
    at += 2;
    return v;
  };
  auto byte = [&]() -> unsigned {
    if (at >= bytes.size()) {
      problem("packet ends inside the header");
      return 0;
    }
    return static_cast<unsigned char>(bytes[at++]);
  };
  // A NUL-terminated string of at most max bytes, the NUL included.
  auto cString = [&](std::size_t max, const char* name) {
    const std::size_t nul = bytes.find('\0', at);
    if (nul == std::string::npos) {
      problem(std::string(name) + " has no NUL");
      at = bytes.size();
      return std::string();
    }
    if (nul - at + 1 > max) problem(std::string(name) + " is longer than " + std::to_string(max - 1));
    std::string s = bytes.substr(at, nul - at);
    at = nul + 1;
    return s;
  };

  if (bytes.size() < 58) {
    problem("shorter than the 58-byte header");
    return packet;
  }
  ReadPacketHeader& h = packet.header;
  h.origNode = word();
  h.destNode = word();
  h.year = word();
  h.month = word();
  h.day = word();
  h.hour = word();
  h.minute = word();
  h.second = word();
  h.baud = word();
  h.packetType = word();
  h.origNet = word();
  h.destNet = word();
  h.productCodeLow = byte();
  h.revisionMajor = byte();
  h.passwordField = bytes.substr(at, 8);
  h.password = h.passwordField.substr(0, h.passwordField.find('\0'));
  at += 8;
  h.qOrigZone = word();
  h.qDestZone = word();
  h.auxNet = word();
  h.capabilityCopy = word();
  h.productCodeHigh = byte();
  h.revisionMinor = byte();
  h.capabilityWord = word();
  h.origZone = word();
  h.destZone = word();
  h.origPoint = word();
  h.destPoint = word();
  h.productData = word();
  h.productData |= static_cast<std::uint32_t>(word()) << 16;
  if (h.packetType != 2) problem("packet type is not 2");
  if (h.month > 11) problem("month outside 0..11");
  if (h.day < 1 || h.day > 31 || h.hour > 23 || h.minute > 59 || h.second > 59) problem("date or time out of range");

  for (;;) {
    const unsigned type = word();
    if (type == 0) break;  // the end of the packet
    if (type != 2) {
      problem("packed message type " + std::to_string(type));
      return packet;
    }
    ReadMessage m{};
    m.messageType = type;
    m.origNode = word();
    m.destNode = word();
    m.origNet = word();
    m.destNet = word();
    m.attribute = word();
    m.cost = word();
    if (at + 20 > bytes.size()) {
      problem("packet ends inside a message's date");
      return packet;
    }
    const std::string field = bytes.substr(at, 20);
    at += 20;
    if (field.find('\0') == std::string::npos) problem("date field without NUL");
    m.dateTime = field.substr(0, field.find('\0'));
    m.toName = cString(36, "to name");
    m.fromName = cString(36, "from name");
    m.subject = cString(72, "subject");
    m.text = cString(std::string::npos, "text");
    packet.messages.push_back(std::move(m));
    if (at >= bytes.size()) {
      problem("no end of packet after the last message");
      return packet;
    }
  }
  if (at != bytes.size()) problem(std::to_string(bytes.size() - at) + " bytes after the end of the packet");
  return packet;
}

// The lines of a message text, each ended by CR.
inline std::vector<std::string> crLines(const std::string& text, std::vector<std::string>* problems = nullptr) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t cr = text.find('\r', at);
    if (cr == std::string::npos) {
      if (problems) problems->push_back("text does not end with CR");
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, cr - at));
    at = cr + 1;
  }
  return lines;
}

}  // namespace ts::testing
