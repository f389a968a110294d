/*
 * Joins the libjpeg name and version into one literal at compile time.
 */
#include "app/version.h"

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

namespace vesko {

// Two steps, so that the argument is expanded before # quotes it.
#define VESKO_TEXT_OF(x) #x
#define VESKO_TEXT(x) VESKO_TEXT_OF(x)

const char* libjpegVersion() {
#ifdef LIBJPEG_TURBO_VERSION
  return "libjpeg-turbo " VESKO_TEXT(LIBJPEG_TURBO_VERSION);
#else
  return "libjpeg " VESKO_TEXT(JPEG_LIB_VERSION);
#endif
}

}  // namespace vesko
