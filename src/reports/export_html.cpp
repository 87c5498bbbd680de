// The HTML page: one file with inline CSS and inline SVG, no scripts and
// nothing fetched, so that it opens from disk and from any web server. Every
// chart carries its figures in SVG <title> elements or in a table beside it;
// the exact figures sit in <data value> elements behind the rounded ones.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "reports/export.h"
#include "version.h"

namespace ts {
namespace {

constexpr int kEcho = 0, kUplink = 1, kDownlink = 2, kAka = 3;
constexpr std::size_t kInProgress = MonthColumns - 1;  // index of the month in progress, oldest first
constexpr std::size_t kBusiestRows = 20;

using Values = std::array<std::int64_t, MonthColumns>;

std::string escapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += ch;
    }
  }
  return out;
}

std::string monthLabel(YearMonth m) { return std::string(MonthNames[m.month]) + " " + std::to_string(m.year); }

std::string twoDigitYear(int year) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02d", ((year % 100) + 100) % 100);
  return buffer;
}

std::string fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// A figure for people with its exact value behind it, as a table cell or
// a span.
std::string figure(std::int64_t value, bool bytes, const char* element = "span") {
  return std::string("<") + element + " data-value=\"" + std::to_string(value) + "\">" +
         (bytes ? humanBytes(value) : groupedNumber(value)) + "</" + element + ">";
}
std::string figure(double value, bool bytes) {
  const auto rounded = static_cast<std::int64_t>(std::llround(value));
  return "<span data-value=\"" + fixed(value, 2) + "\">" + (bytes ? humanBytes(rounded) : groupedNumber(rounded)) +
         "</span>";
}
std::string cell(std::int64_t value, bool bytes) { return figure(value, bytes, "td"); }

// Change against a reference in whole percent, cut toward zero, with its sign.
std::string change(double now, double before) {
  if (before == 0) return "<span class=\"na\" title=\"nothing to compare with\">n/a</span>";
  const double percent = std::trunc((now - before) / std::fabs(before) * 100.0) + 0.0;  // never "-0"
  const char* cls = percent > 0 ? "up" : percent < 0 ? "down" : "same";
  return std::string("<span class=\"") + cls + "\">" + (percent > 0 ? "+" : "") + fixed(percent, 0) + "&#8239;%</span>";
}

Values columnSums(const ExportTable& table) {
  Values sums{};
  for (const ExportRow& row : table.rows) {
    for (std::size_t i = 0; i < sums.size(); ++i) sums[i] += row.values[i];
  }
  return sums;
}

std::int64_t twelveMonths(const Values& v) {
  return std::accumulate(v.begin(), v.begin() + kInProgress, std::int64_t{0});
}

// A scale for a chart: a step of 1, 2 or 5 times a power of ten (at least
// minStep) and its top, a whole number of steps at or above the value.
struct Scale {
  double top, step;
};
Scale niceScale(double highest, double minStep) {
  const double rough = std::max(highest / 4, minStep);
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  double step = 10 * power;
  for (double m : {1.0, 2.0, 5.0}) {
    if (m * power >= rough) {
      step = m * power;
      break;
    }
  }
  step = std::max(step, minStep);
  return {std::max(step, std::ceil(highest / step) * step), step};
}

// A tick label; the message ticks of one chart share their unit.
std::string axisLabel(double value, bool bytes, double top) {
  if (bytes) return humanBytes(static_cast<std::int64_t>(std::llround(value)));
  auto scaled = [&](double unit, const char* suffix) {
    const double v = value / unit;
    return fixed(v, v == std::floor(v) ? 0 : 1) + suffix;
  };
  if (top >= 1e7) return scaled(1e6, "M");
  if (top >= 1e4) return scaled(1e3, "k");
  return groupedNumber(static_cast<std::int64_t>(std::llround(value)));
}

// The horizontal grid lines of a chart's value axis, with their labels.
std::string valueGrid(const Scale& scale, bool bytes, double left, double right, double top, double plotH) {
  std::string out;
  const int ticks = static_cast<int>(std::llround(scale.top / scale.step));
  for (int tick = 0; tick <= ticks; ++tick) {
    const double y = top + plotH - plotH * tick / ticks;
    out += "<line class=\"grid\" x1=\"" + fixed(left, 0) + "\" x2=\"" + fixed(right, 0) + "\" y1=\"" + fixed(y, 1) +
           "\" y2=\"" + fixed(y, 1) + "\"/><text class=\"axis\" x=\"" + fixed(left - 4, 0) + "\" y=\"" +
           fixed(y + 4, 1) + "\" text-anchor=\"end\">" + escapeHtml(axisLabel(scale.step * tick, bytes, scale.top)) +
           "</text>\n";
  }
  return out;
}

