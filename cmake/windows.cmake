# The Windows build: static programs, its own copies of the header-only
# libraries' targets, GoogleTest from Debian's sources, ctest through Wine.

add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
# -static comes from the toolchain file; release programs are stripped.
add_link_options($<$<CONFIG:Release>:-s>)
# GCC 12 for mingw, at -O3, warns of overlapping copies inside std::string
# (-Wrestrict) and of overflowing ones inside std::vector's copy
# (-Wstringop-overflow): known false alarms of that compiler in libstdc++.
add_compile_options(-Wno-restrict -Wno-stringop-overflow)

# ctest (and test discovery) run every test program through this wrapper.
configure_file(${PROJECT_SOURCE_DIR}/scripts/wine-run.in ${CMAKE_BINARY_DIR}/wine-run
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
               @ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
# Listing the tests needs Wine: do it when ctest runs, not after each link.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# CLI11's Debian package config names the host's /usr/include, which must not
# be on a cross build's include path: a target on a copy of its headers alone.
set(ZORVIK_CLI11_HEADERS /usr/include/CLI)
if(NOT EXISTS ${ZORVIK_CLI11_HEADERS}/CLI.hpp)
  message(FATAL_ERROR "CLI11 headers not found in ${ZORVIK_CLI11_HEADERS} (libcli11-dev)")
endif()
file(COPY ${ZORVIK_CLI11_HEADERS} DESTINATION ${CMAKE_BINARY_DIR}/third_party/include)
add_library(CLI11::CLI11 INTERFACE IMPORTED GLOBAL)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/third_party/include)
# find_package(CLI11) takes this target and searches no further.
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/cli11-config.cmake "# CLI11::CLI11 is defined by cmake/windows.cmake\n")

# GoogleTest is not packaged for mingw: built here from the sources Debian's
# googletest package ships, with the cross compiler.
if(ZORVIK_BUILD_TESTS)
  set(ZORVIK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources (googletest package)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ZORVIK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Its own CMake gives the GTest::gtest, GTest::gtest_main, GTest::gmock ... aliases.
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake "# GTest::* are built by cmake/windows.cmake\n")
endif()

# nlohmann-json (the CLI's --json, and the CLI tests read it back), the same
# way as CLI11; the version file answers find_package(nlohmann_json 3).
file(COPY /usr/include/nlohmann DESTINATION ${CMAKE_BINARY_DIR}/third_party/include)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/third_party/include)
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config.cmake
     "# nlohmann_json::nlohmann_json is defined by cmake/windows.cmake\n")
file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/nlohmann_json-config-version.cmake
     "set(PACKAGE_VERSION 3.11.2)\nif(PACKAGE_FIND_VERSION_MAJOR EQUAL 3)\n  set(PACKAGE_VERSION_COMPATIBLE TRUE)\nendif()\n")
