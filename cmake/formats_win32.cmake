# The Windows side of formats.cmake: the libraries tools/windows-deps built
# into VESKO_WIN_PREFIX, as imported targets named by their files. The
# static ones carry what they need in their link interface, so that the
# linker sees each library before the ones it calls (avif before dav1d,
# tiff before jpeg and zlib, spng before zlib). libheif (with libde265) and
# LibRaw are DLLs, copied beside the programs (vesko_format_dlls) and
# installed with them, so that a user may replace them; the libraries'
# licence texts are installed beside them too (licenses/NAME/).
if(NOT VESKO_WIN_PREFIX)
  message(FATAL_ERROR "VESKO_WIN_PREFIX must name the folder tools/windows-deps filled")
endif()
set(VESKO_WIN_PREFIX ${VESKO_WIN_PREFIX})

# vesko_win_library(TARGET FILE [LINKED...]): the static library
# PREFIX/lib/FILE with the headers of PREFIX/include.
function(vesko_win_library target file)
  set(path ${VESKO_WIN_PREFIX}/lib/${file})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} is missing: run tools/windows-deps (make windows-deps)")
  endif()
  add_library(${target} STATIC IMPORTED)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${path}
    INTERFACE_INCLUDE_DIRECTORIES ${VESKO_WIN_PREFIX}/include
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

# vesko_win_dll(TARGET NAME): PREFIX/bin/NAME.dll through its import library
# PREFIX/lib/NAME.dll.a.
function(vesko_win_dll target name)
  foreach(path ${VESKO_WIN_PREFIX}/lib/${name}.dll.a ${VESKO_WIN_PREFIX}/bin/${name}.dll)
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${path} is missing: run tools/windows-deps (make windows-deps)")
    endif()
  endforeach()
  add_library(${target} SHARED IMPORTED)
  set_target_properties(${target} PROPERTIES
    IMPORTED_IMPLIB ${VESKO_WIN_PREFIX}/lib/${name}.dll.a
    IMPORTED_LOCATION ${VESKO_WIN_PREFIX}/bin/${name}.dll
    INTERFACE_INCLUDE_DIRECTORIES ${VESKO_WIN_PREFIX}/include)
endfunction()

vesko_win_library(vesko::zlib libz.a)
vesko_win_library(vesko::dav1d libdav1d.a)
vesko_win_library(vesko::avif libavif.a vesko::dav1d)
vesko_win_library(vesko::spng libspng.a vesko::zlib)
set_property(TARGET vesko::spng APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SPNG_STATIC)
vesko_win_library(vesko::webp libwebp.a)
vesko_win_library(vesko::webpdemux libwebpdemux.a vesko::webp)
set_property(TARGET vesko::webp APPEND PROPERTY INTERFACE_LINK_LIBRARIES vesko::webpdemux)
vesko_win_library(vesko::tiff libtiff.a JPEG::JPEG vesko::zlib)
vesko_win_dll(vesko::heif libheif)
vesko_win_dll(vesko::raw libraw_r)
# Headers as on Linux: <libraw.h> as well as <libraw/libraw.h>.
set_property(TARGET vesko::raw APPEND PROPERTY INTERFACE_INCLUDE_DIRECTORIES
  ${VESKO_WIN_PREFIX}/include/libraw)

# The DLLs beside every program of the build: the build folder's own and its
# fuzz/ and bench/ folders, before anything links with vesko_lib.
set(VESKO_FORMAT_DLLS ${VESKO_WIN_PREFIX}/bin/libheif.dll ${VESKO_WIN_PREFIX}/bin/libde265.dll
  ${VESKO_WIN_PREFIX}/bin/libraw_r.dll)
set(copies)
foreach(dir ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/fuzz ${CMAKE_BINARY_DIR}/bench)
  list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${VESKO_FORMAT_DLLS} ${dir})
endforeach()
add_custom_target(vesko_format_dlls ${copies} VERBATIM)