struct Series {
  const char* cls;   // colour class
  const char* what;  // "messages", "received", "packed"
  Values values;
  bool bytes;
};

// A bar chart of the thirteen months, one bar per series and month.
std::string monthChart(const std::string& id, const std::string& title, const std::vector<Series>& series,
                       const std::array<ExportMonth, MonthColumns>& months) {
  constexpr double W = 460, H = 240, left = 56, right = 6, top = 12, bottom = 40;
  const double plotW = W - left - right, plotH = H - top - bottom;
  double highest = 0;
  for (const Series& s : series) {
    for (std::int64_t v : s.values) highest = std::max(highest, static_cast<double>(v));
  }
  const bool bytes = series.front().bytes;
  const Scale scale = niceScale(highest, bytes ? 1000 : 1);
  const double scaleTop = scale.top;
  std::string out = "<svg class=\"chart\" viewBox=\"0 0 " + fixed(W, 0) + " " + fixed(H, 0) + "\" role=\"img\" id=\"" +
                    id + "\" aria-label=\"" + escapeHtml(title) + "\"><title>" + escapeHtml(title) + "</title>\n";
  out += valueGrid(scale, bytes, left, W - right, top, plotH);
  const double slot = plotW / MonthColumns;
  const double groupW = slot * 0.76;
  const double barW = groupW / static_cast<double>(series.size());
  for (std::size_t i = 0; i < months.size(); ++i) {
    const double x0 = left + slot * static_cast<double>(i) + (slot - groupW) / 2;
    for (std::size_t s = 0; s < series.size(); ++s) {
      const std::int64_t v = series[s].values[i];
      const double h = v > 0 ? plotH * static_cast<double>(v) / scaleTop : 0;
      const std::string label =
          monthLabel(months[i].month) + (i == kInProgress ? " (in progress)" : "") + ": " +
          (series[s].bytes ? humanBytes(v) + " " + series[s].what : groupedNumber(v) + " " + series[s].what);
      out += "<rect class=\"" + std::string(series[s].cls) + (i == kInProgress ? " now" : "") + "\" x=\"" +
             fixed(x0 + barW * static_cast<double>(s), 1) + "\" y=\"" + fixed(top + plotH - h, 1) + "\" width=\"" +
             fixed(barW, 1) + "\" height=\"" + fixed(h, 1) + "\"><title>" + escapeHtml(label) + "</title></rect>";
    }
    const double cx = left + slot * (static_cast<double>(i) + 0.5);
    const std::string cls = i == kInProgress ? "axis now" : "axis";
    out += "<text class=\"" + cls + "\" x=\"" + fixed(cx, 1) + "\" y=\"" + fixed(H - bottom + 16, 0) +
           "\" text-anchor=\"middle\">" + std::string(MonthNames[months[i].month.month]) + "</text>";
    out += "<text class=\"" + cls + "\" x=\"" + fixed(cx, 1) + "\" y=\"" + fixed(H - bottom + 30, 0) +
           "\" text-anchor=\"middle\">" + twoDigitYear(months[i].month.year) + "</text>\n";
  }
  out += "</svg>";
  return out;
}

// A bar for a table row, as a share of the largest value of the table.
std::string rowBar(const std::vector<std::pair<const char*, std::int64_t>>& parts, std::int64_t largest) {
  std::string out = "<svg class=\"bar\" viewBox=\"0 0 100 10\" preserveAspectRatio=\"none\" aria-hidden=\"true\">";
  double x = 0;
  for (const auto& [cls, value] : parts) {
    const double w = largest > 0 && value > 0 ? 100.0 * static_cast<double>(value) / static_cast<double>(largest) : 0;
    out += "<rect class=\"" + std::string(cls) + "\" x=\"" + fixed(x, 2) + "\" y=\"0\" width=\"" + fixed(w, 2) +
           "\" height=\"10\"/>";
    x += w;
  }
  return out + "</svg>";
}

// The colour of a series in a caption.
std::string legendKey(const char* cls) {
  return std::string("<svg class=\"key\" viewBox=\"0 0 10 10\" aria-hidden=\"true\"><rect class=\"") + cls +
         "\" width=\"10\" height=\"10\" rx=\"2\"/></svg>";
}

