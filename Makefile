# Entry points: make run, make test (and deps, build, bench).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test test-tsan bench run format clean

# The threaded parts of the platform, the writer framework and the RTMP sink run once more under
# ThreadSanitizer, in a build folder of their own.
TSAN_DIR ?= build-tsan
TSAN_TESTS ?= test_strmbase test_dshow test_writer test_rtmppush_sink

all: build

deps:
	bash scripts/setup-deps

configure:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps build test-tsan
	cd $(BUILD_DIR) && ctest --output-on-failure --timeout 600 -j $(JOBS)

test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DORVA_TSAN=ON
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS)
	set -e; for t in $(TSAN_TESTS); do echo "== $$t (ThreadSanitizer)"; \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" $(TSAN_DIR)/bin/$$t --gtest_brief=1; done

bench: build
	cmake --build $(BUILD_DIR) --target bench

run: deps build
	tools/demo.sh $(BUILD_DIR)

# Formats the C++ sources with the project's .clang-format: the files changed
# and not committed yet, or FILES="...".
FILES ?= $(shell git diff --name-only --diff-filter=AM HEAD -- '*.cpp' '*.h' 2>/dev/null)
format:
	@[ -z "$(strip $(FILES))" ] || clang-format -i $(FILES)

clean:
	rm -rf $(BUILD_DIR) $(TSAN_DIR)
