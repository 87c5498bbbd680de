#include "reports/post.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/cp437.h"
#include "reports/bulletins.h"
#include "version.h"

namespace ts {
namespace {

constexpr std::string_view kProgram = "Tallyscribe";

std::string reason(int error) { return std::strerror(error); }

bool printableAscii(std::string_view text) {
  for (char c : text) {
    if (c <= 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// The page's bytes as report lines: CR LF split, trailing blanks dropped,
// control characters shown as "?", each line cut to 79 characters.
std::vector<std::string> reportLines(const std::string& page) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < page.size()) {
    std::size_t end = page.find("\r\n", at);
    if (end == std::string::npos) end = page.size();
    std::string line = page.substr(at, end - at);
    at = end + 2;
    for (char& c : line) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7F) c = '?';
    }
    if (line.size() > PostLineLimit) line.resize(PostLineLimit);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string hex8(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

// Own addresses as the history holds them may carry a domain or padding.
std::optional<FtnAddress> storedAddress(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (const std::size_t at = text.find('@'); at != std::string_view::npos) text = text.substr(0, at);
  return parseFtnAddress(text);
}

// The message's text: AREA, the kludges, the page, tear line and origin.
std::string messageText(const PostSettings& settings, const FtnAddress& from, const PostReport& report,
                        const LocalTime& now, std::uint32_t serial) {
  const std::string address = from.text();
  std::string text = "AREA:" + settings.area + "\r";
  text += "\x01MSGID: " + address + " " + hex8(serial) + "\r";
  text += "\x01PID: " + std::string(kProgram) + " " + std::string(kVersion) + "\r";
  text += "\x01" "CHRS: CP437 2\r";
  text += "\x01TZUTC: " + tzutcText(now) + "\r";
  for (const std::string& line : report.lines) text += line + "\r";
  text += "--- " + std::string(kProgram) + " " + std::string(kVersion) + "\r";
  // The origin's text is cut so that the line keeps its address.
  const std::string head = " * Origin: ";
  const std::string tail = " (" + address + ")";
  std::string origin = settings.origin;
  const std::size_t room = PostLineLimit > head.size() + tail.size() ? PostLineLimit - head.size() - tail.size() : 0;
  if (origin.size() > room) origin.resize(room);
  while (!origin.empty() && origin.back() == ' ') origin.pop_back();
  text += head + origin + tail + "\r";
  return text;
}

// MSGID serials: tenths of a second since 1970, times four (one for each
// message of a packet), modulo 2^32. They repeat after 2^32 / 40 seconds,
// 3.4 years. Two runs could still meet in one tenth: the lock on the
// directory and the wait out of the tenth taken make the next run's tenth a
// later one. A clock set back would repeat serials; nothing here guards that.
std::uint64_t tenthsNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 10 + static_cast<std::uint64_t>(now.tv_nsec) / 100000000;
}

std::uint32_t takeSerials() {
  const std::uint64_t tenth = tenthsNow();
  while (tenthsNow() == tenth) {
    const timespec pause{0, 5000000};
    ::nanosleep(&pause, nullptr);
  }
  return static_cast<std::uint32_t>(tenth * 4);
}

mode_t newFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

int writeFully(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Gives the written file its final name, never over an existing file:
// renameat2 with RENAME_NOREPLACE, or a hard link where that is not there.
int placeWithoutReplacing(int dirFd, const std::string& temp, const std::string& name) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(dirFd, temp.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  if (::linkat(dirFd, temp.c_str(), dirFd, name.c_str(), 0) != 0) return errno;
  ::unlinkat(dirFd, temp.c_str(), 0);
  return 0;
}

}  // namespace

std::optional<std::string> readPostOption(std::string_view name, std::string_view value, PostSettings& settings) {
  settings.given = true;
  if (name == "post") {
    settings.dir = std::string(value);
    return std::nullopt;
  }
  if (name == "post-area") {
    if (value.size() > PostAreaLimit || !printableAscii(value)) {
      return "an echo tag is 1 to 60 characters, without blanks or control characters";
    }
    settings.area = std::string(value);
    return std::nullopt;
  }
  if (name == "post-from" || name == "post-to") {
    const auto address = parseFtnAddress(value);
    if (!address) return "an address is zone:net/node or zone:net/node.point";
    (name == "post-from" ? settings.from : settings.to) = address;
    return std::nullopt;
  }
  if (name == "post-password") {
    if (value.size() > FtnPasswordLimit || !printableAscii(value)) {
      return "a packet password is at most 8 characters, without blanks or control characters";
    }
    settings.password = std::string(value);
    return std::nullopt;
  }
  if (name == "post-origin") {
    for (char c : value) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "the origin text holds a control character";
    }
    settings.origin = utf8ToCp437(value);
    return std::nullopt;
  }
  return "not an option of the report";
}

std::optional<std::string> postSettingsProblem(const PostSettings& settings) {
  if (!settings.given) return std::nullopt;
  if (!settings.enabled()) return "--post-area, --post-from, --post-to, --post-password and --post-origin need --post=DIR";
  if (settings.area.empty()) return "--post=DIR needs --post-area=TAG";
  return std::nullopt;
}

std::vector<PostReport> postReports(const StatisticsTables& tables) {
  const YearMonth month = monthInProgress(tables);
  const std::string when =
      std::string(month.month >= 1 && month.month <= 12 ? MonthNames[month.month] : "") + " " +
      std::to_string(month.year);
  return {
      {"Echo areas " + when, reportLines(echoPageText(tables, BulletinText::Plain))},
      {"Uplinks " + when, reportLines(nodePageText(tables, NodePage::Uplink, BulletinText::Plain))},
      {"Downlinks " + when, reportLines(nodePageText(tables, NodePage::Downlink, BulletinText::Plain))},
      {"Own addresses " + when, reportLines(nodePageText(tables, NodePage::Aka, BulletinText::Plain))},
  };
}

PostFrom postFromAddress(const PostSettings& settings, const StatisticsTables& tables) {
  if (settings.from) return {settings.from, ""};
  for (int slot = 1; slot <= AkaTable::kSlots; ++slot) {
    const NodeAddress& key = tables.aka.addresses[slot];
    if (AkaTable::isFree(key)) continue;
    if (auto address = storedAddress(key.view())) return {address, ""};
    return {std::nullopt, "the first own address of the history, \"" + cp437ToUtf8(key.view()) +
                              "\", is no zone:net/node address; give --post-from=ADDRESS"};
  }
  return {std::nullopt, "the history holds no own address to post from; give --post-from=ADDRESS"};
}

std::string tzutcText(const LocalTime& time) {
  std::tm fields{};
  fields.tm_year = time.date.year - 1900;
  fields.tm_mon = time.date.month - 1;
  fields.tm_mday = time.date.day;
  fields.tm_hour = time.hour;
  fields.tm_min = time.minute;
  fields.tm_sec = time.second;
  const long offset = static_cast<long>(::timegm(&fields) - time.instant);  // seconds east of UTC
  const long minutes = ((offset < 0 ? -offset : offset) / 60) % (100 * 60);
  char text[40];
  std::snprintf(text, sizeof text, "%s%02ld%02ld", offset < 0 ? "-" : "", minutes / 60, minutes % 60);
  return text;
}

std::string postPacket(const PostSettings& settings, const FtnAddress& from, const StatisticsTables& tables,
                       const LocalTime& now, std::uint32_t firstSerial) {
  const FtnAddress to = settings.to.value_or(from);
  std::vector<PackedMessage> messages;
  std::uint32_t serial = firstSerial;
  for (const PostReport& report : postReports(tables)) {
    messages.push_back({from, to, now, "All", std::string(kProgram), report.subject,
                        messageText(settings, from, report, now, serial++)});
  }
  return buildPacket({from, to, now, settings.password}, messages);
}

std::optional<std::string> writePost(const PostSettings& settings, const StatisticsTables& tables,
                                     const LocalTime& now) {
  const std::string where = "cannot post the report to " + settings.dir + ": ";
  const PostFrom from = postFromAddress(settings, tables);
  if (!from.address) return where + from.problem;

  const int dirFd = ::open(settings.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd < 0) return where + reason(errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{dirFd};
  // One packet at a time in the directory, so that serials never meet.
  while (::flock(dirFd, LOCK_EX) != 0) {
    if (errno != EINTR) return where + "cannot lock it: " + reason(errno);
  }
  const std::uint32_t serial = takeSerials();
  const std::string bytes = postPacket(settings, *from.address, tables, now, serial);

  std::string temp = ".p_zrt-post-XXXXXX.tmp";
  std::string tempPath = settings.dir + "/" + temp;
  const int fd = ::mkstemps(tempPath.data(), 4);
  if (fd < 0) return where + reason(errno);
  temp = tempPath.substr(settings.dir.size() + 1);
  int error = writeFully(fd, bytes);
  if (!error && ::fchmod(fd, newFileMode()) != 0) error = errno;
  if (!error && ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && !error) error = errno;
  if (error) {
    ::unlinkat(dirFd, temp.c_str(), 0);
    return where + reason(error);
  }
  // The name follows the serial; a name in use is passed over.
  for (std::uint32_t k = 0; k < 1000; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "%08X.PKT", serial + k);
    error = placeWithoutReplacing(dirFd, temp, name);
    if (error != EEXIST) break;
  }
  if (error) {
    ::unlinkat(dirFd, temp.c_str(), 0);
    return where + reason(error);
  }
  ::fsync(dirFd);
  return std::nullopt;
}

}  // namespace ts