struct Ranked {
  const ExportRow* row;
  std::int64_t value;
};

// The areas with messages, most first (ties in slot order).
std::vector<Ranked> busiest(const ExportTable& echo, bool twelve) {
  std::vector<Ranked> ranked;
  for (const ExportRow& row : echo.rows) {
    const std::int64_t v = twelve ? twelveMonths(row.values) : row.values[kInProgress];
    if (v > 0) ranked.push_back({&row, v});
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return a.value > b.value; });
  return ranked;
}

std::string areaTable(const std::string& id, const std::string& caption, const std::vector<Ranked>& ranked) {
  std::string out = "<table id=\"" + id + "\" class=\"ranked\"><caption>" + escapeHtml(caption) +
                    "</caption>\n<thead><tr><th scope=\"col\">#</th><th scope=\"col\" class=\"key\">Area</th>"
                    "<th scope=\"col\">Messages</th><th scope=\"col\" class=\"barcol\"><span class=\"sr\">Share"
                    "</span></th></tr></thead>\n<tbody>\n";
  if (ranked.empty()) out += "<tr><td colspan=\"4\" class=\"empty\">No messages counted.</td></tr>\n";
  const std::int64_t largest = ranked.empty() ? 0 : ranked.front().value;
  for (std::size_t i = 0; i < ranked.size() && i < kBusiestRows; ++i) {
    out += "<tr><td>" + std::to_string(i + 1) + "</td><th scope=\"row\" class=\"key\">" +
           escapeHtml(ranked[i].row->key) + (ranked[i].row->overflow ? " <small>(and later ones)</small>" : "") +
           "</th>" + cell(ranked[i].value, false) + "<td class=\"barcol\">" +
           rowBar({{"m", ranked[i].value}}, largest) + "</td></tr>\n";
  }
  out += "</tbody></table>\n";
  if (ranked.size() > kBusiestRows) {
    out += "<p class=\"note\">" + std::to_string(kBusiestRows) + " of " + std::to_string(ranked.size()) +
           " areas with messages.</p>\n";
  }
  return out;
}

std::string nodeTable(const std::string& id, const std::string& caption, const char* cls, const ExportTable& table,
                      const std::string& nowHeading, const std::string& twelveHeading) {
  struct Node {
    const ExportRow* row;
    std::int64_t now, twelve;
  };
  std::vector<Node> nodes;
  for (const ExportRow& row : table.rows) nodes.push_back({&row, row.values[kInProgress], twelveMonths(row.values)});
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const Node& a, const Node& b) { return a.now + a.twelve > b.now + b.twelve; });
  std::int64_t largest = 0;
  for (const Node& n : nodes)
    largest = std::max(largest, std::max<std::int64_t>(n.now, 0) + std::max<std::int64_t>(n.twelve, 0));
  std::string out = "<table id=\"" + id + "\" class=\"ranked\"><caption>" + escapeHtml(caption) +
                    "</caption>\n<thead><tr><th scope=\"col\" class=\"key\">Node</th><th scope=\"col\">" +
                    escapeHtml(nowHeading) + "</th><th scope=\"col\">" + escapeHtml(twelveHeading) +
                    "</th><th scope=\"col\" class=\"barcol\"><span class=\"sr\">Share</span></th></tr></thead>\n"
                    "<tbody>\n";
  if (nodes.empty()) out += "<tr><td colspan=\"4\" class=\"empty\">None recorded.</td></tr>\n";
  const std::string twelveCls = std::string(cls) + " old";
  for (const Node& n : nodes) {
    out += "<tr><th scope=\"row\" class=\"key\">" + escapeHtml(n.row->key) +
           (n.row->overflow ? " <small>(and later ones)</small>" : "") + "</th>" + cell(n.now, true) +
           cell(n.twelve, true) + "<td class=\"barcol\">" +
           rowBar({{cls, n.now}, {twelveCls.c_str(), n.twelve}}, largest) + "</td></tr>\n";
  }
  return out + "</tbody></table>\n";
}

struct Comparison {
  const char* title;
  const char* cls;
  bool bytes;
  Values values;
};

