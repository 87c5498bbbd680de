#pragma once

#include <string>
#include <vector>

#include "console/console.h"
#include "run/run_options.h"

namespace ts {

// Reads the parameters into the run options and completes the log path
// against the current directory. An unknown option letter writes
// "Invalid option: " with the letter and ends the program with exit code 1.
void parseCommandLine(const std::vector<std::string>& params, const std::string& currentDirectory,
                      RunOptions& options, Console& console);

// The full log path for an argument: relative paths behind the current
// directory, "." and ".." resolved, a directory gets "/WM.LOG", an empty name
// "WM", an empty extension ".LOG". Case is kept and nothing is cut.
std::string completeLogPath(const std::string& argument, const std::string& currentDirectory);

}  // namespace ts
