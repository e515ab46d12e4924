// dpx's version, the one place it is kept: dpx --version and dpx-report
// --version show it, report.txt names it, the Windows build's version
// resources and the package's name read it from here.
#pragma once

#include <string_view>

namespace dpx {

/// The version of dpx and dpx-report.
inline constexpr std::string_view program_version = "3.1";

}  // namespace dpx
