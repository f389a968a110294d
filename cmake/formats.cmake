# The libraries of the picture formats other than JPEG, each as an imported
# target vesko::<name>: libheif, libavif, libspng, libwebp, libtiff and
# LibRaw (its thread-safe build). On Linux they come from pkg-config (the
# Debian -dev packages tools/ensure-deps installs); on Windows from the
# folder tools/windows-deps fills (VESKO_WIN_PREFIX).
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/formats_win32.cmake)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(VESKO_HEIF REQUIRED IMPORTED_TARGET libheif)
pkg_check_modules(VESKO_AVIF REQUIRED IMPORTED_TARGET libavif)
pkg_check_modules(VESKO_SPNG REQUIRED IMPORTED_TARGET spng)
pkg_check_modules(VESKO_WEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(VESKO_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(VESKO_RAW REQUIRED IMPORTED_TARGET libraw_r)
foreach(lib HEIF AVIF SPNG WEBP TIFF RAW)
  string(TOLOWER ${lib} name)
  add_library(vesko::${name} ALIAS PkgConfig::VESKO_${lib})
endforeach()
