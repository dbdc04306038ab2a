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

PLAIN := $(GENERATOR) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: deps
	@scripts/configure build $(PLAIN)
	@cmake --build build -j $(JOBS)

# What the demonstration runs: the engine (its modules come with it) and the
# family site's viewer; no test program, desktop or recognition helper.
DEMO_TARGETS := mirn mirn_share_viewer
demo:
	@echo "demo: checking the installed packages (scripts/install-deps)"
	@scripts/install-deps
	@echo "demo: configuring build/"
	@scripts/configure build $(PLAIN)
	@echo "demo: building $$(scripts/count-targets build $(DEMO_TARGETS)) targets: the engine, its modules and the site viewer"
	@cmake --build build -j $(JOBS) --target $(DEMO_TARGETS)
	@echo "demo: running the demonstration on a fresh temporary vault"
	@scripts/demo build/bin/mirn

test: build
	@ctest --test-dir build --output-on-failure -j $(JOBS)

# One clang build serves the sanitized tests and the fuzzers: address and
# undefined-behaviour sanitizers, the fuzzers' coverage, and the fuzz targets.
build-asan: deps
	@CC=clang CXX=clang++ scripts/configure build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DMIRN_SANITIZE=ON -DMIRN_FUZZ=ON
	@cmake --build build-asan -j $(JOBS)

check-asan: build-asan
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# The desktop's threaded targets only. The engine itself has no threads: the
# tests run the plain build's engine.
DESKTOP_TARGETS := mirn-desktop-headless desktop_ipc_tests desktop_headless_tests
build-tsan: build
	@scripts/configure build-tsan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug -DMIRN_TSAN=ON -DMIRN_DESKTOP=OFF \
	  -DMIRN_VIEWER=OFF -DMIRN_TEST_ENGINE=$(CURDIR)/build/bin/mirn
	@cmake --build build-tsan -j $(JOBS) --target $(DESKTOP_TARGETS)

check-tsan: build-tsan
	@TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	  ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L desktop

# format, layers, build, tests, tidy, sanitizers and the fuzz pass, each
# stage timed; the first that fails ends the run.
check:
	@scripts/check

format:
	@scripts/check-format

# Each package includes only the packages it depends on; no cycle.
layers:
	@scripts/check-layers

# Bug-prone and performance findings of clang-tidy in the engine's sources.
tidy: build
	@scripts/check-tidy build $(JOBS)

# The fuzz targets alone, in the sanitizer build.
build-fuzz: deps
	@CC=clang CXX=clang++ scripts/configure build-asan $(GENERATOR) -DCMAKE_BUILD_TYPE=Debug \
	  -DMIRN_SANITIZE=ON -DMIRN_FUZZ=ON
	@cmake --build build-asan -j $(JOBS) --target fuzz_targets

fuzz: build-fuzz
	@scripts/run-fuzzers build-asan/fuzz $(FUZZ_SECONDS) $(JOBS)

fuzz-check: build-fuzz
	@scripts/run-fuzzers build-asan/fuzz $(FUZZ_CHECK_SECONDS) $(JOBS)

bench: deps
	@scripts/configure build-bench $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DMIRN_BENCH=ON -DMIRN_TESTS=OFF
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
