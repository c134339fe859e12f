# Thin wrapper over the CMake presets; see README.md.
PRESET ?= release
BUILD_DIR := $(if $(filter release,$(PRESET)),build,build-$(PRESET))

.PHONY: all deps configure build run test check test-asan fuzz validity install deb test-deb windows test-windows clean bench format

all: build

deps:
	scripts/install-deps

$(BUILD_DIR)/build.ninja:
	cmake --preset $(PRESET)

configure: $(BUILD_DIR)/build.ninja

build: configure
	cmake --build --preset $(PRESET)

# Only what building and running need is installed for it.
run:
	scripts/install-deps run
	$(MAKE) build
	$(BUILD_DIR)/bin/bindery

# The whole suite: Release, then again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then a short fuzzing pass, then the Debian package in a clean system, then the Windows
# build under wine.
test: deps
	$(MAKE) build
	ctest --preset $(PRESET)
	$(MAKE) test-asan
	$(MAKE) fuzz FUZZ_SECONDS=20 FUZZ_SEED=1
	$(MAKE) test-deb
	$(MAKE) test-windows

# Only the Release suite.
check: deps
	$(MAKE) build
	ctest --preset $(PRESET)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan
	ctest --preset asan

FUZZ_SECONDS ?= 60
FUZZ_SEED ?=
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz
	SEED=$(FUZZ_SEED) scripts/fuzz $(FUZZ_SECONDS)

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

# The Debian package, in build-package/. Reproducible: its time stamps are the last commit's
# unless SOURCE_DATE_EPOCH says otherwise.
deb: deps
	cmake --preset package
	cmake --build --preset package
	cd build-package && SOURCE_DATE_EPOCH=$${SOURCE_DATE_EPOCH:-$$(git log -1 --format=%ct 2>/dev/null || echo 0)} \
	  cpack -G DEB
	@ls build-package/bindery_*.deb

# The package through lintian, built again to the same bytes, installed into a clean
# bookworm and used there.
test-deb: deb
	$(MAKE) build
	tests/deb_test.sh build-package build/bin/bindery-cli

# 64-bit Windows, cross-compiled with mingw-w64. Qt and the C libraries are built once into a
# cache outside the repo (scripts/build-qt-mingw) and reused.
export BINDERY_MINGW_CACHE ?= $(HOME)/.cache/bindery/mingw-qt-6.4.2

# bindery.exe and bindery-cli.exe with their DLLs, as a zip and an installer, in build-windows/.
windows: deps
	scripts/build-qt-mingw all
	cmake --preset windows
	cmake --build --preset windows
	cd build-windows && cpack -G ZIP && cpack -G NSIS

# The Windows CLI and unit tests under wine; the CLI's books must be this build's, byte for byte.
test-windows: deps
	$(MAKE) build
	scripts/build-qt-mingw core
	cmake --preset windows-cli
	cmake --build --preset windows-cli
	ctest --preset windows-cli
	tests/windows_cli_test.sh build-windows-cli build/bin/bindery-cli

clean:
	rm -rf build build-dev build-asan build-fuzz build-package build-windows build-windows-cli

# Benchmarks never run as part of `make test`.
bench: deps
	$(MAKE) build
	bench/run.sh

# Formats the C++ sources by .clang-format.
format:
	git ls-files '*.cpp' '*.h' ':!tests/fixtures' | xargs clang-format -i
