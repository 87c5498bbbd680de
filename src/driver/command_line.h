#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "reports/post.h"
#include "run/run_options.h"

namespace ts {

// The outputs asked for by --json=FILE, --csv=FILE and --html=FILE: "" when
// not asked for, "-" for standard output.
struct OutputTargets {
  std::string json, csv, html;
  bool any() const { return !json.empty() || !csv.empty() || !html.empty(); }
  bool toStandardOutput() const { return json == "-" || csv == "-" || html == "-"; }
};

// The long options beside the DOS ones: --help, --version and the outputs.
struct LongOptions {
  bool help = false;
  bool version = false;
  OutputTargets outputs;
  PostSettings post;      // --post=DIR and its settings
  bool allValid = true;   // no parameter is an invalid option (long or DOS)
  bool onlyLong = false;  // there are parameters and every one is a long option
};

// True for a parameter that is one of the long options, with its value.
bool isLongOption(std::string_view param);
// The long options of a command line; reports nothing.
LongOptions readLongOptions(const std::vector<std::string>& params);

// Reads the parameters into the run options and completes the log path
// against the current directory. An unknown option letter writes
// "Invalid option: " with the letter and ends the program with exit code 1.
// The long options are left to readLongOptions; any other parameter that
// begins with "--" is read as option letters, so it is an invalid option.
void parseCommandLine(const std::vector<std::string>& params, const std::string& currentDirectory,
                      RunOptions& options, Console& console);

// The full log path for an argument: relative paths behind the current
// directory, "." and ".." resolved, a directory gets "/WM.LOG", an empty name
// "WM", an empty extension ".LOG". Case is kept and nothing is cut.
std::string completeLogPath(const std::string& argument, const std::string& currentDirectory);

}  // namespace ts
