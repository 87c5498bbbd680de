#include "reports/number_text.h"

namespace ts {

std::string numberInWidth(std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), ' ');
  return digits;
}

std::string tableFigure(std::int64_t value, int width, std::string_view unitLetters, bool withSign) {
  const auto text = [&](std::int64_t v, std::string_view unit) {
    std::string t = (withSign && v > 0 ? "+" : "") + std::to_string(v);
    t += unit;
    return t;
  };
  std::string figure = text(value, "");
  for (std::size_t unit = 0; static_cast<int>(figure.size()) > width && unit < unitLetters.size(); ++unit) {
    value /= 1000;
    figure = text(value, unitLetters.substr(unit, 1));
  }
  if (static_cast<int>(figure.size()) < width) figure.insert(0, static_cast<std::size_t>(width) - figure.size(), ' ');
  return figure;
}

}  // namespace ts
