# Entry points: make run, make test (and deps, build, bench).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test bench run clean

all: build

deps:
	bash scripts/setup-deps

configure:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps build
	cd $(BUILD_DIR) && ctest --output-on-failure --timeout 600 -j $(JOBS)

bench: build
	cmake --build $(BUILD_DIR) --target bench

run: build
	$(BUILD_DIR)/bin/orva-demo

clean:
	rm -rf $(BUILD_DIR)
