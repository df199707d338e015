# Build-time configuration headers, the asset-table generator, the desktop layer and the `tovi`
# executable.

include(cmake/app-config.cmake)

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

# --- the asset-table generator and the page's assets -------------------------------------------
add_executable(asset_table_gen tools/asset_table_gen.cpp)
target_include_directories(asset_table_gen PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(asset_table_gen PRIVATE PkgConfig::BROTLI)
set(TOVI_ASSET_TABLE_GEN asset_table_gen)
include(cmake/page-assets.cmake)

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
