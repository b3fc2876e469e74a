# make            builds build/staffcards
# make run        builds and starts it
# make test       builds and runs every test (unit and end-to-end), then the
#                 unit tests under ASan and UBSan
# make bench      builds the benchmarks in Release and prints their table
# make install    installs the stripped binary, the manual page, the bash
#                 completion and the documentation (PREFIX, DESTDIR)
# make uninstall  removes what make install installed (same PREFIX, DESTDIR)
# make deb        builds a Debian package in build-deb/, the same bytes each time
# make report-picture  makes doc/report-page.png, the README's printed page
# The Debian packages each needs are listed in scripts/packages/.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
NEED := scripts/need-packages
MAKEFLAGS += --no-print-directory
# A package's file times and build date: the last commit's, else the
# changelog's newest entry.
# The date is what follows the maintainer's two spaces in the trailer line.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2>/dev/null || \
  date -d "$$(sed -n 's/^ -- .*  //p' packaging/changelog.in | head -n 1)" +%s)
# Debian's hardening: fortified functions, stack protector, full RELRO and
# immediate binding, PIE.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get

# A build directory configured in another tree (copied here with the
# sources) cannot be used by CMake: it is made afresh.
FRESH = fresh() { if [ -f "$$1/CMakeCache.txt" ] && ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$(CURDIR)" "$$1/CMakeCache.txt"; then \
  echo "$$1 was configured in another source tree: building it afresh"; rm -rf "$$1"; fi; }; fresh
# Where make install notes the directories it made, for make uninstall.
MADE_DIRS = $(BUILD)/install-made-dirs

.PHONY: all run test bench install uninstall deb clean report-picture

# A tree configured by make test keeps its tests: make never turns them off.
all:
	@$(NEED) build
	@$(FRESH) $(BUILD)
	@cmake -S . -B $(BUILD) $$(test -f $(BUILD)/CMakeCache.txt || echo -DSTAFFCARDS_TESTS=OFF) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target staffcards manpage completion

run: all
	@./$(BUILD)/staffcards

# Every test, then the unit tests again under AddressSanitizer and UBSan,
# so that a use after free or an overflow fails here too.
test:
	@$(NEED) build test
	@$(FRESH) $(BUILD)
	@cmake -S . -B $(BUILD) -DSTAFFCARDS_TESTS=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@scripts/skipped-tests $(BUILD)
	@$(FRESH) build-asan
	@cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSTAFFCARDS_SANITIZE=ON -DSTAFFCARDS_E2E=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS) --target unit_tests replays
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build-asan -L unit --output-on-failure -j $(JOBS)
	@scripts/skipped-tests build-asan

bench:
	@$(NEED) build bench
	@$(FRESH) build-bench
	@cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DSTAFFCARDS_TESTS=OFF -DSTAFFCARDS_BENCH=ON >/dev/null
	@cmake --build build-bench -j $(JOBS) --target staffcards_bench staffcards
	@./build-bench/bench/staffcards_bench
	@echo; echo "the whole program on a pseudo-terminal:"
	@python3 bench/process_figures.py build-bench/staffcards bench/data/staff32k.txt examples/staff60.txt

# The directories it is about to make are noted first, for make uninstall.
install: all
	@stage=$$(mktemp -d) && \
	DESTDIR="$$stage" cmake --install $(BUILD) --prefix "$(PREFIX)" >/dev/null && \
	(cd "$$stage" && find . -mindepth 1 -type d) | sed 's|^\.||' | while read -r d; do \
	  [ -d "$(DESTDIR)$$d" ] || echo "$(DESTDIR)$$d"; \
	done >> $(MADE_DIRS); \
	rm -rf "$$stage"
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --strip --prefix "$(PREFIX)"

# What install would put there, found by installing into a scratch
# directory, is removed from the real one.
uninstall: all
	@stage=$$(mktemp -d) && \
	DESTDIR="$$stage" cmake --install $(BUILD) --prefix "$(PREFIX)" >/dev/null && \
	(cd "$$stage" && find . ! -type d) | sed 's|^\.||' | while read -r f; do \
	  if [ -e "$(DESTDIR)$$f" ] || [ -L "$(DESTDIR)$$f" ]; then rm -f "$(DESTDIR)$$f" && echo "removed $(DESTDIR)$$f"; fi; \
	done; \
	{ (cd "$$stage" && find . -type d -path '*/staffcards*') | sed 's|^\.||' | while read -r d; do echo "$(DESTDIR)$$d"; done; \
	  cat $(MADE_DIRS) 2>/dev/null; } | sort -ru | while read -r d; do \
	  rmdir "$$d" 2>/dev/null && echo "removed $$d/" || true; \
	done; \
	rm -rf "$$stage" $(MADE_DIRS)

deb:
	@$(NEED) build deb
	@$(FRESH) build-deb
	@cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DSTAFFCARDS_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" -DCMAKE_MODULE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)" >/dev/null
	@cmake --build build-deb -j $(JOBS) --target staffcards manpage completion
	@cd build-deb && SOURCE_DATE_EPOCH=$(SOURCE_DATE_EPOCH) cpack -G DEB | grep -v '^CPack: -'

clean:
	rm -rf $(BUILD) build-bench build-asan build-fuzz build-deb

# The README's picture of a printed report, made from the sample list.
report-picture: all
	@$(NEED) test
	@scripts/report-picture $(BUILD)/staffcards
