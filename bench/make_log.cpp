// Writes a synthetic mail processor log for the log pass benchmark: runs of
// the processor with their start lines, inbound packets (packet line, From
// line, area lines, now and then duplicates and errors) and outbound packing
// lines, over a few hundred areas and a few dozen nodes. With `distinct`
// every area line names an area of its own (a log meant to be hostile to
// tables kept per key). The file is written in writes of 1 MiB: how a file
// was written changes how fast it is read back from the page cache.
//
//   make_log <lines> <output file> [seed] [distinct]

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
  std::uint32_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 16);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
  int between(int lo, int hi) { return lo + below(hi - lo + 1); }

 private:
  std::uint64_t state_;
};

const char* const kWords[] = {"FIDO", "SYSOP", "NET", "DEV", "TALK", "GER", "ENG", "BBS", "LINUX", "DOS",
                              "OS2", "AMIGA", "ATARI", "HAM", "RADIO", "CHESS", "GAMES", "MODEM", "PASCAL",
                              "CPP", "ASM", "NEWS", "TRADE", "FORSALE", "ELEKTRONIK", "SCIENCE", "MUSIC",
                              "MOVIES", "BOOKS", "TECH", "SUPPORT", "TEST", "ADMIN", "POLITIK", "HUMOR"};
const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kErrors[] = {"10200", "10130", "10170", "10300", "10410"};

std::string makeTag(Random& rnd, int index) {
  std::string tag;
  const int parts = rnd.between(1, 3);
  for (int i = 0; i < parts; ++i) {
    if (i) tag += rnd.below(2) ? "." : "_";
    tag += kWords[rnd.below(static_cast<int>(std::size(kWords)))];
  }
  tag += "." + std::to_string(index);
  if (tag.size() > 27) tag.resize(27);
  return tag;
}

std::string makeAddress(Random& rnd, int zone) {
  return std::to_string(zone) + ":" + std::to_string(rnd.between(100, 9999)) + "/" +
         std::to_string(rnd.between(1, 999)) + "." + std::to_string(rnd.below(4) ? 0 : rnd.between(1, 99));
}

std::string padded(const std::string& text, std::size_t width) {
  std::string out = text;
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: make_log <lines> <output file> [seed] [distinct]\n");
    return 2;
  }
  const long wanted = std::atol(argv[1]);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  Random rnd(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1);
  const bool distinct = argc > 4 && std::strcmp(argv[4], "distinct") == 0;
  long areaLines = 0;

  std::vector<std::string> tags, uplinks, akas, downlinks;
  for (int i = 0; i < 320; ++i) tags.push_back(makeTag(rnd, i));
  for (int i = 0; i < 30; ++i) uplinks.push_back(makeAddress(rnd, 2));
  for (int i = 0; i < 12; ++i) akas.push_back(makeAddress(rnd, i % 3 + 1));
  for (int i = 0; i < 55; ++i) downlinks.push_back(makeAddress(rnd, 2));

  long lines = 0;
  auto line = [&](const std::string& text) {
    std::fputs(text.c_str(), out);
    std::fputs("\r\n", out);
    ++lines;
  };
  char buf[128];
  int packet = 0;
  while (lines < wanted) {
    // One run of the mail processor.
    // The 20-character time stamp stands in columns 14..33.
    std::snprintf(buf, sizeof buf, "Start Time : %02d %s %04d %02d:%02d:%02d  (%s)", rnd.between(1, 28),
                  kMonths[rnd.below(12)], 1994, rnd.below(24), rnd.below(60), rnd.below(60), kDays[rnd.below(7)]);
    line(buf);
    line("   WildMail 2.00 - mail processor, tossing inbound packets");
    line("   Opening message base ...");
    const int packets = rnd.between(1, 6);
    for (int p = 0; p < packets && lines < wanted; ++p) {
      std::snprintf(buf, sizeof buf, "+  %08X.PKT  -  %d bytes, created %02d:%02d", 0x1000 + packet++,
                    rnd.between(200, 250000), rnd.below(24), rnd.below(60));
      line(buf);
      line("!  From: " + uplinks[rnd.below(static_cast<int>(uplinks.size()))] +
           "   To: " + akas[rnd.below(static_cast<int>(akas.size()))]);
      const int areas = rnd.between(3, 40);
      for (int a = 0; a < areas; ++a) {
        const std::string tag = distinct ? "AREA." + std::to_string(areaLines++)
                                         : tags[rnd.below(static_cast<int>(tags.size()))];
        if (rnd.below(25) == 0) {
          std::snprintf(buf, sizeof buf, "%s Extract: %d ", padded("#    Conf: " + tag, 38).c_str(),
                        rnd.between(0, 40));
        } else {
          std::snprintf(buf, sizeof buf, "%s Toss: %-5d Dupe: %d", padded("#    Conf: " + tag, 38).c_str(),
                        rnd.between(0, 120), rnd.below(3));
        }
        line(buf);
        if (rnd.below(60) == 0) {
          std::snprintf(buf, sizeof buf, "   %d duplicate%s found in packet", rnd.between(1, 12),
                        rnd.below(2) ? "s" : "");
          line(buf);
        }
        if (rnd.below(200) == 0) {
          std::snprintf(buf, sizeof buf, "   Writing to conference %03d", rnd.between(1, 300));
          line(buf);
          std::snprintf(buf, sizeof buf, "*  Error - %s writing message header", kErrors[rnd.below(5)]);
          line(buf);
        }
      }
      std::snprintf(buf, sizeof buf, "   %d messages tossed, %d seconds", rnd.between(10, 500), rnd.between(1, 90));
      line(buf);
    }
    line("   Scanning message base for outbound echomail ...");
    const int packs = rnd.between(2, 20);
    for (int d = 0; d < packs && lines < wanted; ++d) {
      std::snprintf(buf, sizeof buf, "  Packing mail for %s (%d bytes)",
                    downlinks[rnd.below(static_cast<int>(downlinks.size()))].c_str(), rnd.between(100, 90000));
      line(buf);
    }
    std::snprintf(buf, sizeof buf, "End Time   : %02d:%02d:%02d", rnd.below(24), rnd.below(60), rnd.below(60));
    line(buf);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
