# Entry points: `make run`, `make test`, `make bench`; `make build` builds everything.
# Each builds only the targets it runs. JOBS sets the build's and the suites' parallelism.
BUILD ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
DB ?= data/copperwynde.db

.PHONY: setup configure build run test bench clean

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

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target cw_benchmarks
	@bash scripts/run-bench $(BUILD)

clean:
	rm -rf $(BUILD)
