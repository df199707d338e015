# The Windows build, cross-built with mingw-w64: the core (runtime, JSON, HTTP, sign-in, the sixteen
# commands, push service, unread poll, logging, user data), the update service, the Windows platform
# layer, the client tovi.exe (cmake/windows-desktop.cmake), the harness, and the test programs that
# ctest runs under Wine.

# Header-only libraries from the build machine's packages: only their own folders are put on the
# include path, never the rest of /usr/include, whose C library headers are Linux's.
set(TOVI_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TOVI_HOST_HEADERS})
foreach(lib fmt spdlog nlohmann boost)
  if(NOT EXISTS /usr/include/${lib})
    message(FATAL_ERROR "/usr/include/${lib} is missing: run ./scripts/install-deps")
  endif()
  if(NOT EXISTS ${TOVI_HOST_HEADERS}/${lib})
    file(CREATE_LINK /usr/include/${lib} ${TOVI_HOST_HEADERS}/${lib} SYMBOLIC)
  endif()
endforeach()

# OpenSSL, libcurl, libsodium, Brotli and zlib, cross-built from Debian's sources (tovi_win::*).
include(${CMAKE_SOURCE_DIR}/cmake/windows-deps.cmake)

# Beast's and the coroutines' object files have more sections than COFF allows by default.
add_compile_options(-Wa,-mbig-obj)