std::string comparisonCard(const Comparison& c, const std::array<ExportMonth, MonthColumns>& months,
                           const std::string& id) {
  const std::int64_t now = c.values[kInProgress];
  const std::int64_t yearBefore = c.values[0];
  const double average = static_cast<double>(twelveMonths(c.values)) / 12.0;
  const std::string nowLabel = monthLabel(months[kInProgress].month) + " so far";
  const std::string beforeLabel = monthLabel(months[0].month);
  auto text = [&](double v) {
    return c.bytes ? humanBytes(static_cast<std::int64_t>(std::llround(v))) : groupedNumber(std::llround(v));
  };
  const double largest = std::max({static_cast<double>(now), static_cast<double>(yearBefore), average, 0.0});
  const double top = largest > 0 ? largest : 1;
  auto bar = [&](int row, double v, const std::string& label, const char* extra) {
    const double w = v > 0 ? 150.0 * v / top : 0;
    const double y = 4 + row * 16;
    return "<text class=\"axis\" x=\"0\" y=\"" + fixed(y + 9, 0) + "\">" + escapeHtml(label) + "</text><rect class=\"" +
           std::string(c.cls) + extra + "\" x=\"100\" y=\"" + fixed(y, 0) + "\" width=\"" + fixed(w, 1) +
           "\" height=\"11\"><title>" + escapeHtml(label + ": " + text(v)) + "</title></rect>";
  };
  std::string out =
      "<div class=\"card\" id=\"" + id + "\"><h3>" + c.title + "</h3>\n<p class=\"big\">" + figure(now, c.bytes) +
      "</p>\n<dl><dt>" + escapeHtml(beforeLabel) + "</dt><dd>" + figure(yearBefore, c.bytes) + " " +
      change(static_cast<double>(now), static_cast<double>(yearBefore)) + "</dd><dt>twelve-month average</dt><dd>" +
      figure(average, c.bytes) + " " + change(static_cast<double>(now), average) + "</dd></dl>\n";
  const std::string miniTitle =
      escapeHtml(std::string(c.title) + ": " + nowLabel + " against " + beforeLabel + " and the twelve-month average");
  out += "<svg class=\"mini\" viewBox=\"0 0 250 52\" role=\"img\" aria-label=\"" + miniTitle + "\"><title>" +
         miniTitle + "</title>";
  out += bar(0, static_cast<double>(now), monthLabel(months[kInProgress].month), " now");
  out += bar(1, static_cast<double>(yearBefore), beforeLabel, "");
  out += bar(2, average, "average", " old");
  return out + "</svg></div>\n";
}

// ---- The archive: every month, the years, the last 31 days ----------------

// Messages per month over every archived month: one thin bar a month, the
// years marked below, so that ten years stay readable (the chart scrolls
// sideways on a narrow screen rather than shrinking its bars to nothing).
std::string archiveMonthChart(const std::vector<ArchiveMonthFigures>& months) {
  const double slot = 8, left = 56, right = 8, top = 12, bottom = 30, H = 230;
  const double W = left + right + slot * static_cast<double>(months.size());
  const double plotH = H - top - bottom;
  double highest = 0;
  for (const auto& m : months) highest = std::max(highest, static_cast<double>(m.messages));
  const Scale scale = niceScale(highest, 1);
  const std::string title = "Messages per month, " + monthLabel(months.front().month) + " to " +
                            monthLabel(months.back().month);
  std::string out = "<svg class=\"chart long\" viewBox=\"0 0 " + fixed(W, 0) + " " + fixed(H, 0) +
                    "\" style=\"min-width:" + fixed(std::min(W, 7.0 * static_cast<double>(months.size()) + 64), 0) +
                    "px\" role=\"img\" id=\"archive-months\" aria-label=\"" + escapeHtml(title) + "\"><title>" +
                    escapeHtml(title) + "</title>\n";
  out += valueGrid(scale, false, left, W - right, top, plotH);
  for (std::size_t i = 0; i < months.size(); ++i) {
    const auto& m = months[i];
    const double x = left + slot * static_cast<double>(i);
    const double h = m.messages > 0 ? plotH * static_cast<double>(m.messages) / scale.top : 0;
    // The first year's label only where it has room before the next January.
    if (m.month.month == 1 || i == 0) {
      const bool label = m.month.month == 1 || m.month.month <= 7 || months.size() < 6;
      out += "<line class=\"grid\" x1=\"" + fixed(x, 1) + "\" x2=\"" + fixed(x, 1) + "\" y1=\"" + fixed(top, 0) +
             "\" y2=\"" + fixed(H - bottom + 4, 0) + "\"/>";
      if (label) {
        out += "<text class=\"axis\" x=\"" + fixed(x + 2, 1) + "\" y=\"" + fixed(H - bottom + 18, 0) + "\">" +
               std::to_string(m.month.year) + "</text>";
      }
    }
    out += "<rect class=\"m\" x=\"" + fixed(x + 1, 1) + "\" y=\"" + fixed(top + plotH - h, 1) + "\" width=\"" +
           fixed(slot - 2, 1) + "\" height=\"" + fixed(h, 1) + "\"><title>" +
           escapeHtml(monthLabel(m.month) + ": " + groupedNumber(m.messages) + " messages") + "</title></rect>\n";
  }
  return out + "</svg>";
}

