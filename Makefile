# Entry points for people and CI: `make run` starts the program, `make test` runs the suite,
# `make fuzz` runs the fuzz targets for FUZZ_SECONDS each.
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
BENCH_BUILD_DIR ?= build-bench
FUZZ_BUILD_DIR ?= build-fuzz
PACKAGE_BUILD_DIR ?= build-pkg
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?= probe_reader meter_reader sidecar_reader prefs_load timecode number_text \
	cli_options line_splitter file_checks watch_rules
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# Compiler cache for the builds, when there is one.
LAUNCHER := $(if $(shell command -v ccache 2>/dev/null),-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)

.PHONY: all deps build run test bench fuzz package clean

all: build

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRUNE_TESTS=OFF

build: deps $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS) --target kestrune kestrune-cli resources

run: build
	@bash scripts/install-deps.sh --run
	$(BUILD_DIR)/bin/kestrune

$(TEST_BUILD_DIR)/CMakeCache.txt: | deps
	cmake -S . -B $(TEST_BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DKESTRUNE_SANITIZE=ON -DKESTRUNE_TESTS=ON

test: deps $(TEST_BUILD_DIR)/CMakeCache.txt
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)
	cd $(TEST_BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCH_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF -DKESTRUNE_BENCH=ON
	cmake --build $(BENCH_BUILD_DIR) -j $(JOBS)
	@for b in $(BENCH_BUILD_DIR)/bin/bench_*; do echo "== $$b"; QT_QPA_PLATFORM=offscreen $$b || exit 1; done

# libFuzzer comes with clang only: the fuzz build is its own, with the core and
# the targets and nothing else.
fuzz: deps
	@if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then \
		echo "make fuzz: clang is not installed; the fuzz targets need clang and its libFuzzer" >&2; \
		echo "           (Debian packages clang and libclang-rt-dev: run 'make deps' as root)." >&2; \
		exit 1; \
	fi
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DKESTRUNE_FUZZ=ON -DKESTRUNE_TESTS=OFF $(LAUNCHER)
	cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzz_targets
	bash fuzz/run.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# The Debian package, kestrune_<version>_<arch>.deb in this folder: a release
# build installed under /usr, with Debian's hardening flags, stripped by CPack.
package:
	@bash scripts/install-deps.sh --package
	cmake -S . -B $(PACKAGE_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_TESTS=OFF \
		-DCMAKE_INSTALL_PREFIX=/usr $(LAUNCHER) \
		-DCMAKE_CXX_FLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) $$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)" \
		-DCMAKE_EXE_LINKER_FLAGS="$$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)"
	cmake --build $(PACKAGE_BUILD_DIR) -j $(JOBS)
	rm -f $(PACKAGE_BUILD_DIR)/kestrune_*.deb
	cd $(PACKAGE_BUILD_DIR) && cpack
	cp $(PACKAGE_BUILD_DIR)/kestrune_*.deb .
	@ls kestrune_*.deb

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(BENCH_BUILD_DIR) $(FUZZ_BUILD_DIR) $(PACKAGE_BUILD_DIR)
