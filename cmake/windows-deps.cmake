# The third-party libraries of the Windows build, static, as scripts/windows-deps cross-builds them
# from Debian's source packages into a cache outside the work tree. Imported targets:
#   tovi_win::crypto tovi_win::ssl tovi_win::curl tovi_win::sodium tovi_win::zlib
#   tovi_win::brotlicommon tovi_win::brotlidec tovi_win::brotlienc
# Each carries the defines its headers need for a static link and the system libraries it calls.

set(TOVI_WINDOWS_DEPS "" CACHE PATH
  "Prefix of the Windows libraries; empty: scripts/windows-deps builds them (once) and tells")
set(_tovi_win_prefix "${TOVI_WINDOWS_DEPS}")
if(NOT _tovi_win_prefix)
  # Asked at every configure (it answers at once once built), so a changed recipe or new package
  # versions lead to the matching build, never to a stale one remembered in the cache.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/windows-deps)
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/windows-deps --prefix
    OUTPUT_VARIABLE _tovi_win_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _tovi_win_result)
  if(NOT _tovi_win_result EQUAL 0)
    message(FATAL_ERROR "scripts/windows-deps failed (${_tovi_win_result}): see its messages above")
  endif()
endif()
if(NOT EXISTS ${_tovi_win_prefix}/.complete)
  message(FATAL_ERROR "${_tovi_win_prefix} holds no complete build of the Windows libraries "
    "(TOVI_WINDOWS_DEPS): run scripts/windows-deps")
endif()
message(STATUS "Windows libraries: ${_tovi_win_prefix}")

function(tovi_win_library name file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LINK;DEFINES")
  add_library(tovi_win::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(tovi_win::${name} PROPERTIES
    IMPORTED_LOCATION ${_tovi_win_prefix}/lib/${file}
    INTERFACE_INCLUDE_DIRECTORIES ${_tovi_win_prefix}/include
    INTERFACE_LINK_LIBRARIES "${arg_LINK}"
    INTERFACE_COMPILE_DEFINITIONS "${arg_DEFINES}")
endfunction()

tovi_win_library(crypto libcrypto.a LINK ws2_32 gdi32 crypt32 advapi32 user32)
tovi_win_library(ssl libssl.a LINK tovi_win::crypto)
tovi_win_library(zlib libz.a)
tovi_win_library(brotlicommon libbrotlicommon.a)
tovi_win_library(brotlidec libbrotlidec.a LINK tovi_win::brotlicommon)
tovi_win_library(brotlienc libbrotlienc.a LINK tovi_win::brotlicommon)
tovi_win_library(sodium libsodium.a LINK advapi32 DEFINES SODIUM_STATIC)
tovi_win_library(curl libcurl.a
  LINK tovi_win::ssl tovi_win::crypto tovi_win::brotlidec tovi_win::zlib ws2_32 crypt32 bcrypt advapi32
  DEFINES CURL_STATICLIB)