// Messages per day of the last 31 days.
std::string archiveDayChart(const std::vector<ArchiveDayFigures>& days) {
  constexpr double W = 460, H = 200, left = 56, right = 6, top = 12, bottom = 30;
  const double plotW = W - left - right, plotH = H - top - bottom;
  double highest = 0;
  for (const auto& d : days) highest = std::max(highest, static_cast<double>(d.messages));
  const Scale scale = niceScale(highest, 1);
  const double slot = plotW / static_cast<double>(days.size());
  std::string out = "<svg class=\"chart\" viewBox=\"0 0 460 200\" role=\"img\" id=\"archive-days-chart\" "
                    "aria-label=\"Messages per day, the last 31 days\"><title>Messages per day, the last 31 days"
                    "</title>\n";
  out += valueGrid(scale, false, left, W - right, top, plotH);
  for (std::size_t i = 0; i < days.size(); ++i) {
    const auto& d = days[i];
    const double x = left + slot * static_cast<double>(i);
    const double h = d.messages > 0 ? plotH * static_cast<double>(d.messages) / scale.top : 0;
    const std::string label = std::to_string(d.date.day) + " " + std::string(MonthNames[d.date.month]) + " " +
                              std::to_string(d.date.year) + ": " + groupedNumber(d.messages) + " messages";
    out += "<rect class=\"m\" x=\"" + fixed(x + slot * 0.12, 1) + "\" y=\"" + fixed(top + plotH - h, 1) +
           "\" width=\"" + fixed(slot * 0.76, 1) + "\" height=\"" + fixed(h, 1) + "\"><title>" + escapeHtml(label) +
           "</title></rect>";
    if (d.date.day == 1 || i == 0 || i + 1 == days.size() || d.date.day % 7 == 0) {
      out += "<text class=\"axis\" x=\"" + fixed(x + slot / 2, 1) + "\" y=\"" + fixed(H - bottom + 16, 0) +
             "\" text-anchor=\"middle\">" + std::to_string(d.date.day) + "</text>";
    }
    out += "\n";
  }
  return out + "</svg>";
}

