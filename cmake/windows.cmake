# The Windows platform layer and the portable code it needs, cross-built with mingw-w64, and its
# test program, which ctest runs under Wine. The window, the web view and the network core are not
# built here: they need libraries (WebView2, libcurl, Boost) this machine has for Linux only.

# Header-only libraries from the build machine's packages: only their own folders are put on the
# include path, never the rest of /usr/include, whose C library headers are Linux's.
set(TOVI_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TOVI_HOST_HEADERS})
foreach(lib fmt spdlog nlohmann)
  if(NOT EXISTS /usr/include/${lib})
    message(FATAL_ERROR "/usr/include/${lib} is missing: run ./scripts/install-deps")
  endif()
  if(NOT EXISTS ${TOVI_HOST_HEADERS}/${lib})
    file(CREATE_LINK /usr/include/${lib} ${TOVI_HOST_HEADERS}/${lib} SYMBOLIC)
  endif()
endforeach()

include(cmake/windows-deps.cmake)

set(TOVI_WINDOWS_SOURCES
  src/aumid/windows_text.cpp
  src/logging/format.cpp
  src/logging/init.cpp
  src/logging/log.cpp
  src/logging/log_file_names.cpp
  src/logging/rotating_file_sink.cpp
  src/user_data/user_data.cpp)
file(GLOB TOVI_WINDOWS_PLATFORM_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/platform/windows/*.cpp)

add_library(tovi_windows_platform STATIC ${TOVI_WINDOWS_SOURCES} ${TOVI_WINDOWS_PLATFORM_SOURCES})
target_include_directories(tovi_windows_platform PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
target_include_directories(tovi_windows_platform SYSTEM PUBLIC ${TOVI_HOST_HEADERS})
target_compile_definitions(tovi_windows_platform PUBLIC
  UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00
  # localtime_r, as on Linux
  _POSIX_THREAD_SAFE_FUNCTIONS=200112L
  SPDLOG_FMT_EXTERNAL SPDLOG_COMPILED_LIB)
target_link_libraries(tovi_windows_platform PUBLIC advapi32 shell32 ole32 uuid runtimeobject)

include(cmake/windows-desktop.cmake)

if(NOT TOVI_BUILD_TESTS)
  return()
endif()

# GoogleTest from the sources Debian ships with it, built by this compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# A stand-in for a downloaded installer: records how it was started.
add_executable(stand_in_installer tests/windows/stand_in_installer.cpp)
target_compile_definitions(stand_in_installer PRIVATE UNICODE _UNICODE)

file(GLOB TOVI_WINDOWS_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/windows/*_test.cpp)
add_executable(tovi_windows_tests
  ${TOVI_WINDOWS_TEST_SOURCES}
  tests/windows/main.cpp
  tests/windows/support.cpp
  tests/support/log_capture.cpp)
target_include_directories(tovi_windows_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(tovi_windows_tests PRIVATE tovi_windows_platform gtest)
add_dependencies(tovi_windows_tests stand_in_installer)
target_compile_definitions(tovi_windows_tests PRIVATE
  TOVI_STAND_IN_INSTALLER="$<TARGET_FILE_NAME:stand_in_installer>")

enable_testing()
# Wine runs the program in a prefix of its own under the build folder, made on first use.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/tests/windows/wine-run ${CMAKE_BINARY_DIR}/wine-prefix)
set_target_properties(tovi_windows_tests PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}")
# One Wine start per group of cases keeps the run short.
foreach(suite NotificationIdentity UserData Install Toast Logging)
  add_test(NAME windows.${suite} COMMAND tovi_windows_tests --gtest_filter=${suite}*.*)
  set_tests_properties(windows.${suite} PROPERTIES LABELS windows TIMEOUT 300)
endforeach()

# The third-party libraries at work under Wine; the HTTPS case fetches from the fake backend.
add_executable(windows_libraries_smoke tests/windows/libraries_smoke.cpp)
target_link_libraries(windows_libraries_smoke PRIVATE
  tovi_win::curl tovi_win::crypto tovi_win::sodium tovi_win::brotlidec tovi_win::brotlienc tovi_win::zlib
  gtest_main)
add_test(NAME windows.Libraries
  COMMAND ${CMAKE_SOURCE_DIR}/tests/windows/with-fake-backend ${CMAKE_CROSSCOMPILING_EMULATOR}
    $<TARGET_FILE:windows_libraries_smoke>)
set_tests_properties(windows.Libraries PROPERTIES LABELS windows TIMEOUT 300)
