# The fuzz targets, shared by the libFuzzer build (fuzz/) and the replay
# driver that ctest runs (fuzz/replay/). Each target's corpus is
# fuzz/corpus/<name>, its saved crash inputs fuzz/crashes/<name>; the extract
# target reads archives as decode does and also takes decode's corpus
# (fuzz/run-all knows the same).
set(zorvik_fuzz_targets decode stream roundtrip rebuild extract lz base_rebuild)
# Every target links the tests' support library (zorvik_testsupport): the
# reference model, the archive builders and the outcome type.
set(zorvik_fuzz_decode_sources ${CMAKE_CURRENT_LIST_DIR}/decode_fuzzer.cpp)
set(zorvik_fuzz_stream_sources ${CMAKE_CURRENT_LIST_DIR}/stream_fuzzer.cpp)
set(zorvik_fuzz_include_dirs ${CMAKE_CURRENT_LIST_DIR})
set(zorvik_fuzz_roundtrip_sources ${CMAKE_CURRENT_LIST_DIR}/roundtrip_fuzzer.cpp)
set(zorvik_fuzz_rebuild_sources ${CMAKE_CURRENT_LIST_DIR}/rebuild_fuzzer.cpp)
set(zorvik_fuzz_extract_sources ${CMAKE_CURRENT_LIST_DIR}/extract_fuzzer.cpp)
set(zorvik_fuzz_extract_corpora extract decode)
# The lz target walks every stream's tokens with the support library's checker
# of the rules for streams.
set(zorvik_fuzz_lz_sources ${CMAKE_CURRENT_LIST_DIR}/lz_fuzzer.cpp)
# The base_rebuild target edits the members of a generated base and rebuilds
# on it, as build --base and replace do.
set(zorvik_fuzz_base_rebuild_sources ${CMAKE_CURRENT_LIST_DIR}/base_rebuild_fuzzer.cpp)
