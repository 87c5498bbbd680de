// Line recognition and field cutting on single lines.
#include "log/log_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace ts {
namespace {

// Builds a line by putting texts at given columns, blanks in between.
class LineBuilder {
 public:
  LineBuilder& at(int column, std::string_view text) {
    if (line_.size() < static_cast<std::size_t>(column - 1)) line_.resize(static_cast<std::size_t>(column - 1), ' ');
    line_.replace(static_cast<std::size_t>(column - 1), text.size(), text);
    return *this;
  }
  std::string str() const { return line_; }

 private:
  std::string line_;
};

struct NumberCase {
  std::string text;
  std::int32_t value;
};

TEST(LogNumber, ConvertsByTheLogRules) {
  const NumberCase cases[] = {
      {"", 0},
      {"0", 0},
      {"12", 12},
      {"00012", 12},
      {"  12", 12},          // leading blanks are skipped
      {"12 ", 0},            // the digits must run to the end
      {"+7", 7},
      {"-7", -7},
      {"  -7", -7},
      {"- 7", 0},
      {"++1", 0},
      {"+", 0},
      {"-", 0},
      {"1a", 0},
      {"1,234", 0},
      {"\t5", 0},            // a tab is not a blank
      {"0x10", 0},
      {"$FF", 255},
      {"$ff", 255},
      {"$", 0},
      {"$1G", 0},
      {"$-1", 0},
      {"-$10", -16},
      {"$7FFFFFFF", 2147483647},
      {"$FFFFFFFF", -1},     // 32 bits, two's complement
      {"$0000000FF", 255},   // leading zeros do not widen the value
      {"$100000000", 0},     // wider than 32 bits
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"2147483648", 0},
      {"-2147483648", 0},    // its magnitude is above 2^31-1
      {"99999999999", 0},
      {"65536", 65536},
  };
  for (const NumberCase& c : cases) EXPECT_EQ(logNumber(c.text), c.value) << '"' << c.text << '"';
}

TEST(CutField, TakesTheCharactersThatExist) {
  const std::string s = "abcdef";
  EXPECT_EQ(cutField(s, 2, 3), "bcd");
  EXPECT_EQ(cutField(s, 0, 3), "abc");   // start below 1 counts as 1, length stays
  EXPECT_EQ(cutField(s, -5, 3), "abc");
  EXPECT_EQ(cutField(s, 5, 10), "ef");
  EXPECT_EQ(cutField(s, 6, 1), "f");
  EXPECT_EQ(cutField(s, 7, 1), "");
  EXPECT_EQ(cutField(s, 2, 0), "");
  EXPECT_EQ(cutField(s, 2, -1), "");
  EXPECT_EQ(cutField("", 1, 5), "");
}

struct KindCase {
  std::string line;
  bool error, duplicate, startTime, from, conf, downlink;
};

TEST(LineKinds, EachTestLooksAtItsOwnTextAndColumn) {
  const KindCase cases[] = {
      {"*  Error - 10200 writing header", true, false, false, false, false, false},
      {"*  Error -", true, false, false, false, false, false},
      {" *  Error - 10200", false, false, false, false, false, false},
      {"*  error - 10200", false, false, false, false, false, false},
      {"*  Error- 10200", false, false, false, false, false, false},
      {"*  Error - 10200  2 duplicates", true, true, false, false, false, false},
      {"   2 duplicates found", false, true, false, false, false, false},
      {" duplicat", false, true, false, false, false, false},
      {"duplicate at the start", false, false, false, false, false, false},
      {"   2 Duplicates", false, false, false, false, false, false},
      {"   2 duplica", false, false, false, false, false, false},
      {"Start Time : 05 Mar 1994 03:12:45", false, false, true, false, false, false},
      {"Start time : 05 Mar 1994", false, false, false, false, false, false},
      {" Start Time", false, false, false, false, false, false},
      {"!  From: 1:2/3.0   To: 1:2/4.0", false, false, false, true, false, false},
      {"!  from: 1:2/3.0", false, false, false, false, false, false},
      {"! From: 1:2/3.0", false, false, false, false, false, false},
      {"!  From 1 duplicate", false, true, false, true, false, false},
      {"#    Conf: FIDO.SYSOP                Toss: 12 ", false, false, false, false, true, false},
      {"#   Conf: FIDO.SYSOP", false, false, false, false, false, false},
      {"#    Conf FIDO.SYSOP", false, false, false, false, false, false},
      {"#    conf: FIDO.SYSOP", false, false, false, false, false, false},
      {"  Packing mail for 1:2/5.0 (2048 bytes)", false, false, false, false, false, true},
      {"xxxxxxing ma", false, false, false, false, false, true},
      {"Packing mail for 1:2/5.0 (2048 bytes)", false, false, false, false, false, false},  // column 5
      {"   Packing mail for 1:2/5.0", false, false, false, false, false, false},             // column 8
      {"ing maing mail", false, false, false, false, false, false},  // first at column 1, again at 7
      {"xxxxxing maing ma", false, false, false, false, false, false},  // first at column 6
      {"xxxxxxing m", false, false, false, false, false, false},
      {"", false, false, false, false, false, false},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE('"' + c.line + '"');
    EXPECT_EQ(isErrorLine(c.line), c.error);
    EXPECT_EQ(findDuplicateColumn(c.line) != 0, c.duplicate);
    EXPECT_EQ(isStartTimeLine(c.line), c.startTime);
    EXPECT_EQ(isFromLine(c.line), c.from);
    EXPECT_EQ(isConfLine(c.line), c.conf);
    EXPECT_EQ(isDownlinkLine(c.line), c.downlink);
  }
}

