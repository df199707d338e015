# The Windows client itself: the WebView2 SDK, the executable's resources (version information,
# icon, manifest), the page and the desktop layer with its Win32/WebView2 back end, tovi.exe, and
# the test programs that run it under Wine (over a stand-in for the WebView2 runtime, which Wine
# lacks).

# --- WebView2 SDK: restored by scripts/webview2-sdk outside the work tree -------------------------
set(TOVI_WEBVIEW2_SDK "" CACHE PATH
    "Folder of the NuGet package Microsoft.Web.WebView2; empty: the one scripts/webview2-sdk restored")
if(TOVI_WEBVIEW2_SDK STREQUAL "")
  execute_process(COMMAND ${CMAKE_SOURCE_DIR}/scripts/webview2-sdk --prefix
    OUTPUT_VARIABLE webview2_prefix ERROR_VARIABLE webview2_error RESULT_VARIABLE webview2_result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT webview2_result EQUAL 0)
    message(FATAL_ERROR "${webview2_error}")
  endif()
else()
  set(webview2_prefix ${TOVI_WEBVIEW2_SDK})
endif()
set(TOVI_WEBVIEW2_INCLUDE ${webview2_prefix}/build/native/include)
set(TOVI_WEBVIEW2_LOADER_DLL ${webview2_prefix}/build/native/x64/WebView2Loader.dll)
foreach(f ${TOVI_WEBVIEW2_INCLUDE}/WebView2.h ${TOVI_WEBVIEW2_LOADER_DLL} ${TOVI_WEBVIEW2_LOADER_DLL}.lib)
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} is missing: run ./scripts/install-deps or set TOVI_WEBVIEW2_SDK")
  endif()
endforeach()

# WebView2.h includes "EventToken.h", which mingw-w64 ships as eventtoken.h; on a case-sensitive
# file system that is the one thing the header lacks.
set(TOVI_WEBVIEW2_SHIM ${CMAKE_BINARY_DIR}/webview2-shim)
file(CONFIGURE OUTPUT ${TOVI_WEBVIEW2_SHIM}/EventToken.h CONTENT "#include <eventtoken.h>\n")

# The loader is linked through its import library and ships beside the program.
add_library(tovi_webview2 INTERFACE)
target_include_directories(tovi_webview2 SYSTEM INTERFACE ${TOVI_WEBVIEW2_SHIM} ${TOVI_WEBVIEW2_INCLUDE})
target_link_libraries(tovi_webview2 INTERFACE ${TOVI_WEBVIEW2_LOADER_DLL}.lib)

