#pragma once
// The program's version, the one place it is written.

namespace vesko {

inline constexpr const char* kVersion = "vesko 1.0.0";

// The libjpeg this build was compiled against, as "libjpeg-turbo 2.1.5" (or
// "libjpeg 62" for a libjpeg that does not say it is libjpeg-turbo).
const char* libjpegVersion();

}  // namespace vesko
