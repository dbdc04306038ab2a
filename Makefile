# Set-up, build, tests, demonstration, fuzzing and benchmarks.
JOBS ?= $(shell nproc)
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
FUZZ_SECONDS ?= 60
# The short pass at the end of make check.
FUZZ_CHECK_SECONDS ?= 20

.PHONY: all deps build build-asan build-tsan build-fuzz demo check check-asan check-tsan test fuzz fuzz-check bench clean format layers tidy fetch-comuni ui-golden

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B build $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j $(JOBS)

build-asan: deps
	@cmake -S . -B build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DMIRN_SANITIZE=ON >/dev/null
	@cmake --build build-asan -j $(JOBS)

# The desktop's threaded targets only (the engine itself has no threads), and
# the site viewer that the desktop's preview test serves.
DESKTOP_TARGETS := mirn mirn-desktop-headless desktop_ipc_tests desktop_headless_tests mirn_share_viewer
build-tsan: deps
	@cmake -S . -B build-tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DMIRN_TSAN=ON -DMIRN_DESKTOP=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target $(DESKTOP_TARGETS)

demo: build
	@scripts/demo build/bin/mirn

test: build
	@ctest --test-dir build --output-on-failure -j $(JOBS)

check-asan: build-asan
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

check-tsan: build-tsan
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L desktop

check: format layers test tidy check-asan check-tsan fuzz-check

format:
	@scripts/check-format

# Each package includes only the packages it depends on; no cycle.
layers:
	@scripts/check-layers

# Bug-prone and performance findings of clang-tidy in the engine's sources.
tidy: build
	@scripts/check-tidy build $(JOBS)

build-fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DMIRN_FUZZ=ON -DMIRN_TESTS=OFF -DMIRN_VIEWER=OFF >/dev/null
	@cmake --build build-fuzz -j $(JOBS) --target fuzz_targets

fuzz: build-fuzz
	@scripts/run-fuzzers build-fuzz/fuzz $(FUZZ_SECONDS) $(JOBS)

fuzz-check: build-fuzz
	@scripts/run-fuzzers build-fuzz/fuzz $(FUZZ_CHECK_SECONDS) $(JOBS)

bench: deps
	@cmake -S . -B build-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DMIRN_BENCH=ON -DMIRN_TESTS=OFF >/dev/null
	@cmake --build build-bench -j $(JOBS)
	@bench/run build-bench

# Rewrites the interface's reference screenshots from the current build.
ui-golden: build
	@scripts/ui-node node apps/desktop/tests/browser/run.mjs build/bin/mirn-desktop-testbridge build/bin/mirn \
	  --helper build/bin/mirn-vision-ocr --update-golden

# Fetches the pinned comuni list into .cache/comuni (or MIRN_COMUNI_CACHE).
fetch-comuni: build
	@build/bin/mirn-fetch-comuni

clean:
	rm -rf build build-asan build-tsan build-fuzz build-bench build-vision-ocr
