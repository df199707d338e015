# Build-time configuration headers, the asset-table generator, the desktop layer and the `tovi`
# executable.

# --- configuration: the backend, the updater, config/ ---------------------------------------------
set(TOVI_DEMO_PORT 18443 CACHE STRING "Loopback port of the local demo backend")
set(TOVI_API_HOST "" CACHE STRING "API host of the service (host[:port]); empty: the local demo backend")
set(TOVI_EXTRA_CA_FILE "" CACHE FILEPATH "A CA to trust besides the system's (development and test builds)")
set(TOVI_UPDATE_ENDPOINT "https://tovi.quorbent.cn/releases/tovi/latest.json" CACHE STRING
    "Release manifest address of the updater")
set(TOVI_UPDATE_PUBKEY "" CACHE STRING "minisign public key (Base64 of the key file) for release signatures")

if(TOVI_API_HOST STREQUAL "")
  set(TOVI_EFFECTIVE_API_HOST "127.0.0.1:${TOVI_DEMO_PORT}")
  set(TOVI_DEMO_BACKEND true)
  set(TOVI_DEMO_STATE_DIR "${CMAKE_BINARY_DIR}/demo-backend")
  if(TOVI_EXTRA_CA_FILE STREQUAL "")
    set(TOVI_EFFECTIVE_CA_FILE "${TOVI_DEMO_STATE_DIR}/ca.pem")
  else()
    set(TOVI_EFFECTIVE_CA_FILE "${TOVI_EXTRA_CA_FILE}")
  endif()
else()
  set(TOVI_EFFECTIVE_API_HOST "${TOVI_API_HOST}")
  set(TOVI_DEMO_BACKEND false)
  set(TOVI_EFFECTIVE_CA_FILE "${TOVI_EXTRA_CA_FILE}")
endif()
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT TOVI_EXTRA_CA_FILE STREQUAL "")
  message(FATAL_ERROR "TOVI_EXTRA_CA_FILE is for development and test builds")
endif()
configure_file(src/desktop/api_config.hpp.in ${CMAKE_BINARY_DIR}/generated/tovi/api_config.hpp @ONLY)

configure_file(config/tovi.conf.json ${CMAKE_BINARY_DIR}/generated/tovi.conf.json @ONLY)
file(READ ${CMAKE_BINARY_DIR}/generated/tovi.conf.json TOVI_APP_CONFIG_JSON)
file(READ config/grant.json TOVI_GRANT_JSON)
configure_file(src/desktop/app_config.hpp.in ${CMAKE_BINARY_DIR}/generated/tovi/app_config.hpp @ONLY)

if(NOT TOVI_BUILD_DESKTOP)
  return()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(LIBNOTIFY REQUIRED IMPORTED_TARGET libnotify)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)