# --- resources of tovi.exe, from config/ -----------------------------------------------------------
enable_language(RC)
string(JSON TOVI_RC_PRODUCT_NAME GET "${TOVI_CONF_TEXT}" productName)
string(JSON TOVI_RC_COMPANY GET "${TOVI_CONF_TEXT}" package company)
string(JSON TOVI_RC_IDENTIFIER GET "${TOVI_CONF_TEXT}" identifier)
set(TOVI_RC_VERSION ${PROJECT_VERSION})
set(TOVI_RC_VERSION_DOTS ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
set(TOVI_RC_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
if(TOVI_BUILD_KIND STREQUAL "debug")
  set(TOVI_RC_FILE_FLAGS VS_FF_DEBUG)
else()
  set(TOVI_RC_FILE_FLAGS 0)
endif()
set(TOVI_RC_ICON ${CMAKE_SOURCE_DIR}/config/icons/icon.ico)
set(TOVI_RC_MANIFEST ${CMAKE_BINARY_DIR}/generated/windows/tovi.exe.manifest)
configure_file(config/tovi.exe.manifest.in ${TOVI_RC_MANIFEST} @ONLY)
configure_file(config/tovi.rc.in ${CMAKE_BINARY_DIR}/generated/windows/tovi.rc @ONLY)
add_library(tovi_resources OBJECT ${CMAKE_BINARY_DIR}/generated/windows/tovi.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/windows/tovi.rc PROPERTIES
  OBJECT_DEPENDS "${TOVI_RC_ICON};${TOVI_RC_MANIFEST}")

# --- configuration, the page and the default icon ---------------------------------------------------
include(cmake/app-config.cmake)

# The asset-table generator runs on the build machine: built there with its compiler and Brotli.
find_program(TOVI_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
set(TOVI_ASSET_TABLE_GEN ${CMAKE_BINARY_DIR}/host/asset_table_gen)
add_custom_command(
  OUTPUT ${TOVI_ASSET_TABLE_GEN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${TOVI_HOST_CXX} -std=c++20 -O2 -I${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tools/asset_table_gen.cpp
          -o ${TOVI_ASSET_TABLE_GEN} -lbrotlienc
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/asset_table_gen.cpp ${CMAKE_SOURCE_DIR}/src/desktop/asset_hash.hpp
  COMMENT "Building the asset-table generator for the build machine"
  VERBATIM)
include(cmake/page-assets.cmake)

# --- the desktop layer: the portable framework and app layer, and the Win32 back end ---------------
file(GLOB TOVI_DESKTOP_PORTABLE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/desktop/*.cpp
  ${CMAKE_SOURCE_DIR}/src/app/*.cpp)
add_library(tovi_windows_desktop STATIC ${TOVI_DESKTOP_PORTABLE_SOURCES})
target_link_libraries(tovi_windows_desktop PUBLIC tovi_windows_platform tovi_updater
  tovi_win::brotlidec tovi_win::brotlienc)

# Everything of the back end but the web view, which the program and the test program choose. Its
# objects go into each program directly: the portable layer calls into it and it into that layer.
file(GLOB TOVI_DESKTOP_WIN32_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/desktop/win32/*.cpp)
list(REMOVE_ITEM TOVI_DESKTOP_WIN32_SOURCES ${CMAKE_SOURCE_DIR}/src/desktop/win32/webview2_host.cpp)
add_library(tovi_desktop_win32 OBJECT ${TOVI_DESKTOP_WIN32_SOURCES})
target_link_libraries(tovi_desktop_win32 PUBLIC tovi_windows_desktop shlwapi user32 gdi32 shell32 ole32 dwmapi)

# Everything of the program but its web view and configuration text.
add_library(tovi_program_objects OBJECT src/main.cpp ${TOVI_PAGE_ASSETS_CPP} ${TOVI_ICON_CPP})
target_link_libraries(tovi_program_objects PRIVATE tovi_desktop_win32)
tovi_program_config(${CMAKE_BINARY_DIR}/generated/program_config.cpp ${PROJECT_VERSION})

# tovi.exe, a windowed program, with the WebView2 loader beside it.
add_executable(tovi WIN32 ${CMAKE_BINARY_DIR}/generated/program_config.cpp
  src/desktop/win32/webview2_host.cpp $<TARGET_OBJECTS:tovi_resources>)
target_link_libraries(tovi PRIVATE tovi_program_objects tovi_desktop_win32 tovi_webview2)
add_custom_command(TARGET tovi POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TOVI_WEBVIEW2_LOADER_DLL} $<TARGET_FILE_DIR:tovi>)

if(NOT TOVI_BUILD_TESTS)
  return()
endif()

# A stand-in for the WebView2 runtime at the loader's boundary, which Wine lacks: a WebView2Loader.dll
# of its own, beside a copy of tovi.exe as built, so that the program's real glue runs over it.
set(TOVI_STANDIN_RUNTIME_DIR ${CMAKE_BINARY_DIR}/standin-runtime)
add_library(tovi_webview2_standin SHARED tests/windows/window/standin_runtime.cpp)
set_target_properties(tovi_webview2_standin PROPERTIES OUTPUT_NAME WebView2Loader PREFIX ""
  RUNTIME_OUTPUT_DIRECTORY ${TOVI_STANDIN_RUNTIME_DIR})
target_include_directories(tovi_webview2_standin PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_include_directories(tovi_webview2_standin SYSTEM PRIVATE ${TOVI_WEBVIEW2_SHIM} ${TOVI_WEBVIEW2_INCLUDE})
target_compile_definitions(tovi_webview2_standin PRIVATE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
  _WIN32_WINNT=0x0A00)
target_link_options(tovi_webview2_standin PRIVATE -static)
target_link_libraries(tovi_webview2_standin PRIVATE ole32 uuid)
# Every build of tovi.exe is copied there.
add_custom_command(TARGET tovi POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVI_STANDIN_RUNTIME_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:tovi> ${TOVI_STANDIN_RUNTIME_DIR})

# The portable cases that the Linux build runs too, and the Windows-only ones: resources read back
# through the version and resource APIs, the WebView2 loader, the single-instance names, the guards
# of the back end's callbacks (with the main thread's queue).
file(GLOB TOVI_WINDOWS_DESKTOP_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/desktop/*.cpp)
add_executable(tovi_windows_desktop_tests
  ${TOVI_WINDOWS_DESKTOP_TEST_SOURCES}
  src/desktop/win32/main_thread.cpp
  tests/support/log_capture.cpp
  tests/desktop/callback_guard_test.cpp
  tests/desktop/dpi_test.cpp
  tests/desktop/instance_key_test.cpp
  tests/desktop/navigation_test.cpp
  tests/desktop/notify_icon_test.cpp
  tests/desktop/web_message_test.cpp
  tests/desktop/webview_request_test.cpp
  $<TARGET_OBJECTS:tovi_resources>)
target_include_directories(tovi_windows_desktop_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tovi_windows_desktop_tests PRIVATE tovi_windows_desktop tovi_webview2 gtest_main version)
target_compile_definitions(tovi_windows_desktop_tests PRIVATE TOVI_VERSION="${PROJECT_VERSION}")
# Its resource cases read tovi.exe too.
add_dependencies(tovi_windows_desktop_tests tovi tovi_webview2_standin)
add_custom_command(TARGET tovi_windows_desktop_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TOVI_WEBVIEW2_LOADER_DLL}
          $<TARGET_FILE_DIR:tovi_windows_desktop_tests>)

enable_testing()
set_target_properties(tovi_windows_desktop_tests PROPERTIES CROSSCOMPILING_EMULATOR
  "${CMAKE_SOURCE_DIR}/tests/windows/wine-run;${CMAKE_BINARY_DIR}/wine-prefix")
# One Wine start per group: the portable logic, the resources, the SDK, the single-instance objects.
set(groups Logic "WebViewRequest.*:WebMessage.*:InstanceKey.*:NotifyIcon.*:Navigation.*:Dpi.*:CallbackGuard*.*"
    Resources "Resources.*"
    WebView2Sdk "WebView2Sdk.*" SingleInstanceObjects "SingleInstanceObjects.*")
while(groups)
  list(POP_FRONT groups name filter)
  add_test(NAME windows.desktop.${name} COMMAND tovi_windows_desktop_tests --gtest_filter=${filter})
  # Inside the test session: a Wine program of this prefix started while the session is being set
  # up would hold a server of its own, and the session's persistent server then fails to start.
  set_tests_properties(windows.desktop.${name} PROPERTIES LABELS windows TIMEOUT 300 FIXTURES_REQUIRED wine_session)
endwhile()