std::string archiveSection(const ArchiveFigures& archive) {
  std::string out =
      "<section aria-labelledby=\"h-archive\">\n<h2 id=\"h-archive\">Every archived month</h2>\n";
  if (archive.months.empty()) {
    return out + "<p class=\"note\">The archive holds no month yet.</p>\n</section>\n";
  }
  out += "<figure><figcaption>" + legendKey("m") + "messages tossed per month</figcaption><div class=\"scroll\">" +
         archiveMonthChart(archive.months) + "</div></figure>\n";

  // The years.
  struct Year {
    int year;
    std::int64_t messages = 0, received = 0, packed = 0;
    int months = 0;
  };
  std::vector<Year> years;
  for (const auto& m : archive.months) {
    if (years.empty() || years.back().year != m.month.year) years.push_back({m.month.year});
    Year& y = years.back();
    y.messages += m.messages;
    y.received += m.received;
    y.packed += m.packed;
    ++y.months;
  }
  out += "<div class=\"scroll\"><table id=\"archive-years\"><caption>The years (change: messages against the year before)</caption>\n<thead><tr>"
         "<th scope=\"col\">Year</th><th scope=\"col\">Months</th><th scope=\"col\">Messages</th>"
         "<th scope=\"col\">Change</th><th scope=\"col\">Received</th>"
         "<th scope=\"col\">Packed</th></tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < years.size(); ++i) {
    const Year& y = years[i];
    out += "<tr><th scope=\"row\">" + std::to_string(y.year) + "</th><td>" + std::to_string(y.months) + "</td>" +
           cell(y.messages, false) + "<td>" +
           (i > 0 ? change(static_cast<double>(y.messages), static_cast<double>(years[i - 1].messages))
                  : std::string("<span class=\"na\" title=\"nothing to compare with\">n/a</span>")) +
           "</td>" + cell(y.received, true) + cell(y.packed, true) + "</tr>\n";
  }
  out += "</tbody></table></div>\n<p class=\"note\">A year with fewer than twelve archived months (the first, the "
         "one in progress) compares those months only.</p>\n";

  // The last 31 days.
  if (!archive.days.empty()) {
    const auto& first = archive.days.front().date;
    const auto& last = archive.days.back().date;
    auto dayText = [](const CalendarDate& d) {
      return std::to_string(d.day) + " " + std::string(MonthNames[d.month]) + " " + std::to_string(d.year);
    };
    out += "<h3 id=\"h-days\">The last 31 days, " + escapeHtml(dayText(first)) + " \u2013 " +
           escapeHtml(dayText(last)) + "</h3>\n<div class=\"charts\">\n<figure><figcaption>" + legendKey("m") +
           "messages per day</figcaption>" + archiveDayChart(archive.days) + "</figure>\n";
    out += "<div class=\"scroll\"><table id=\"archive-days\"><caption>Per day, from the storing runs</caption>\n"
           "<thead><tr><th scope=\"col\">Day</th><th scope=\"col\">Runs</th><th scope=\"col\">Messages</th>"
           "<th scope=\"col\">Received</th><th scope=\"col\">Packed</th></tr></thead>\n<tbody>\n";
    for (auto it = archive.days.rbegin(); it != archive.days.rend(); ++it) {
      char iso[16];
      std::snprintf(iso, sizeof iso, "%04d-%02d-%02d", it->date.year, it->date.month, it->date.day);
      out += "<tr><th scope=\"row\"><time datetime=\"" + std::string(iso) + "\">" + escapeHtml(dayText(it->date)) +
             "</time></th><td>" + std::to_string(it->runs) + "</td>" + cell(it->messages, false) +
             cell(it->received, true) + cell(it->packed, true) + "</tr>\n";
    }
    out += "</tbody></table></div>\n</div>\n";
  }
  return out + "</section>\n";
}

