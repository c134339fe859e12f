# Thin wrapper over the CMake presets; see README.md.
PRESET ?= release
BUILD_DIR := $(if $(filter release,$(PRESET)),build,build-$(PRESET))

.PHONY: all deps configure build run test clean bench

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

test: deps
	$(MAKE) build
	ctest --preset $(PRESET)

clean:
	rm -rf build build-dev build-asan

# Benchmarks never run as part of `make test`.
bench: deps
	$(MAKE) build
	bench/run.sh
