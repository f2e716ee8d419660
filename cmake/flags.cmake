# The project's own compiler and linker flags, beside what the presets' build
# types give (and, for Windows, cmake/windows.cmake): warnings, the codec's
# optimisation, the sanitizers and libFuzzer, set here and nowhere else. The
# sanitizers reach everything built; the rest are interface libraries that a
# target links when it needs them.

# Warnings, on every target of the project; errors with ZORVIK_WERROR (CI).
add_library(zorvik_warnings INTERFACE)
target_compile_options(zorvik_warnings INTERFACE -Wall -Wextra -Wpedantic
  $<$<BOOL:${ZORVIK_WERROR}>:-Werror>)

# The decoder's and encoder's loops rely on -O3's inlining: every optimised
# build of the codec gets it (Release has it already), not only Release.
add_library(zorvik_optimize INTERFACE)
target_compile_options(zorvik_optimize INTERFACE $<$<CONFIG:RelWithDebInfo>:-O3>)

# AddressSanitizer and UndefinedBehaviorSanitizer on everything built, for the
# asan preset (ZORVIK_SANITIZE) and the fuzz build (ZORVIK_BUILD_FUZZ), which
# also gives every library libFuzzer's coverage feedback. The first report
# stops the program.
if(ZORVIK_BUILD_FUZZ)
  set(zorvik_sanitizers fuzzer-no-link,address,undefined)
elseif(ZORVIK_SANITIZE)
  set(zorvik_sanitizers address,undefined)
endif()
if(DEFINED zorvik_sanitizers)
  add_compile_options(-fsanitize=${zorvik_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${zorvik_sanitizers})
endif()
if(ZORVIK_BUILD_FUZZ)
  # Code whose coverage tells the fuzzer nothing (see the file).
  add_compile_options(-fsanitize-coverage-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/coverage-ignore.txt)
  # A fuzz target links libFuzzer and its main.
  add_library(zorvik_libfuzzer INTERFACE)
  target_compile_options(zorvik_libfuzzer INTERFACE -fsanitize=fuzzer)
  target_link_options(zorvik_libfuzzer INTERFACE -fsanitize=fuzzer)
endif()
