# Build-time configuration headers, the asset-table generator, the desktop layer and the `tovi`
# executable.

# --- configuration: the backend, the updater, config/ ---------------------------------------------
set(TOVI_DEMO_PORT 18443 CACHE STRING "Loopback port of the local demo backend")
set(TOVI_API_HOST "" CACHE STRING "API host of the service (host[:port]); empty: the local demo backend")
set(TOVI_EXTRA_CA_FILE "" CACHE FILEPATH "A CA to trust besides the system's (development and test builds)")
set(TOVI_UPDATE_ENDPOINT "" CACHE STRING
    "Release manifest address of the updater (HTTPS); empty: the demo backend's for a demo build, else the maker's")
set(TOVI_UPDATE_PUBKEY "" CACHE STRING
    "minisign public key (Base64 of the key file) for release signatures; empty: a demo build makes its own")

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

# The updater: the demo backend publishes releases for a demo build; everything else asks the maker.
if(NOT TOVI_UPDATE_ENDPOINT STREQUAL "")
  set(TOVI_EFFECTIVE_UPDATE_ENDPOINT "${TOVI_UPDATE_ENDPOINT}")
elseif(TOVI_DEMO_BACKEND)
  set(TOVI_EFFECTIVE_UPDATE_ENDPOINT "https://127.0.0.1:${TOVI_DEMO_PORT}/releases/tovi/latest.json")
else()
  set(TOVI_EFFECTIVE_UPDATE_ENDPOINT "https://tovi.quorbent.cn/releases/tovi/latest.json")
