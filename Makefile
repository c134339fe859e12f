# Thin wrapper over the CMake presets; see README.md.
PRESET ?= release
BUILD_DIR := $(if $(filter release,$(PRESET)),build,build-$(PRESET))

.PHONY: all deps configure build run test check test-asan fuzz validity install clean bench

all: build

deps:
	scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake --preset $(PRESET)

configure: $(BUILD_DIR)/build.ninja

build: configure
	cmake --build --preset $(PRESET)

run: deps
	$(MAKE) build
	$(BUILD_DIR)/bin/bindery

# The whole suite: Release, then again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then a short fuzzing pass.
test: deps
	$(MAKE) build
	ctest --preset $(PRESET)
	$(MAKE) test-asan
	$(MAKE) fuzz FUZZ_SECONDS=20

# Only the Release suite.
check: deps
	$(MAKE) build
	ctest --preset $(PRESET)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

FUZZ_SECONDS ?= 60
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	scripts/fuzz $(FUZZ_SECONDS)

# Books of random HTML, SVG and MathML markup through bindery-cli and EPUBCheck; every
# error fails and names its input, which lands in build/validity-findings.
BOOKS ?= 200
SEED ?= 1
validity: deps
	$(MAKE) build
	tests/validity/run.sh $(BUILD_DIR)/bin/bindery-cli $(BOOKS) $(SEED) $(BUILD_DIR)/validity-findings

PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf build build-dev build-asan build-fuzz

# Benchmarks never run as part of `make test`.
bench: deps
	$(MAKE) build
	bench/run.sh
