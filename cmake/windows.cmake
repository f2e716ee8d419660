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

# CLI11 (the CLI) and nlohmann-json (the CLI's --json, and the CLI tests read
# it back) are header-only: the host's Debian packages serve the cross build.
# Their package configs lie outside the cross compiler's root and are looked
# up on the host; the folder their targets name is the host's include folder,
# whose Linux headers must never be searched, so each target gets a folder of
# its own instead, holding a link to its library's headers alone.
function(zorvik_host_headers package target header)
  find_package(${package} ${ARGN} CONFIG REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  get_target_property(host_dirs ${target} INTERFACE_INCLUDE_DIRECTORIES)
  find_path(ZORVIK_${package}_INCLUDE_DIR ${header} PATHS ${host_dirs}
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  string(REGEX REPLACE "/.*" "" folder "${header}")
  set(root ${CMAKE_BINARY_DIR}/third_party/include)
  file(REMOVE_RECURSE ${root}/${folder})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${ZORVIK_${package}_INCLUDE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root})
endfunction()
zorvik_host_headers(CLI11 CLI11::CLI11 CLI/CLI.hpp)
zorvik_host_headers(nlohmann_json nlohmann_json::nlohmann_json nlohmann/json.hpp 3)

# GoogleTest is not packaged for mingw: built here from the sources Debian's
# googletest package ships, with the cross compiler.
if(ZORVIK_BUILD_TESTS)
  find_path(ZORVIK_GOOGLETEST_SOURCE googletest/src/gtest-all.cc
            PATHS ${CMAKE_SYSTEM_PREFIX_PATH} PATH_SUFFIXES src/googletest
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED
            DOC "GoogleTest sources (googletest package)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${ZORVIK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/third_party/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Its own CMake gives the GTest::gtest, GTest::gtest_main, GTest::gmock ... aliases.
  file(WRITE ${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake "# GTest::* are built by cmake/windows.cmake\n")
endif()