# What every part of the Windows build is compiled with.
add_library(tovi_windows_base INTERFACE)
target_include_directories(tovi_windows_base INTERFACE ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_include_directories(tovi_windows_base SYSTEM INTERFACE ${TOVI_HOST_HEADERS})
target_compile_definitions(tovi_windows_base INTERFACE
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
  # localtime_r, as on Linux
  _POSIX_THREAD_SAFE_FUNCTIONS=200112L
  SPDLOG_FMT_EXTERNAL SPDLOG_COMPILED_LIB
  BOOST_ASIO_NO_DEPRECATED
  # Asio's select reactor instead of a completion port: the HTTP client watches libcurl's own
  # sockets and hands them back, which a completion port, once tied to a socket, never allows.
  BOOST_ASIO_DISABLE_IOCP)

# --- the core ---------------------------------------------------------------------------------------
# The core's list without Linux's side of the seams, with the Windows side of them instead, and the
# compiled parts of fmt and spdlog (the cross compiler has neither library).
set(TOVI_CORE_WINDOWS_SOURCES ${TOVI_CORE_SOURCES})
list(REMOVE_ITEM TOVI_CORE_WINDOWS_SOURCES ${TOVI_CORE_LINUX_SOURCES})
foreach(f create_dir fmt_compiled log_file path_text process_end roaming_data_dir spdlog_compiled system_text
    tls_trust)
  list(APPEND TOVI_CORE_WINDOWS_SOURCES ${CMAKE_SOURCE_DIR}/src/platform/windows/${f}.cpp)
endforeach()
add_library(tovi_core STATIC ${TOVI_CORE_WINDOWS_SOURCES})
# Unoptimised, the WebSocket client's Beast templates leave more long symbol names than a COFF
# string table can address; inlined, far fewer remain.
set_source_files_properties(src/ws/ws_client.cpp PROPERTIES COMPILE_OPTIONS -O1)
target_link_libraries(tovi_core PUBLIC tovi_windows_base
  tovi_win::curl tovi_win::ssl tovi_win::crypto tovi_win::zlib
  ws2_32 mswsock crypt32 bcrypt advapi32 shell32 ole32)

# --- the update service, with the Windows install step ---------------------------------------------
set(TOVI_UPDATER_WINDOWS_SOURCES ${CMAKE_SOURCE_DIR}/src/platform/windows/install.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/windows/staged_file.cpp)
add_library(tovi_updater STATIC ${TOVI_UPDATER_SOURCES} ${TOVI_UPDATER_WINDOWS_SOURCES})
target_link_libraries(tovi_updater PUBLIC tovi_core tovi_win::sodium)

# --- the rest of the Windows platform layer (notification identity, toasts, credentials) -----------
file(GLOB TOVI_WINDOWS_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/windows/*.cpp)
list(REMOVE_ITEM TOVI_WINDOWS_PLATFORM_SOURCES ${TOVI_CORE_WINDOWS_SOURCES} ${TOVI_UPDATER_WINDOWS_SOURCES})
add_library(tovi_windows_platform STATIC ${TOVI_WINDOWS_PLATFORM_SOURCES})
target_link_libraries(tovi_windows_platform PUBLIC tovi_core uuid runtimeobject)

include(cmake/windows-desktop.cmake)

include(cmake/windows-installer.cmake)

if(NOT TOVI_BUILD_TESTS)
  return()
endif()

# --- test programs --------------------------------------------------------------------------------
# GoogleTest from the sources Debian ships with it, built by this compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The harness and the update probe: the same programs the Linux build makes, driven from outside by
# the Linux integration suites (below).
add_executable(tovi-harness tests/harness/main.cpp tests/harness/protocol.cpp tests/harness/line_io_windows.cpp)
target_link_libraries(tovi-harness PRIVATE tovi_core)
add_executable(tovi-update-probe tests/update_probe/main.cpp)
target_link_libraries(tovi-update-probe PRIVATE tovi_updater)

# A stand-in for a downloaded installer: records how it was started.
add_executable(stand_in_installer tests/windows/stand_in_installer.cpp)
target_compile_definitions(stand_in_installer PRIVATE UNICODE _UNICODE)

# The Windows platform layer's own cases.
file(GLOB TOVI_WINDOWS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/*_test.cpp)
add_executable(tovi_windows_tests
  ${TOVI_WINDOWS_TEST_SOURCES}
  tests/windows/main.cpp
  tests/windows/support.cpp
  tests/support/log_capture.cpp)
target_include_directories(tovi_windows_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tovi_windows_tests PRIVATE tovi_windows_platform tovi_updater gtest)
add_dependencies(tovi_windows_tests stand_in_installer)
target_compile_definitions(tovi_windows_tests PRIVATE
  TOVI_STAND_IN_INSTALLER="$<TARGET_FILE_NAME:stand_in_installer>")

# The unit suites of the portable code, from the Linux build's own sources. Left out: the desktop
# entry and the XDG data folder (Linux's side of two seams; tovi_windows_tests has Windows's).
file(GLOB TOVI_UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*_test.cpp)
list(REMOVE_ITEM TOVI_UNIT_TEST_SOURCES
  ${CMAKE_SOURCE_DIR}/tests/unit/notification_identity_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/unit/user_data_test.cpp)
add_executable(tovi_unit_tests ${TOVI_UNIT_TEST_SOURCES}
  tests/support/command_driver.cpp
  tests/support/log_capture.cpp
  tests/support/release_keys.cpp
  tests/windows/release_set.cpp)
target_include_directories(tovi_unit_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tovi_unit_tests PRIVATE tovi_updater gtest_main)

# --- under Wine -----------------------------------------------------------------------------------
enable_testing()
# Wine runs the programs in a prefix of its own under the build folder, made on first use.
set(TOVI_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/windows/wine-run ${TOVI_WINE_PREFIX})
foreach(target tovi_windows_tests tovi_unit_tests)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}")
endforeach()

# One Wine session for the whole run, and one Wine start per group of cases, keep the run short.
add_test(NAME windows.wine_session_start COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/wine-session start ${TOVI_WINE_PREFIX})
add_test(NAME windows.wine_session_stop COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/wine-session stop ${TOVI_WINE_PREFIX})
set_tests_properties(windows.wine_session_start PROPERTIES LABELS "windows;wine" FIXTURES_SETUP wine_session)
set_tests_properties(windows.wine_session_stop PROPERTIES LABELS "windows;wine" FIXTURES_CLEANUP wine_session)
foreach(suite NotificationIdentity UserData Install Toast Logging Credentials CommandLine Restart)
  add_test(NAME windows.${suite} COMMAND tovi_windows_tests --gtest_filter=${suite}*.*)
  set_tests_properties(windows.${suite} PROPERTIES LABELS windows TIMEOUT 300 FIXTURES_REQUIRED wine_session)
endforeach()
# The install step's clean-up meets a link named as an update's folder, which Wine cannot make.
set(folder_link ${CMAKE_BINARY_DIR}/folder-link)
add_test(NAME windows.folder_link COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/make-folder-link ${folder_link})
set_tests_properties(windows.folder_link PROPERTIES LABELS windows FIXTURES_SETUP folder_link)
set_tests_properties(windows.Install PROPERTIES FIXTURES_REQUIRED "wine_session;folder_link"
  ENVIRONMENT "TOVI_TEST_LINKED_TEMP=Z:${folder_link}")
# Trust through the system's chain engine, against the fake backend.
add_test(NAME windows.SystemTrust
  COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/with-fake-backend ${CMAKE_CROSSCOMPILING_EMULATOR}
    $<TARGET_FILE:tovi_windows_tests> --gtest_filter=SystemTrust.*)
set_tests_properties(windows.SystemTrust PROPERTIES LABELS windows TIMEOUT 300 FIXTURES_REQUIRED wine_session)
# minisign, a Linux program, makes the release signatures the unit suites check beforehand.
set(release_set ${CMAKE_BINARY_DIR}/release-set)
add_test(NAME windows.release_set COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/make-release-set ${release_set} 100000)
set_tests_properties(windows.release_set PROPERTIES LABELS windows FIXTURES_SETUP release_set)
add_test(NAME windows.unit COMMAND tovi_unit_tests)
set_tests_properties(windows.unit PROPERTIES LABELS windows TIMEOUT 300
  FIXTURES_REQUIRED "release_set;wine_session" ENVIRONMENT "TOVI_RELEASE_SET=Z:${release_set}")

# The Linux build's integration suites that drive a program from outside, run again against the
# Windows build's programs under Wine; the fake backend stays a Linux process on loopback.
set(TOVI_LINUX_BUILD_DIR ${CMAKE_SOURCE_DIR}/build/dev CACHE PATH
  "Build folder of the Linux build whose integration suites drive the Windows programs")
set(linux_suites ${TOVI_LINUX_BUILD_DIR}/tests/tovi_integration_tests)
foreach(suite HarnessSession HarnessOptions HarnessFaults UpdateProbe)
  add_test(NAME wine.${suite} COMMAND ${linux_suites} --gtest_filter=${suite}.*)
  set_tests_properties(wine.${suite} PROPERTIES
    LABELS wine TIMEOUT 600
    FIXTURES_REQUIRED wine_session
    REQUIRED_FILES ${linux_suites}
    ENVIRONMENT "TOVI_WINE_BIN=${CMAKE_BINARY_DIR};TOVI_WINE_PREFIX=${TOVI_WINE_PREFIX}")
endforeach()

# The window, its web view glue over the stand-in runtime, the tray icon and the single instance of
# the real program, driven on a virtual display (the dev build's X tool closes windows as a window
# manager would).
string(JSON TOVI_WINDOW_TITLE GET "${TOVI_CONF_TEXT}" app windows 0 title)
add_test(NAME windows.desktop.Window
  COMMAND xvfb-run -a -s "-screen 0 1280x800x24" python3 ${CMAKE_SOURCE_DIR}/tests/windows/window/window_test.py)
set_tests_properties(windows.desktop.Window PROPERTIES LABELS windows TIMEOUT 600
  REQUIRED_FILES ${TOVI_LINUX_BUILD_DIR}/tovi_e2e_close_window
  ENVIRONMENT "TOVI_WINE_BIN=${CMAKE_BINARY_DIR};TOVI_WINE_PREFIX=${CMAKE_BINARY_DIR}/wine-window-prefix;TOVI_CLOSE_WINDOW=${TOVI_LINUX_BUILD_DIR}/tovi_e2e_close_window;TOVI_PRODUCT_NAME=${TOVI_RC_PRODUCT_NAME};TOVI_WINDOW_TITLE=${TOVI_WINDOW_TITLE};TOVI_PAGE_DIST=${TOVI_PAGE_DIST}")

# Nothing of the client stays behind when it ends (a Wine prefix of its own, so that it may run beside
# the window test).
add_test(NAME windows.desktop.Exit
  COMMAND xvfb-run -a -s "-screen 0 1280x800x24" python3 ${CMAKE_SOURCE_DIR}/tests/windows/window/exit_test.py)
set_tests_properties(windows.desktop.Exit PROPERTIES LABELS windows TIMEOUT 600
  REQUIRED_FILES ${TOVI_LINUX_BUILD_DIR}/tovi_e2e_close_window
  ENVIRONMENT "TOVI_WINE_BIN=${CMAKE_BINARY_DIR};TOVI_WINE_PREFIX=${CMAKE_BINARY_DIR}/wine-exit-prefix;TOVI_CLOSE_WINDOW=${TOVI_LINUX_BUILD_DIR}/tovi_e2e_close_window;TOVI_PRODUCT_NAME=${TOVI_RC_PRODUCT_NAME};TOVI_WINDOW_TITLE=${TOVI_WINDOW_TITLE};TOVI_PAGE_DIST=${TOVI_PAGE_DIST}")

# The third-party libraries at work under Wine; the HTTPS case fetches from the fake backend.
add_executable(windows_libraries_smoke tests/windows/libraries_smoke.cpp)
target_link_libraries(windows_libraries_smoke PRIVATE
  tovi_win::curl tovi_win::crypto tovi_win::sodium tovi_win::brotlidec tovi_win::brotlienc tovi_win::zlib
  gtest_main)
add_test(NAME windows.Libraries
  COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/with-fake-backend ${CMAKE_CROSSCOMPILING_EMULATOR}
    $<TARGET_FILE:windows_libraries_smoke>)
set_tests_properties(windows.Libraries PROPERTIES LABELS windows TIMEOUT 300 FIXTURES_REQUIRED wine_session)
