# make        builds build/staffcards
# make run    builds and starts it
# make test   builds and runs every test (unit and end-to-end)
# make bench  builds the benchmarks in Release and prints their table
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RUN_PKGS := g++ cmake make libncurses-dev
TEST_PKGS := $(RUN_PKGS) libgtest-dev tmux
BENCH_PKGS := $(RUN_PKGS) libbenchmark-dev

.PHONY: all run test bench install clean

all:
	@scripts/need-packages $(RUN_PKGS)
	cmake -S . -B $(BUILD) -DSTAFFCARDS_TESTS=OFF >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target staffcards

run: all
	./$(BUILD)/staffcards

test:
	@scripts/need-packages $(TEST_PKGS)
	cmake -S . -B $(BUILD) -DSTAFFCARDS_TESTS=ON >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench:
	@scripts/need-packages $(BENCH_PKGS)
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSTAFFCARDS_TESTS=OFF -DSTAFFCARDS_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS) --target staffcards_bench staffcards
	./build-bench/bench/staffcards_bench

install: all
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) build-bench build-asan build-fuzz
