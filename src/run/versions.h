// The versions the program reports in its banner, usage text and information file.
#pragma once

namespace zemo {

inline constexpr const char* kProgramVersionMajor = "2";
inline constexpr const char* kProgramVersionMinor = "27";
inline constexpr const char* kRulesVersion = "1.1";
inline constexpr const char* kRulesDate = "2008-01-22 11:36:19";

}  // namespace zemo
