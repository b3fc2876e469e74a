# make          builds build/staffcards
# make run      builds and starts it
# make test     builds and runs every test (unit and end-to-end)
# make bench    builds the benchmarks in Release and prints their table
# make install  installs the stripped binary and the manual page (PREFIX, DESTDIR)
# make deb      builds a Debian package in build-deb/
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RUN_PKGS := g++ cmake make libncurses-dev libcsv-dev libcli11-dev
TEST_PKGS := $(RUN_PKGS) libgtest-dev tmux
BENCH_PKGS := $(RUN_PKGS) libbenchmark-dev
DEB_PKGS := $(RUN_PKGS) dpkg-dev file
MAKEFLAGS += --no-print-directory

.PHONY: all run test bench install deb clean

all:
	@scripts/need-packages $(RUN_PKGS)
	@cmake -S . -B $(BUILD) -DSTAFFCARDS_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target staffcards manpage

run: all
	@./$(BUILD)/staffcards

test:
	@scripts/need-packages $(TEST_PKGS)
	@cmake -S . -B $(BUILD) -DSTAFFCARDS_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

bench:
	@scripts/need-packages $(BENCH_PKGS)
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSTAFFCARDS_TESTS=OFF -DSTAFFCARDS_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target staffcards_bench staffcards
	@./build-bench/bench/staffcards_bench

install: all
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --strip --prefix "$(PREFIX)"

deb:
	@scripts/need-packages $(DEB_PKGS)
	@cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DSTAFFCARDS_TESTS=OFF >/dev/null
	@cmake --build build-deb -j $(JOBS) --target staffcards manpage
	@cd build-deb && cpack -G DEB | grep -v '^CPack: -'

clean:
	rm -rf $(BUILD) build-bench build-asan build-fuzz build-deb