TEST(ErrorLineFields, CodeFromColumnTwelveConferenceFromTheLineBefore) {
  struct Case {
    std::string line, previous, code, conference;
  };
  const Case cases[] = {
      {"*  Error - 10200 writing header", "   Writing to conference 042", "10200", "042"},
      {"*  Error - 10200 writing header", "42", "10200", "42"},
      {"*  Error - 10200 writing header", "", "10200", ""},
      {"*  Error - 12", "x042", "12", "042"},
      {"*  Error -", "abc ", "", "bc "},
  };
  for (const Case& c : cases) {
    const ErrorFields f = cutErrorLine(c.line, c.previous);
    EXPECT_EQ(f.code, c.code) << c.line;
    EXPECT_EQ(f.conference, c.conference) << c.previous;
  }
}

TEST(DuplicateLineFields, CountFromColumnFourUpToTheMarkCutToSix) {
  struct Case {
    std::string line;
    int column;
    std::string count;
  };
  const Case cases[] = {
      {"   2 duplicates found", 5, "2"},
      {"    1 duplicate", 6, " 1"},
      {"   01 duplicate", 6, "01"},
      {"   123456789 duplicates", 13, "123456"},
      {" duplicate", 1, ""},
      {"xx duplicate", 3, ""},
      {"xxx duplicate", 4, ""},
      {"xxxx duplicate", 5, "x"},
      {"   7 duplicates and 8 duplicates", 5, "7"},
  };
  for (const Case& c : cases) {
    const int k = findDuplicateColumn(c.line);
    EXPECT_EQ(k, c.column) << c.line;
    EXPECT_EQ(cutDuplicateCount(c.line, k), c.count) << c.line;
  }
}

TEST(StartTimeFields, TwentyCharactersFromColumnFourteen) {
  EXPECT_EQ(cutStartTime("Start Time : 05 Mar 1994 03:12:45  (Sat)"), "05 Mar 1994 03:12:45");
  EXPECT_EQ(cutStartTime("Start Time : 05 Mar"), "05 Mar");
  EXPECT_EQ(cutStartTime("Start Time"), "");
}