constexpr const char* kStyle = R"css(
:root{color-scheme:light dark;--bg:#fbfbfa;--fg:#1c2026;--muted:#5c6570;--line:#d9dde2;--card:#f1f3f5;
--msg:#2f6db3;--recv:#1d8657;--pack:#c25a1c;--up:#1d7a4f;--down:#b3261e}
@media (prefers-color-scheme:dark){:root{--bg:#15181c;--fg:#e7eaee;--muted:#9ba5b0;--line:#363c44;--card:#1f242a;
--msg:#6ea8f0;--recv:#4cc38a;--pack:#f09357;--up:#5fd39b;--down:#ff8a80}}
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%;text-size-adjust:100%}
body{margin:0;background:var(--bg);color:var(--fg);font:16px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"Noto Sans",sans-serif}
header,main,footer{max-width:74rem;margin:0 auto;padding:0 1rem}
header{padding-top:1.2rem;border-bottom:1px solid var(--line)}
h1{font-size:1.55rem;margin:0 0 .3rem;line-height:1.2}
h2{font-size:1.25rem;margin:1.6rem 0 .6rem}
h3{font-size:1rem;margin:0 0 .4rem}
.akas{margin:.2rem 0;font-weight:600;overflow-wrap:anywhere}
.meta,.note,footer{color:var(--muted);font-size:.875rem}
footer{padding-top:1rem;padding-bottom:2rem}
.cards{display:grid;gap:1rem;grid-template-columns:repeat(auto-fit,minmax(min(100%,15rem),1fr))}
.card{background:var(--card);border-radius:.6rem;padding:.9rem 1rem}
.big{font-size:1.8rem;font-weight:650;margin:0 0 .3rem;font-variant-numeric:tabular-nums}
dl{display:grid;grid-template-columns:auto 1fr;gap:.15rem .7rem;margin:0 0 .5rem;font-size:.9rem}
dt{color:var(--muted)}dd{margin:0;font-variant-numeric:tabular-nums}
.up{color:var(--up)}.down{color:var(--down)}.same,.na{color:var(--muted)}
[data-value],.up,.down,.same,.na{white-space:nowrap}
.charts,.pair,.nodes{display:grid;gap:1rem 1.5rem;grid-template-columns:repeat(auto-fit,minmax(min(100%,20rem),1fr))}
.nodes{grid-template-columns:repeat(auto-fit,minmax(min(100%,26rem),1fr))}
td{white-space:nowrap}
#uplinks th.key,#downlinks th.key,#akas th.key{overflow-wrap:normal;white-space:nowrap}
figure{margin:0}
figcaption{font-size:.9rem;color:var(--muted);margin-bottom:.3rem}
svg.chart{width:100%;height:auto;display:block}
svg.long{max-height:18rem}
svg.mini{width:100%;max-width:22rem;height:auto;display:block}
svg text{fill:var(--muted);font-size:11px;font-family:inherit}
svg text.now{fill:var(--fg);font-weight:700}
line.grid{stroke:var(--line);stroke-width:1}
.m{fill:var(--msg)}.r{fill:var(--recv)}.p{fill:var(--pack)}
rect.old{fill-opacity:.45}
svg.key{width:.8em;height:.8em;margin:0 .3em 0 .6em;vertical-align:-.05em}
.scroll{overflow-x:auto}
table{border-collapse:collapse;width:100%;font-variant-numeric:tabular-nums;font-size:.925rem}
caption{text-align:left;font-weight:600;padding:.2rem 0 .4rem}
th,td{padding:.28rem .45rem;border-bottom:1px solid var(--line);text-align:right;vertical-align:middle}
thead th{color:var(--muted);font-weight:600;font-size:.85rem}
th.key,td.key,th:first-child{text-align:left}
th.key{overflow-wrap:anywhere}
tbody th{font-weight:500}
tr.now th,tr.now td{font-weight:700}
td.barcol,th.barcol{width:32%;min-width:4rem}
svg.bar{width:100%;height:.7rem;display:block}
td.empty{text-align:left;color:var(--muted)}
.sr{position:absolute;width:1px;height:1px;overflow:hidden;clip:rect(0 0 0 0);white-space:nowrap}
@media (max-width:30rem){svg.chart text{font-size:13px}body{font-size:15px}h1{font-size:1.3rem}.big{font-size:1.5rem}th,td{padding:.25rem .3rem}}
@media print{:root{--bg:#fff;--fg:#000;--muted:#444;--line:#bbb;--card:#fff;--msg:#1f4e8c;--recv:#17623f;--pack:#8c3f10;
--up:#17623f;--down:#9b1c1c}
body{font-size:10.5pt}header,main,footer{max-width:none;padding:0}
.card{border:1px solid var(--line)}section,table,figure,.card{break-inside:avoid}
*{-webkit-print-color-adjust:exact;print-color-adjust:exact}}
)css";

}  // namespace

std::string exportHtml(const StatisticsTables& tables, const ExportInput& input) {
  const auto months = exportMonths(input.monthInProgress);
  const auto exported = exportTables(tables, input.monthInProgress);
  const Values messages = columnSums(exported[kEcho]);
  const Values received = columnSums(exported[kUplink]);
  const Values packed = columnSums(exported[kDownlink]);
  const std::string now = monthLabel(months[kInProgress].month);
  const std::string span = monthLabel(months[0].month) + " \u2013 " + monthLabel(months[kInProgress - 1].month);

  std::string akas;
  for (const ExportRow& row : exported[kAka].rows) akas += (akas.empty() ? "" : " \u00b7 ") + escapeHtml(row.key);
  if (akas.empty()) akas = "no own address counted yet";

  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta name=\"color-scheme\" content=\"light dark\">\n"
      "<meta name=\"generator\" content=\"p_zrt (Tallyscribe) " +
      std::string(kVersion) + "\">\n<title>Echomail statistics, " + escapeHtml(now) + "</title>\n<style>" + kStyle +
      "</style>\n</head>\n<body>\n<header>\n";
  out += "<h1>Echomail statistics for " + escapeHtml(now) + "</h1>\n<p class=\"akas\">" + akas + "</p>\n";
  out += "<p class=\"meta\">Month in progress: " + escapeHtml(now);
  if (input.historyTime) {
    const LocalTime& t = *input.historyTime;
    const int month = t.date.month >= 1 && t.date.month <= 12 ? t.date.month : 1;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%d %s %04d, %02d:%02d", t.date.day, std::string(MonthNames[month]).c_str(),
                  t.date.year, t.hour, t.minute);
    out += " \u00b7 newest counts of " + std::string(buffer);
  }
  out += "</p>\n</header>\n<main>\n";

  // The month in progress against the same month a year earlier and the average.
  out += "<section aria-labelledby=\"h-now\">\n<h2 id=\"h-now\">" + escapeHtml(now) +
         " so far</h2>\n<div class=\"cards\">\n";
  out += comparisonCard({"Messages", "m", false, messages}, months, "now-messages");
  out += comparisonCard({"Received", "r", true, received}, months, "now-received");
  out += comparisonCard({"Packed", "p", true, packed}, months, "now-packed");
  out += "</div>\n</section>\n";

  // The thirteen months.
  out +=
      "<section aria-labelledby=\"h-months\">\n<h2 id=\"h-months\">The thirteen months</h2>\n<div class=\"charts\">\n";
  out += "<figure><figcaption>" + legendKey("m") + "messages tossed</figcaption>" +
         monthChart("chart-messages", "Messages per month, " + monthLabel(months[0].month) + " to " + now,
                    {{"m", "messages", messages, false}}, months) +
         "</figure>\n";
  out += "<figure><figcaption>" + legendKey("r") + "received " + legendKey("p") + "packed</figcaption>" +
         monthChart("chart-bytes", "Bytes received and packed per month, " + monthLabel(months[0].month) + " to " + now,
                    {{"r", "received", received, true}, {"p", "packed", packed, true}}, months) +
         "</figure>\n</div>\n";
  out +=
      "<div class=\"scroll\"><table id=\"months\"><caption>Figures of the thirteen months</caption>\n"
      "<thead><tr><th scope=\"col\">Month</th><th scope=\"col\">Messages</th><th scope=\"col\">Received</th>"
      "<th scope=\"col\">Packed</th></tr></thead>\n<tbody>\n";
  for (std::size_t i = 0; i < months.size(); ++i) {
    const bool current = i == kInProgress;
    out += std::string(current ? "<tr class=\"now\">" : "<tr>") + "<th scope=\"row\">" +
           escapeHtml(monthLabel(months[i].month)) + (current ? " (in progress)" : "") + "</th>" +
           cell(messages[i], false) + cell(received[i], true) + cell(packed[i], true) + "</tr>\n";
  }
  out += "</tbody>\n<tfoot><tr><th scope=\"row\">Twelve months " + escapeHtml(span) + "</th>" +
         cell(twelveMonths(messages), false) + cell(twelveMonths(received), true) + cell(twelveMonths(packed), true) +
         "</tr></tfoot>\n</table></div>\n</section>\n";

  // The busiest echo areas.
  out += "<section aria-labelledby=\"h-areas\">\n<h2 id=\"h-areas\">Busiest echo areas</h2>\n<div class=\"pair\">\n";
  out +=
      "<div class=\"scroll\">" + areaTable("areas-now", now + " so far", busiest(exported[kEcho], false)) + "</div>\n";
  out += "<div class=\"scroll\">" +
         areaTable("areas-twelve", "Twelve months, " + span, busiest(exported[kEcho], true)) +
         "</div>\n</div>\n</section>\n";

  // Uplinks, downlinks and AKAs by bytes.
  const std::string nowHeading = std::string(MonthNames[months[kInProgress].month.month]) + " so far";
  out += "<section aria-labelledby=\"h-nodes\">\n<h2 id=\"h-nodes\">Nodes by bytes</h2>\n<div class=\"nodes\">\n";
  out += "<div class=\"scroll\">" +
         nodeTable("uplinks", "Uplinks: bytes received", "r", exported[kUplink], nowHeading, "Twelve months") +
         "</div>\n";
  out += "<div class=\"scroll\">" +
         nodeTable("downlinks", "Downlinks: bytes packed", "p", exported[kDownlink], nowHeading, "Twelve months") +
         "</div>\n";
  out += "<div class=\"scroll\">" +
         nodeTable("akas", "AKAs: bytes addressed", "m", exported[kAka], nowHeading, "Twelve months") + "</div>\n";
  out +=
      "</div>\n<p class=\"note\">The bars show the month so far (dark) and the twelve months before it "
      "(light).</p>\n</section>\n";

  if (input.archive) out += archiveSection(*input.archive);

  out += "</main>\n<footer>Made by p_zrt (Tallyscribe) " + std::string(kVersion) +
         (input.archive ? " from its history files and its archive." : " from its history files.") + " kB, MB and GB are 1,000, 1,000,000 and 1,000,000,000 "
         "bytes.</footer>\n</body>\n</html>\n";
  return out;
}

}  // namespace ts
