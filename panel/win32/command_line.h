// The program's command line, for the panels' WinMain.
#pragma once

#include <string>
#include <vector>

#include "device/backends/wide_text.h"
#include "device/link_options.h"

namespace zelkor {

// The arguments after the program's name, in UTF-8; empty when the
// command line cannot be split.
std::vector<std::string> CommandLineArguments();

// Takes --device and --correction out of `args`; false after a message box
// with `usage` and what was wrong.
bool TakeLinkOptionsOrSay(std::vector<std::string>& args, LinkOptions* options, const wchar_t* usage,
                          const wchar_t* caption);

}  // namespace zelkor
