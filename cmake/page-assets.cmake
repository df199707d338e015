# The page and the default window icon as generated sources (TOVI_PAGE_ASSETS_CPP, TOVI_ICON_CPP),
# made by the asset-table generator TOVI_ASSET_TABLE_GEN: a target of this build, or a program built
# for the build machine when cross-building.

# Generates a table source from DIR[=PREFIX] roots: tovi_asset_table(OUT SYMBOL ROOTS... DEPENDS...)
function(tovi_asset_table out symbol)
  cmake_parse_arguments(ARG "" "" "ROOTS;DEPENDS;PRE_COMMAND" ${ARGN})
  add_custom_command(
    OUTPUT ${out}
    ${ARG_PRE_COMMAND}
    COMMAND ${TOVI_ASSET_TABLE_GEN} --out ${out} --symbol ${symbol} ${ARG_ROOTS}
    DEPENDS ${TOVI_ASSET_TABLE_GEN} ${ARG_DEPENDS}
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
  COMMAND ${TOVI_ASSET_TABLE_GEN} --ico ${CMAKE_SOURCE_DIR}/config/icons/icon.ico --out ${TOVI_ICON_CPP}
          --symbol tovi::generated::default_window_icon
  DEPENDS ${TOVI_ASSET_TABLE_GEN} ${CMAKE_SOURCE_DIR}/config/icons/icon.ico
  VERBATIM)

