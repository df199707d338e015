# What the Windows client's window needs that does not need the network core: the WebView2 SDK,
# the executable's resources (version information, icon, manifest) and the portable logic of the
# Win32/WebView2 back end, with a test program that carries the resources and runs under Wine.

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
set(TOVI_RC_ICON ${CMAKE_SOURCE_DIR}/config/icons/icon.ico)
set(TOVI_RC_MANIFEST ${CMAKE_BINARY_DIR}/generated/windows/tovi.exe.manifest)
configure_file(config/tovi.exe.manifest.in ${TOVI_RC_MANIFEST} @ONLY)
configure_file(config/tovi.rc.in ${CMAKE_BINARY_DIR}/generated/windows/tovi.rc @ONLY)
add_library(tovi_resources OBJECT ${CMAKE_BINARY_DIR}/generated/windows/tovi.rc)
set_source_files_properties(${CMAKE_BINARY_DIR}/generated/windows/tovi.rc PROPERTIES
  OBJECT_DEPENDS "${TOVI_RC_ICON};${TOVI_RC_MANIFEST}")

# --- portable logic of the Win32/WebView2 back end -----------------------------------------------
add_library(tovi_windows_desktop STATIC
  src/desktop/glob.cpp
  src/desktop/grant.cpp
  src/desktop/handover.cpp
  src/desktop/instance_key.cpp
  src/desktop/notify_icon.cpp
  src/desktop/web_message.cpp
  src/desktop/webview_request.cpp)
target_link_libraries(tovi_windows_desktop PUBLIC tovi_windows_platform)

if(NOT TOVI_BUILD_TESTS)
  return()
endif()

# The portable cases that the Linux build runs too, and the Windows-only ones: resources read back
# through the version and resource APIs, the WebView2 loader, the single-instance names.
file(GLOB TOVI_WINDOWS_DESKTOP_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/desktop/*.cpp)
add_executable(tovi_windows_desktop_tests
  ${TOVI_WINDOWS_DESKTOP_TEST_SOURCES}
  tests/desktop/instance_key_test.cpp
  tests/desktop/notify_icon_test.cpp
  tests/desktop/web_message_test.cpp
  tests/desktop/webview_request_test.cpp
  $<TARGET_OBJECTS:tovi_resources>)
target_include_directories(tovi_windows_desktop_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tovi_windows_desktop_tests PRIVATE tovi_windows_desktop tovi_webview2 gtest_main version)
target_compile_definitions(tovi_windows_desktop_tests PRIVATE TOVI_VERSION="${PROJECT_VERSION}")
add_custom_command(TARGET tovi_windows_desktop_tests POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${TOVI_WEBVIEW2_LOADER_DLL}
          $<TARGET_FILE_DIR:tovi_windows_desktop_tests>)

enable_testing()
set_target_properties(tovi_windows_desktop_tests PROPERTIES CROSSCOMPILING_EMULATOR
  "${CMAKE_SOURCE_DIR}/tests/windows/wine-run;${CMAKE_BINARY_DIR}/wine-prefix")
# One Wine start per group: the portable logic, the resources, the SDK, the single-instance objects.
set(groups Logic "WebViewRequest.*:WebMessage.*:InstanceKey.*:NotifyIcon.*" Resources "Resources.*"
    WebView2Sdk "WebView2Sdk.*" SingleInstanceObjects "SingleInstanceObjects.*")
while(groups)
  list(POP_FRONT groups name filter)
  add_test(NAME windows.desktop.${name} COMMAND tovi_windows_desktop_tests --gtest_filter=${filter})
  set_tests_properties(windows.desktop.${name} PROPERTIES LABELS windows TIMEOUT 300)
endwhile()
