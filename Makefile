# Thin wrapper over CMake so that a newcomer needs no flags.
PRESET ?= default
JOBS ?= $(shell nproc)
# e.g. BENCH_ARGS=--benchmark_repetitions=5 for medians, or a --benchmark_filter
BENCH_ARGS ?=

.PHONY: all deps configure build run test test-clang test-asan bench fuzz windows test-windows web clean

all: build

deps:
	@bash scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@./build/bin/zorvik

# The default and ci presets test the page in Chromium too: it is built first.
test: build $(if $(filter default ci,$(PRESET)),web)
	@ctest --preset $(PRESET) -j $(JOBS)

test-clang:
	@$(MAKE) --no-print-directory test PRESET=clang

test-asan:
	@$(MAKE) --no-print-directory test PRESET=asan

bench: deps
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS)
	@./build-bench/bin/zorvik-bench $(BENCH_ARGS)

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@bash fuzz/run-all

# The Windows programs, cross-built with mingw-w64, and their zip.
windows:
	@bash scripts/install-deps --windows
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows -j $(JOBS)
	@bash scripts/pack-windows build-windows

# Every Windows test under Wine; the comparison with the Linux build needs
# the Linux zorvik-cli too.
test-windows: windows configure
	@cmake --build --preset $(PRESET) -j $(JOBS) --target zorvik-cli
	@bash scripts/test-windows build-windows $(JOBS)

# The page (build-web/index.html, one file) and its zip, built with emscripten.
web:
	@bash scripts/install-deps --web
	@JOBS=$(JOBS) bash web/build build-web

clean:
	rm -rf build build-clang build-asan build-bench build-fuzz build-windows build-web