# --- the asset-table generator ----------------------------------------------------------------
add_executable(asset_table_gen tools/asset_table_gen.cpp)
target_include_directories(asset_table_gen PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(asset_table_gen PRIVATE PkgConfig::BROTLI)

# Generates a table source from DIR[=PREFIX] roots: tovi_asset_table(OUT SYMBOL ROOTS... DEPENDS...)
function(tovi_asset_table out symbol)
  cmake_parse_arguments(ARG "" "" "ROOTS;DEPENDS;PRE_COMMAND" ${ARGN})
  add_custom_command(
    OUTPUT ${out}
    ${ARG_PRE_COMMAND}
    COMMAND asset_table_gen --out ${out} --symbol ${symbol} ${ARG_ROOTS}
    DEPENDS asset_table_gen ${ARG_DEPENDS}
    COMMENT "Embedding assets into ${symbol}"
    VERBATIM)
endfunction()

# --- the page's assets --------------------------------------------------------------------------
set(TOVI_WEB_DIR ${CMAKE_SOURCE_DIR}/web)
set(TOVI_PAGE_ROOTS)
set(TOVI_PAGE_DEPENDS)
set(TOVI_PAGE_PRE)
if(EXISTS ${TOVI_WEB_DIR}/package.json)
  find_program(NPM_PROGRAM npm REQUIRED)
  file(GLOB_RECURSE TOVI_WEB_SOURCES CONFIGURE_DEPENDS ${TOVI_WEB_DIR}/src/* ${TOVI_WEB_DIR}/public/*)
  list(FILTER TOVI_WEB_SOURCES EXCLUDE REGEX "\\.(spec|test)\\.[jt]s$")
  foreach(f package.json package-lock.json index.html vite.config.ts tsconfig.json)
    if(EXISTS ${TOVI_WEB_DIR}/${f})
      list(APPEND TOVI_WEB_SOURCES ${TOVI_WEB_DIR}/${f})
    endif()
  endforeach()
  # The page builds into this build tree, so presets built side by side never share an output.
  set(TOVI_PAGE_DIST ${CMAKE_BINARY_DIR}/page-dist)
  set(TOVI_PAGE_PRE COMMAND ${NPM_PROGRAM} run build --silent -- --outDir ${TOVI_PAGE_DIST} --emptyOutDir
                    WORKING_DIRECTORY ${TOVI_WEB_DIR})
  list(APPEND TOVI_PAGE_ROOTS ${TOVI_PAGE_DIST})
  list(APPEND TOVI_PAGE_DEPENDS ${TOVI_WEB_SOURCES})
else()
  message(STATUS "web/package.json not found: embedding the placeholder page")
  file(GLOB_RECURSE placeholder CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/placeholder_page/*)
  list(APPEND TOVI_PAGE_ROOTS ${CMAKE_SOURCE_DIR}/tools/placeholder_page)
  list(APPEND TOVI_PAGE_DEPENDS ${placeholder})
endif()
if(TOVI_AUTOMATION)
  # Test builds also carry the end-to-end fixtures, on the same origin under /__e2e/.
  file(GLOB_RECURSE e2e_fixtures CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/e2e/fixtures/page/*)
  list(APPEND TOVI_PAGE_ROOTS ${CMAKE_SOURCE_DIR}/tests/e2e/fixtures/page=/__e2e)
  list(APPEND TOVI_PAGE_DEPENDS ${e2e_fixtures})
endif()
set(TOVI_PAGE_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/page_assets.cpp)
tovi_asset_table(${TOVI_PAGE_ASSETS_CPP} tovi::generated::page_assets
  ROOTS ${TOVI_PAGE_ROOTS} DEPENDS ${TOVI_PAGE_DEPENDS} PRE_COMMAND ${TOVI_PAGE_PRE})

set(TOVI_ICON_CPP ${CMAKE_BINARY_DIR}/generated/default_icon.cpp)
add_custom_command(
  OUTPUT ${TOVI_ICON_CPP}
  COMMAND asset_table_gen --ico ${CMAKE_SOURCE_DIR}/config/icons/icon.ico --out ${TOVI_ICON_CPP}
          --symbol tovi::generated::default_window_icon
  DEPENDS asset_table_gen ${CMAKE_SOURCE_DIR}/config/icons/icon.ico
  VERBATIM)

# --- the desktop layer and the executable -------------------------------------------------------
# src/platform/windows/ is built on Windows only.
file(GLOB TOVI_DESKTOP_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/desktop/*.cpp ${CMAKE_SOURCE_DIR}/src/app/*.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/*.cpp)
add_library(tovi_desktop STATIC ${TOVI_DESKTOP_SOURCES})
target_link_libraries(tovi_desktop PUBLIC tovi_core PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::BROTLI
  PkgConfig::LIBSECRET PkgConfig::LIBNOTIFY PkgConfig::X11)
if(TOVI_AUTOMATION)
  target_compile_definitions(tovi_desktop PRIVATE TOVI_AUTOMATION=1)
endif()

add_executable(tovi src/main.cpp ${TOVI_PAGE_ASSETS_CPP} ${TOVI_ICON_CPP})
target_link_libraries(tovi PRIVATE tovi_desktop)
