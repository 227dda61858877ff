# Entry points: make run, make test (and deps, build, bench).
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# Tests run several at a time per core: most of them wait (on peers, child
# processes and graphs that run in real time), and each must hold on a busy machine.
CTEST_JOBS ?= $(shell echo $$(( $(JOBS) * 3 )))
# Sanitized tests spend more of their time computing: two per core.
SAN_CTEST_JOBS ?= $(shell echo $$(( $(JOBS) * 2 )))
CMAKE_FLAGS ?=
# The ctest expression of a list of test programs (a test is named "program.Suite.Test").
programs = $(subst $(eval) ,|,$(strip $(1)))

.PHONY: all deps configure build test test-release test-tsan test-asan bench run format clean

# The threaded parts of the platform (with the lock bookkeeping of the base services), the writer
# framework, the RTMP, MP4 and TS sinks, the RTMP writer's TCP client (its send and receive threads),
# the video encoder base, the audio encoders, the processing filters (the volume filter's callback
# thread, the tee's queues, the dump's writer thread, the converter's restrictions, the overlay's
# items, the resizer's size change while frames flow, the mixer's threads), the engine, the
# H.264 decoder, the splitter framework's demux and delivery threads, the MPEG splitter and the desktop program run once more under
# ThreadSanitizer, in a build folder of their own.
TSAN_DIR ?= build-tsan
TSAN_TESTS ?= test_winbase test_ui test_strmbase test_dshow test_capture test_video test_writer \
  test_rtmppush_sink test_rtmppush_net test_rtmppush_filter test_isowriter_sink test_tspush_sink test_encoders_videoencoder \
  test_encoders_mpapack test_aacpack_e2e test_gainstage test_fanout test_bytesink test_pixconvert test_textstamp \
  test_framescale test_framemix2 test_engine test_decoders_avcunpack test_decoders_aacunpack \
  test_splitter_framework test_splitter_graph test_mpgreader test_isoreader test_engine_remote test_clipbridge test_desktop
# The pixel comparisons against ffmpeg run on one thread and take minutes under ThreadSanitizer, which
# has nothing to see there; they run in the AddressSanitizer and release passes.
TSAN_SKIP ?= ExactnessTest\.Every

# The code that reads untrusted bytes or manages raw memory (the platform, the parsers and the
# fuzz run, the writer framework, the MP4 boxes, the RTMP sink, the codec kit, the picture chain,
# the video filter and encoder bases, the audio encoders, the processing filters and the image
# primitives under them, the engine, the splitter framework's parsers, readers and pins, the MPEG splitter, the desktop program) runs once
# more under AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of its own: a bad access,
# undefined behaviour or a leak at exit fails the pass.
# intercept_tls_get_addr=0: the leak checker of GCC 12's runtime can take a thread-local block of
# a loaded module for an old glibc header and crash while it stops the threads at exit (a failed
# pass with no finding); the block it would then miss holds no heap pointers of ours.
ASAN_DIR ?= build-asan
ASAN_TESTS ?= test_winbase test_com test_strmbase test_dshow test_codecs test_writer_parsers test_rtmppush_parsers test_tspush_parsers \
  test_rtmppush_rtmp_fuzz test_writer test_isowriter_box test_rtmppush_sink \
  test_mediakit test_decoders_postproc test_decoders_videofilter test_encoders_videoencoder \
  test_encoders_mpapack test_aacpack test_aacpack_e2e \
  test_gainstage test_fanout test_bytesink test_pixconvert test_textstamp test_framescale test_framemix2 \
  test_processing_modules test_engine test_decoders_avcunpack test_decoders_aacunpack \
  test_splitter_framework test_splitter_graph test_mpgreader test_isoreader test_event_service test_engine_remote test_clipbridge test_desktop

all: build

deps:
	bash scripts/setup-deps

configure:
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: deps build test-tsan test-asan test-fuzz test-release

# Every test of the build tree (unit and e2e).
test-release: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(CTEST_JOBS)

test-tsan: deps
	cmake -S . -B $(TSAN_DIR) -G Ninja -DORVA_TSAN=ON
	cmake --build $(TSAN_DIR) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
	  ctest --output-on-failure -j $(SAN_CTEST_JOBS) -R '^($(call programs,$(TSAN_TESTS)))\.' -E '$(TSAN_SKIP)'

test-asan: deps
	cmake -S . -B $(ASAN_DIR) -G Ninja -DORVA_SANITIZE=ON
	cmake --build $(ASAN_DIR) -j $(JOBS) --target $(ASAN_TESTS)
	cd $(ASAN_DIR) && ASAN_OPTIONS="detect_leaks=1:intercept_tls_get_addr=0" UBSAN_OPTIONS="print_stacktrace=1" \
	  ctest --output-on-failure -j $(SAN_CTEST_JOBS) -R '^($(call programs,$(ASAN_TESTS)))\.'

# The libFuzzer targets (fuzz/), built with clang under ASan and UBSan in a
# build folder of their own. `make fuzz` runs each for FUZZ_SECONDS, all at once
# (or FUZZ_JOBS at a time) and prints the executions per target;
# `make test` replays their regression inputs and runs each briefly.
FUZZ_DIR ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_TEST_SECONDS ?= 3
.PHONY: fuzz fuzz-build test-fuzz

fuzz-build: deps
	cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORVA_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz

fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_DIR) $(FUZZ_SECONDS)

test-fuzz: fuzz-build
	fuzz/run.sh $(FUZZ_DIR) $(FUZZ_TEST_SECONDS)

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
	rm -rf $(BUILD_DIR) $(TSAN_DIR) $(ASAN_DIR)