endif()
# A build without a public key refuses every update. A demo build without one makes a throw-away
# key pair in its build tree (never in the repository): its releases are signed with that key's
# secret half (tools/release), as the end-to-end run of the update does.
set(TOVI_EFFECTIVE_UPDATE_PUBKEY "${TOVI_UPDATE_PUBKEY}")
set(TOVI_DEMO_UPDATE_KEY "${CMAKE_BINARY_DIR}/demo-update-key/tovi-demo.key")
if(TOVI_UPDATE_PUBKEY STREQUAL "" AND TOVI_DEMO_BACKEND)
  find_program(MINISIGN_PROGRAM minisign)
  find_program(BASE64_PROGRAM base64)
  get_filename_component(key_dir ${TOVI_DEMO_UPDATE_KEY} DIRECTORY)
  if(MINISIGN_PROGRAM AND BASE64_PROGRAM)
    if(NOT EXISTS ${key_dir}/tovi-demo.pub OR NOT EXISTS ${TOVI_DEMO_UPDATE_KEY})
      file(MAKE_DIRECTORY ${key_dir})
      execute_process(
        COMMAND ${MINISIGN_PROGRAM} -G -W -f -p ${key_dir}/tovi-demo.pub -s ${TOVI_DEMO_UPDATE_KEY}
        RESULT_VARIABLE key_result OUTPUT_QUIET ERROR_VARIABLE key_error)
      if(NOT key_result EQUAL 0)
        message(FATAL_ERROR "minisign could not make the demo build's update key: ${key_error}")
      endif()
    endif()
    execute_process(COMMAND ${BASE64_PROGRAM} -w0 ${key_dir}/tovi-demo.pub
      OUTPUT_VARIABLE TOVI_EFFECTIVE_UPDATE_PUBKEY OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  else()
    message(STATUS "minisign not found: this demo build has no update key and refuses every update")
  endif()
endif()

# config/tovi.conf.json reads the two through @TOVI_UPDATE_ENDPOINT@ and @TOVI_UPDATE_PUBKEY@.
set(TOVI_UPDATE_ENDPOINT "${TOVI_EFFECTIVE_UPDATE_ENDPOINT}")
set(TOVI_UPDATE_PUBKEY "${TOVI_EFFECTIVE_UPDATE_PUBKEY}")
configure_file(config/tovi.conf.json ${CMAKE_BINARY_DIR}/generated/tovi.conf.json @ONLY)
unset(TOVI_UPDATE_ENDPOINT)
unset(TOVI_UPDATE_PUBKEY)
file(READ ${CMAKE_BINARY_DIR}/generated/tovi.conf.json TOVI_APP_CONFIG_JSON)
file(READ config/grant.json TOVI_GRANT_JSON)
configure_file(src/desktop/app_config.hpp.in ${CMAKE_BINARY_DIR}/generated/tovi/app_config.hpp @ONLY)

# The configuration text of one program, with `version` in place of the configured one (test
# builds link a second program, "tovi-next", that reports a newer version).
function(tovi_program_config out version)
  set(TOVI_PROGRAM_VERSION "${version}")
  if(version STREQUAL PROJECT_VERSION)
    set(TOVI_PROGRAM_CONFIG_JSON "${TOVI_APP_CONFIG_JSON}")
  else()
    string(JSON TOVI_PROGRAM_CONFIG_JSON SET "${TOVI_APP_CONFIG_JSON}" version "\"${version}\"")
  endif()
  configure_file(${CMAKE_SOURCE_DIR}/src/desktop/program_config.cpp.in ${out} @ONLY)
endfunction()

find_package(PkgConfig REQUIRED)

# --- the update service (no GTK: the tests use it headless) -------------------------------------
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
add_library(tovi_updater STATIC ${TOVI_UPDATER_SOURCES} ${CMAKE_SOURCE_DIR}/src/platform/linux/install.cpp)
target_link_libraries(tovi_updater PUBLIC tovi_core PkgConfig::SODIUM)

if(NOT TOVI_BUILD_DESKTOP)
  return()
endif()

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
# The portable framework (src/desktop/) and the app layer are compiled without any toolkit's
# include paths, so a GTK or GLib header there fails the build.
file(GLOB TOVI_DESKTOP_PORTABLE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/desktop/*.cpp
  ${CMAKE_SOURCE_DIR}/src/app/*.cpp)
add_library(tovi_desktop_portable OBJECT ${TOVI_DESKTOP_PORTABLE_SOURCES})
target_link_libraries(tovi_desktop_portable PUBLIC tovi_core tovi_updater PkgConfig::BROTLI)
if(TOVI_AUTOMATION)
  target_compile_definitions(tovi_desktop_portable PRIVATE TOVI_AUTOMATION=1)
endif()

# Its GTK/WebKitGTK back end and the Linux platform layer (src/platform/windows/ is built on
# Windows only).
file(GLOB TOVI_DESKTOP_GTK_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/desktop/gtk/*.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/linux/*.cpp)
list(FILTER TOVI_DESKTOP_GTK_SOURCES EXCLUDE REGEX "/src/platform/linux/install\\.cpp$")
add_library(tovi_desktop STATIC ${TOVI_DESKTOP_GTK_SOURCES} $<TARGET_OBJECTS:tovi_desktop_portable>)
target_link_libraries(tovi_desktop PUBLIC tovi_core tovi_updater PkgConfig::GTK3 PkgConfig::WEBKIT PkgConfig::BROTLI
  PkgConfig::LIBSECRET PkgConfig::LIBNOTIFY PkgConfig::X11)

# Everything of the program but its configuration text, compiled once for every program linked.
add_library(tovi_program_objects OBJECT src/main.cpp ${TOVI_PAGE_ASSETS_CPP} ${TOVI_ICON_CPP})
target_link_libraries(tovi_program_objects PRIVATE tovi_desktop)

tovi_program_config(${CMAKE_BINARY_DIR}/generated/program_config.cpp ${PROJECT_VERSION})
add_executable(tovi ${CMAKE_BINARY_DIR}/generated/program_config.cpp)
target_link_libraries(tovi PRIVATE tovi_program_objects tovi_desktop)

# Test builds: the same program reporting the next patch version, the release the end-to-end run
# of the update installs.
if(TOVI_AUTOMATION)
  math(EXPR next_patch "${PROJECT_VERSION_PATCH} + 1")
  set(TOVI_NEXT_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${next_patch}")
  tovi_program_config(${CMAKE_BINARY_DIR}/generated/program_config_next.cpp ${TOVI_NEXT_VERSION})
  add_executable(tovi-next ${CMAKE_BINARY_DIR}/generated/program_config_next.cpp)
  target_link_libraries(tovi-next PRIVATE tovi_program_objects tovi_desktop)
endif()
