#include "reports/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace ts {
namespace {

struct FigureCase {
  std::int64_t value;
  int width;
  const char* units;
  bool withSign;
  std::string expected;
};

// Each unit boundary: the widest figure of a unit, then the first of the next.
TEST(TableFigure, GoesToTheNextUnitWhenWiderThanItsField) {
  constexpr std::int64_t kMin32 = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMax32 = std::numeric_limits<std::int32_t>::max();
  const FigureCase cases[] = {
      // messages: width 5, k, M, G
      {0, 5, "kMG", false, "    0"},
      {99999, 5, "kMG", false, "99999"},
      {100000, 5, "kMG", false, " 100k"},
      {1234567, 5, "kMG", false, "1234k"},
      {99999999, 5, "kMG", false, "  99M"},  // 99999k is still too wide
      {100000000, 5, "kMG", false, " 100M"},
      {99999999999, 5, "kMG", false, "  99G"},
      {kMax32, 5, "kMG", false, "2147M"},
      {-9999, 5, "kMG", false, "-9999"},
      {-10000, 5, "kMG", false, " -10k"},
      {-9999999, 5, "kMG", false, "  -9M"},  // -9999k is still too wide
      {kMin32, 5, "kMG", false, "  -2G"},
      // kBytes: width 6, M, G
      {999999, 6, "MG", false, "999999"},
      {1000000, 6, "MG", false, " 1000M"},
      {1234567, 6, "MG", false, " 1234M"},
      {kMax32 / 1000, 6, "MG", false, " 2147M"},
      {-99999, 6, "MG", false, "-99999"},
      {-100000, 6, "MG", false, " -100M"},
      {kMin32 / 1000, 6, "MG", false, "-2147M"},
      {999999999, 6, "MG", false, "  999G"},
      // Division cuts toward zero, not rounds.
      {1999999, 6, "MG", false, " 1999M"},
      {-1999999, 6, "MG", false, "-1999M"},
      // Percent with its sign.
      {12, 5, "kMG", true, "  +12"},
      {-40, 5, "kMG", true, "  -40"},
      {0, 5, "kMG", true, "    0"},
      {9999, 5, "kMG", true, "+9999"},
      {10000, 5, "kMG", true, " +10k"},
      {100000, 6, "kMG", true, " +100k"},
      // No letters left: written in full.
      {123456789, 5, "", false, "123456789"},
  };
  for (const FigureCase& c : cases) {
    EXPECT_EQ(tableFigure(c.value, c.width, c.units, c.withSign), c.expected)
        << c.value << " in width " << c.width;
  }
}

TEST(TableFigure, NeverWiderThanItsFieldForAny32BitSum) {
  for (const std::int64_t v : {std::int64_t{std::numeric_limits<std::int32_t>::min()}, std::int64_t{-1000000000},
                               std::int64_t{-123456}, std::int64_t{-1}, std::int64_t{999999},
                               std::int64_t{std::numeric_limits<std::int32_t>::max()}}) {
    EXPECT_EQ(tableFigure(v, 5, "kMG").size(), 5u) << v;
    EXPECT_EQ(tableFigure(v / 1000, 6, "MG").size(), 6u) << v;
  }
}

}  // namespace
}  // namespace ts