TEST(FromLineFields, SenderRecipientAndPacketFromTheLineBefore) {
  struct Case {
    std::string packetLine, line, sender, recipient, name;
    std::int32_t size;
  };
  const std::string packet = "+  0000ABCD.PKT  -  512 bytes";
  const Case cases[] = {
      {packet, "!  From: 1:2/3.0   To: 1:2/4.0", "1:2/3.0", "1:2/4.0", "0000ABCD", 512},
      // Without "   To:" the sender is empty and the recipient starts at column 7.
      {packet, "!  From 1:2/3.0", "", "m 1:2/3.0", "0000ABCD", 512},
      {packet, "!  From: 123456789012345678901234567890   To: 1:2/4.0", "123456789012345678901234", "1:2/4.0",
       "0000ABCD", 512},
      {packet, "!  From: 1:2/3.0   To: 123456789012345678901234567890", "1:2/3.0", "123456789012345678901234",
       "0000ABCD", 512},
      {packet, "!  From: 1:2/3.0   To:", "1:2/3.0", "", "0000ABCD", 512},
      // A packet line without "  -  " and " byte": the first 8 characters, size 0.
      {"ABCDEFGHIJKL", "!  From: 1:2/3.0   To: 1:2/4.0", "1:2/3.0", "1:2/4.0", "ABCDEFGH", 0},
      // " byte" without "  -  ": the size is cut from column 5 up to " byte".
      {"xxxx123 bytes", "!  From: 1:2/3.0   To: 1:2/4.0", "1:2/3.0", "1:2/4.0", "xxxx123 ", 123},
      // "  -  " without " byte": no size.
      {"+  0000ABCD.PKT  -  512", "!  From: 1:2/3.0   To: 1:2/4.0", "1:2/3.0", "1:2/4.0", "0000ABCD", 0},
      {"AB  -  5 bytes", "!  From: a   To: b", "a", "b", "AB  -  5", 5},
      {"+  0000ABCD.PKT  -  $200 bytes", "!  From: a   To: b", "a", "b", "0000ABCD", 512},
      {"+  0000ABCD.PKT  -  5,12 bytes", "!  From: a   To: b", "a", "b", "0000ABCD", 0},
      // The first line of a log has an empty packet line.
      {"", "!  From: 1:2/3.0   To: 1:2/4.0", "1:2/3.0", "1:2/4.0", "", 0},
      {"", "", "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.packetLine + " / " + c.line);
    const FromFields f = cutFromLine(c.line, c.packetLine);
    EXPECT_EQ(f.sender, c.sender);
    EXPECT_EQ(f.recipient, c.recipient);
    EXPECT_EQ(f.packetName, c.name);
    EXPECT_EQ(f.packetSize, c.size);
  }
}

TEST(ConfLineFields, TagAndCountByTheCountColumn) {
  const std::string tag = "FIDO.SYSOP                 ";  // 27 characters
  struct Case {
    std::string line, tag;
    std::int32_t count;
    std::uint16_t tossed;
  };
  const auto conf = [&](std::string_view t) { return LineBuilder().at(1, "#    Conf: ").at(12, t); };
  const Case cases[] = {
      {conf(tag).at(40, "Toss: 12    Dupe: 0").str(), tag, 12, 12},
      // "Toss:" anywhere means column 40: the count is still read at 46.
      {conf("SHORT").at(35, "Toss:").at(46, "7 ").str(), "SHORT" + std::string(18, ' ') + "Toss", 7, 7},
      {conf("SHORT").at(35, "Toss: 9 ").str(), "SHORT" + std::string(18, ' ') + "Toss", 0, 0},
      {conf(tag).at(45, "Toss: 5 ").at(46, "").str(), tag, 0, 0},
      // Without "Toss:" the count follows "ract:" by six columns.
      {conf(tag).at(40, "Extract: 5 ").str(), tag, 5, 5},
      {conf(tag).at(52, "Extract: 31 ").str(), tag, 31, 31},
      {conf(tag).at(40, "Toss: 3 Extract: 5 ").str(), tag, 3, 3},
      // Neither: columns 6..11, which hold "Conf: ".
      {conf(tag).at(40, "Tossed 12 ").str(), tag, 0, 0},
      {conf(tag).at(40, "Toss: 123456 ").str(), tag, 0, 0},  // six digits: no blank in the field
      {conf(tag).at(40, "Toss:  12   ").str(), tag, 0, 0},   // starts with a blank
      {conf(tag).at(40, "Toss: 12").str(), tag, 0, 0},       // no blank behind it
      {conf(tag).at(40, "Toss: 65535 ").str(), tag, 65535, 65535},
      {conf(tag).at(40, "Toss: 65536 ").str(), tag, 65536, 0},  // outside 0..65535: tossed as 0
      {conf(tag).at(40, "Toss: 99999 ").str(), tag, 99999, 0},
      {conf(tag).at(40, "Toss: -5 ").str(), tag, -5, 0},
      {conf(tag).at(40, "Toss: +7 ").str(), tag, 7, 7},
      {conf(tag).at(40, "Toss: $FF ").str(), tag, 255, 255},
      {conf(tag).at(40, "Toss: 1x ").str(), tag, 0, 0},
      {"#    Conf: AB", "AB", 0, 0},
      {"#    Conf:", "", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE('"' + c.line + '"');
    const ConfFields f = cutConfLine(c.line);
    EXPECT_EQ(f.tag, c.tag);
    EXPECT_EQ(f.count, c.count);
    EXPECT_EQ(f.tossed(), c.tossed);
  }
}

// The usual area line, long enough for every field, is cut with its bounds
// known: each kind of count field gives there what the rules say.
TEST(ConfLineFields, CountOfTheUsualLongLine) {
  const std::string tag = "ECHO.OF.TWENTY_SEVEN.CHARS7";  // 27 characters
  const struct {
    std::string field;  // columns 46..51
    std::int32_t count;
  } cases[] = {
      {"12    ", 12},    {"7     ", 7},      {"65535 ", 65535}, {"65536 ", 65536}, {"-5    ", -5},
      {"+7    ", 7},     {"$FF   ", 255},    {"$7FFFF", 0},     {"1x    ", 0},     {"123456", 0},
      {" 12   ", 0},     {"12 34 ", 12},     {"00042 ", 42},    {"99999 ", 99999},
  };
  for (const auto& c : cases) {
    const std::string line =
        LineBuilder().at(1, "#    Conf: ").at(12, tag).at(40, "Toss: ").at(46, c.field).at(52, "Dupe: 0").str();
    SCOPED_TRACE('"' + line + '"');
    ASSERT_GE(line.size(), 53u);
    const ConfFields f = cutConfLine(line);
    EXPECT_EQ(f.tag, tag);
    EXPECT_EQ(f.count, c.count);
    // The same line cut to its count field, too short for the usual cut.
    EXPECT_EQ(cutConfLine(std::string_view(line).substr(0, 51)).count, c.count);
  }
}

TEST(DownlinkLineFields, DestinationBeforeTheParenthesisSizeAfterIt) {
  struct Case {
    std::string line, destination;
    std::int32_t size;
  };
  const Case cases[] = {
      {"  Packing mail for 1:2/5.0 (2048 bytes)", "1:2/5.0", 2048},
      {"  Packing mail for 1:2/5.0 (2048)", "1:2/5.0", 0},
      {"  Packing mail for 1:2/5.0 ( 2048 bytes)", "1:2/5.0", 0},
      {"  Packing mail for 1:2/5.0", "", 0},
      {"  Packing mail for 1234567890123456789012345678901 (7 bytes)", "123456789012345678901234", 7},
      {"xxxxxxing ma(12 x", "", 12},
      {"  Packing mail for 1:2/5.0 (123456789012 bytes)", "1:2/5.0", 0},
      {"  Packing mail for 1:2/5.0 (12345678901 bytes)", "1:2/5.0", 0},  // above 2^31-1
      {"", "", 0},
  };
  for (const Case& c : cases) {
    const DownlinkFields f = cutDownlinkLine(c.line);
    EXPECT_EQ(f.destination, c.destination) << c.line;
    EXPECT_EQ(f.packetSize, c.size) << c.line;
  }
}

// The quick searches and the word-wise number must give what the plain
// definitions give, on random text over the characters that matter.
TEST(FastPaths, AgreeWithThePlainDefinitions) {
  std::mt19937 rnd(7);
  const std::string alphabet = " dupliaceTos:r$+-0123456789Fx\n";
  const std::string marks[] = {" duplicat", "Toss:", "ract:", "   To:", "  -  "};
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    const int length = static_cast<int>(rnd() % 40);
    // Numbers with and without blanks behind, of every length.
    for (int i = 0; i < length; ++i) {
      if (rnd() % 12 == 0) {
        s += marks[rnd() % std::size(marks)];
      } else {
        s += alphabet[rnd() % alphabet.size()];
      }
    }
    const std::string_view v(s);
    for (const std::string& m : marks) {
      const std::size_t at = v.find(m);
      EXPECT_EQ(findColumn(v, m), at == std::string_view::npos ? 0 : static_cast<int>(at) + 1) << s;
    }
    const std::size_t dup = v.find(DuplicateMark);
    EXPECT_EQ(findDuplicateColumn(v), dup == std::string_view::npos ? 0 : static_cast<int>(dup) + 1) << s;
    for (int start = -1; start < length + 2; ++start) {
      for (int width = 0; width <= 13; ++width) {
        EXPECT_EQ(numberBeforeBlankAt(v, start, width), numberBeforeBlank(cutField(v, start, width)))
            << '"' << s << "\" " << start << ' ' << width;
      }
    }
  }
}

}  // namespace
}  // namespace ts
