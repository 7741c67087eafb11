# Entry points: `make run`, `make test`, `make bench`; `make build` builds everything.
# Each builds only the targets it runs. JOBS sets the build's and the suites' parallelism.
# `make run` and `make test` share BUILD (-O1 with line tables, quick to build); `make bench`
# builds an optimised Release tree of its own in BENCH_BUILD.
BUILD ?= build
BENCH_BUILD ?= build-bench
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
DB ?= data/copperwynde.db

.PHONY: setup configure build run test bench clean

# Fuzzing with clang's libFuzzer: `make fuzz` runs every target FUZZ_SECONDS (findings land in
# fuzz/findings/, ignored by git); `make fuzz-ci` replays each seed corpus and runs 10 s each.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 180
.PHONY: fuzz fuzz-ci
fuzz: setup
	@JOBS=$(JOBS) bash fuzz/run $(FUZZ_BUILD) $(FUZZ_SECONDS)
fuzz-ci: setup
	@JOBS=$(JOBS) bash fuzz/run --ci $(FUZZ_BUILD) 10

setup:
	@bash scripts/install-deps

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The window needs a display; without one, see the README.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target copperwynde
	@mkdir -p data
	COPPERWYNDE_DB=$${COPPERWYNDE_DB:-$(DB)} ./$(BUILD)/copperwynde

test: configure
	@cmake --build $(BUILD) -j $(JOBS) --target cw_tests
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: setup
	@cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCW_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target cw_benchmarks
	@bash scripts/run-bench $(BENCH_BUILD)

clean:
	rm -rf $(BUILD)
