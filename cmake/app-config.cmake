# The build's configuration headers and texts: the backend address, the updater's endpoint and key,
# config/tovi.conf.json and config/grant.json, and the configuration source of each program.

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
