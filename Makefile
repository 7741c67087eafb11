# Entry points: `make run`, `make test`, `make bench`.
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

run: build
	@mkdir -p data
	COPPERWYNDE_DB=$${COPPERWYNDE_DB:-$(DB)} ./$(BUILD)/copperwynde

test: build
	@cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: build
	@bash scripts/run-bench $(BUILD)

clean:
	rm -rf $(BUILD)
