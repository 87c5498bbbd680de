#include "driver/command_line.h"

#include <sys/stat.h>

#include <cctype>
#include <optional>

#include "console/cp437.h"
#include "driver/program_exit.h"

namespace ts {
namespace {

// Sets the flag of an option letter (upper case); false for an unknown letter.
bool applyOption(char letter, RunOptions& options) {
  switch (letter) {
    case '?':
    case 'H': options.showHelp = true; return true;
    case 'S': options.displayStatus = true; return true;
    case 'P': options.processLog = true; return true;
    case 'T': options.testRun = true; return true;
    case 'R': options.resetHistory = true; return true;
    case 'M': options.skipRollover = true; return true;
    case 'X': return true;  // accepted; the run has no export of the log
    case 'F': options.createBulletins = true; return true;
    case 'N': options.keepLog = true; return true;
    case 'Q': options.quiet = true; return true;
    case 'E': options.searchErrors = true; return true;
    default: return false;
  }
}

// The character that starts at a byte of a parameter, as code page 437 text:
// a UTF-8 sequence becomes its code page 437 glyph, or "?" when it has none.
std::string typedCharacter(const std::string& param, std::size_t at) {
  const auto lead = static_cast<unsigned char>(param[at]);
  if (lead < 0x80) return std::string(1, static_cast<char>(lead));
  int extra = (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0) return "?";
  char32_t cp = lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    if (at + i >= param.size()) return "?";
    const auto c = static_cast<unsigned char>(param[at + i]);
    if ((c & 0xC0) != 0x80) return "?";
    cp = (cp << 6) | (c & 0x3F);
  }
  if (auto code = unicodeToCp437(cp); code && *code >= 0x20) return std::string(1, static_cast<char>(*code));
  return "?";
}

std::string resolveLexically(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string part = path.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(std::move(part));
    }
  }
  std::string out;
  for (const auto& p : parts) out += "/" + p;
  if (out.empty()) return "/";
  // A trailing "/" (or "/." / "/..") keeps the path a directory path.
  const bool dirLike = path.back() == '/' || path.ends_with("/.") || path.ends_with("/..") || path == "." ||
                       path == "..";
  if (dirLike) out += '/';
  return out;
}

// The value of "--name=FILE", if the parameter has that form with a FILE.
std::optional<std::string> longValue(std::string_view param, std::string_view name) {
  if (!param.starts_with("--") || !param.substr(2).starts_with(name)) return std::nullopt;
  const std::string_view rest = param.substr(2 + name.size());
  if (rest.size() < 2 || rest.front() != '=') return std::nullopt;
  return std::string(rest.substr(1));
}

bool validOptionLetters(const std::string& param) {
  RunOptions scratch;
  for (std::size_t i = 1; i < param.size(); ++i) {
    const auto c = static_cast<unsigned char>(param[i]);
    if (c >= 0x80 || !applyOption(static_cast<char>(std::toupper(c)), scratch)) return false;
  }
  return true;
}

constexpr std::string_view kPostOptions[] = {"post",          "post-area",   "post-from", "post-to",
                                             "post-password", "post-origin"};

// The name and value of a --post option.
std::optional<std::pair<std::string_view, std::string>> postOption(std::string_view param) {
  for (std::string_view name : kPostOptions) {
    if (auto value = longValue(param, name)) return std::make_pair(name, *value);
  }
  return std::nullopt;
}

}  // namespace

bool isLongOption(std::string_view param) {
  return param == "--help" || param == "--version" || longValue(param, "json") || longValue(param, "csv") ||
         longValue(param, "html") || postOption(param);
}

LongOptions readLongOptions(const std::vector<std::string>& params) {
  LongOptions result;
  result.onlyLong = !params.empty();
  for (const std::string& param : params) {
    if (!isLongOption(param)) {
      result.onlyLong = false;
      if (!param.empty() && param.front() == '-' && !validOptionLetters(param)) result.allValid = false;
      continue;
    }
    if (param == "--help") result.help = true;
    if (param == "--version") result.version = true;
    if (auto file = longValue(param, "json")) result.outputs.json = *file;
    if (auto file = longValue(param, "csv")) result.outputs.csv = *file;
    if (auto file = longValue(param, "html")) result.outputs.html = *file;
    if (auto option = postOption(param)) {
      if (readPostOption(option->first, option->second, result.post)) result.allValid = false;
    }
  }
  if (postSettingsProblem(result.post)) result.allValid = false;
  return result;
}

std::string completeLogPath(const std::string& argument, const std::string& currentDirectory) {
  std::string full;
  if (argument.empty()) {
    full = currentDirectory + "/";
  } else if (argument.front() == '/') {
    full = argument;
  } else {
    full = currentDirectory + "/" + argument;
  }
  full = resolveLexically(full);
  if (full.back() != '/') {
    struct stat st {};
    if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) full += '/';
  }
  const std::size_t slash = full.rfind('/');
  const std::string directory = full.substr(0, slash + 1);
  const std::string rest = full.substr(slash + 1);
  const std::size_t dot = rest.find('.');
  std::string name = dot == std::string::npos ? rest : rest.substr(0, dot);
  std::string extension = dot == std::string::npos ? std::string() : rest.substr(dot);
  if (name.empty()) name = "WM";
  if (extension.empty()) extension = ".LOG";
  return directory + name + extension;
}

void parseCommandLine(const std::vector<std::string>& params, const std::string& currentDirectory,
                      RunOptions& options, Console& console) {
  options = RunOptions{};
  PostSettings post;
  for (const std::string& param : params) {
    if (auto option = postOption(param)) {
      if (auto problem = readPostOption(option->first, option->second, post)) {
        console.write("Invalid option: ");
        console.writeLine(utf8ToCp437(param + " (" + *problem + ")"));
        throw ProgramExit{1};
      }
      continue;
    }
    if (isLongOption(param)) continue;
    if (!param.empty() && param.front() == '-') {
      for (std::size_t i = 1; i < param.size(); ++i) {
        const char typed = param[i];
        const auto upper = static_cast<char>(std::toupper(static_cast<unsigned char>(typed) < 0x80 ? typed : 0));
        if (static_cast<unsigned char>(typed) >= 0x80 || !applyOption(upper, options)) {
          console.write("Invalid option: ");
          console.writeLine(typedCharacter(param, i));
          throw ProgramExit{1};
        }
      }
    } else {
      options.logPathArgument = param;
    }
  }
  if (auto problem = postSettingsProblem(post)) {
    console.write("Invalid option: ");
    console.writeLine(*problem);
    throw ProgramExit{1};
  }
  options.logPathArgument = completeLogPath(options.logPathArgument, currentDirectory);
}

}  // namespace ts
