# Quill: `make run` starts the editor in a copy of the demo directory (or in
# DIR=path), `make test` runs every test, also under ASan+UBSan.
SHELL := /bin/bash
BUILD := build
SANITIZE_BUILD := build-sanitize
BENCH_BUILD := build-bench
DEB_BUILD := build-deb
WINDOWS_BUILD := build-windows
DIR ?=
PREFIX ?= /usr/local
DESTDIR ?=
JOBS := $(shell nproc)

# Debian packages, by what needs them: the program alone (make build, run,
# install; the window: SDL2, zlib and the console font), then what the
# tests (the window's: a virtual X server, xdotool, xwd; quill.exe's: the
# MinGW-w64 compiler and Wine, about 170 MB to download; the full-disk
# tests' small tmpfs and ext2 mounts), benchmarks,
# fuzzers and the .deb add.
RUN_PACKAGES := cmake ninja-build g++ pkg-config libncurses-dev attr \
                libsdl2-dev zlib1g-dev console-data
WINDOWS_PACKAGES := cmake ninja-build g++-mingw-w64-x86-64-posix
TEST_PACKAGES := $(RUN_PACKAGES) libgtest-dev libvterm-dev tmux screen groff-base man-db mandoc acl locales e2fsprogs mount \
                 xvfb xdotool x11-apps $(WINDOWS_PACKAGES) wine wine64
BENCH_PACKAGES := $(TEST_PACKAGES) libbenchmark-dev
FUZZ_PACKAGES := $(RUN_PACKAGES) clang libclang-rt-dev
DEB_PACKAGES := $(RUN_PACKAGES) dpkg-dev file lintian man-db
LINT_PACKAGES := $(RUN_PACKAGES) clang-tidy
# UI=vga: make run starts the window (quill-vga) instead of the terminal.
UI ?=
PROGRAM := $(if $(filter vga,$(UI)),quill-vga,quill)

# The sanitizers' settings for every run of the sanitizer build's tests.
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
                LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp

.PHONY: all deps test-deps bench-deps fuzz-deps deb-deps windows-deps configure build run test sanitize-build \
        stress kill-trials bench fuzz install uninstall deb deb-check windows dist-windows windows-test clean

all: build

# $(call install-packages,LIST): apt-get installs those of LIST that are
# missing, through sudo when not root; without root or sudo it says what to
# run instead.
define install-packages
	@if ! command -v dpkg-query >/dev/null; then \
	  echo "Not a Debian system: make sure these (or your system's equivalents) are installed: $(1)"; \
	  exit 0; \
	fi; \
	missing=""; \
	for p in $(1); do \
	  dpkg-query -W -f='$${Status}' "$$p" 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	[ -z "$$missing" ] && exit 0; \
	if [ "$$(id -u)" -eq 0 ]; then sudo=""; \
	elif command -v sudo >/dev/null; then sudo=sudo; \
	else \
	  echo "These Debian packages are missing:$$missing" >&2; \
	  echo "Installing them needs root, and sudo is not installed. As root, run:" >&2; \
	  echo "    apt-get install --no-install-recommends$$missing" >&2; \
	  echo "(for example through: su -c 'apt-get install --no-install-recommends$$missing'), then run make again." >&2; \
	  exit 1; \
	fi; \
	echo "Installing:$$missing"; \
	$$sudo apt-get update -q && \
	$$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing
endef

deps:
	$(call install-packages,$(RUN_PACKAGES))
test-deps:
	$(call install-packages,$(TEST_PACKAGES))
bench-deps:
	$(call install-packages,$(BENCH_PACKAGES))
fuzz-deps:
	$(call install-packages,$(FUZZ_PACKAGES))
deb-deps:
	$(call install-packages,$(DEB_PACKAGES))
lint-deps:
	$(call install-packages,$(LINT_PACKAGES))
windows-deps:
	$(call install-packages,$(WINDOWS_PACKAGES))

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

configure: deps $(BUILD)/build.ninja

build: configure
	ninja -C $(BUILD) quill quill-vga

run: build
	@if [ -n "$(DIR)" ]; then \
	  exec "$(CURDIR)/$(BUILD)/$(PROGRAM)" -C "$(DIR)"; \
	else \
	  demo=$$(mktemp -d -t quill-demo.XXXXXX) && cp -a examples/demo/. "$$demo"/ && \
	  setfattr -n user.DOSATTRIB -v 0x30783200 "$$demo/descript.ion" 2>/dev/null; \
	  echo "Demo directory: $$demo"; \
	  cd "$$demo" && exec "$(CURDIR)/$(BUILD)/$(PROGRAM)"; \
	fi

# The release build's tests in parallel, then its timing tests (label perf)
# one at a time, so that the load of the parallel run cannot fail their
# bounds; then the sanitizer build's tests, which have no timing tests.
# Every test has its own timeout; --timeout bounds one added without.
CTEST := ctest --output-on-failure --timeout 120
test: test-deps configure
	@# A build directory configured before the test packages were there.
	@[ -f $(BUILD)/tests/CTestTestfile.cmake ] || cmake -S . -B $(BUILD)
	ninja -C $(BUILD)
	$(CTEST) --test-dir $(BUILD) -LE perf -j $(JOBS)
	$(CTEST) --test-dir $(BUILD) -L perf -j 1
	$(MAKE) --no-print-directory sanitize-build
	$(SANITIZE_ENV) $(CTEST) --test-dir $(SANITIZE_BUILD) -j $(JOBS)
	$(MAKE) --no-print-directory windows-test

sanitize-build: test-deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILL_SANITIZE=ON
	ninja -C $(SANITIZE_BUILD)

# Not part of `make test`: the sanitizer build's whole suite 20 times with
# ctest -j$(nproc), then 10 rounds of 15 parallel copies of the terminal
# signal tests; fails on any hang or failure.
stress: sanitize-build
	$(SANITIZE_ENV) tests/stress.sh $(SANITIZE_BUILD) 20 10 15

bench: bench-deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILL_BENCH=ON
	ninja -C $(BENCH_BUILD)
	@for b in $(BENCH_BUILD)/bench/*_bench; do echo "== $$b"; "$$b" --benchmark_min_time=0.2 || exit 1; done

# clang-tidy over every source of src in the build's compile_commands.json,
# with the checks of .clang-tidy; fails on any finding. Not part of `make test`.
lint: lint-deps configure
	run-clang-tidy -p $(BUILD) -j $(JOBS) -quiet "$(CURDIR)/src/"

# SIGKILL at random moments of a save, TRIALS times: never a partial or an
# unhidden descript.ion, and no leftovers after the next save.
TRIALS ?= 300
kill-trials: test-deps configure
	ninja -C $(BUILD) quill kill_during_save two_editors
	$(BUILD)/tests/kill_during_save $(TRIALS)
	$(BUILD)/tests/kill_during_save $(TRIALS) linked
	$(BUILD)/tests/two_editors 20

# The libFuzzer targets (clang), 30 seconds each.
fuzz: fuzz-deps
	cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQUILL_FUZZ=ON
	ninja -C build-fuzz
	@for f in build-fuzz/*_fuzz; do echo "== $$f"; "$$f" -max_total_time=30 || exit 1; done

# Installs the program, its manual page, README, licence and bash completion
# under PREFIX (inside DESTDIR when given); make uninstall removes what the
# last make install put there.
install: configure
	@target="$(DESTDIR)$(PREFIX)"; while [ ! -e "$$target" ]; do target=$$(dirname "$$target"); done; \
	if [ ! -w "$$target" ]; then \
	  echo "make install: $$target is not writable. Run 'sudo make install', or install where you" >&2; \
	  echo "can write: make install PREFIX=$$HOME/.local" >&2; \
	  exit 1; \
	fi
	ninja -C $(BUILD) quill_installables
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

uninstall:
	DESTDIR="$(DESTDIR)" cmake -DMANIFEST="$(CURDIR)/$(BUILD)/install_manifest.txt" -P cmake/uninstall.cmake

# The Debian package quill_<version>_<arch>.deb in $(DEB_BUILD)/package,
# built with Debian's hardening flags and checked by lintian (errors fail).
DEB_FLAGS := DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get
deb: deb-deps
	cmake -S . -B $(DEB_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILL_TESTS=OFF -DQUILL_DEBIAN_LAYOUT=ON \
	  -DCMAKE_CXX_FLAGS="$$($(DEB_FLAGS) CXXFLAGS) $$($(DEB_FLAGS) CPPFLAGS)" \
	  -DCMAKE_EXE_LINKER_FLAGS="$$($(DEB_FLAGS) LDFLAGS)"
	ninja -C $(DEB_BUILD) quill_installables
	rm -rf $(DEB_BUILD)/package
	cd $(DEB_BUILD) && cpack -G DEB
	lintian --fail-on error --display-info $(DEB_BUILD)/package/quill_*.deb

# Installs the .deb into this machine with dpkg, checks the program and its
# manual page, and removes it again (root or sudo).
deb-check: deb
	bash packaging/deb_check.sh $(DEB_BUILD)/package/quill_*.deb

# quill.exe for the Windows console: cross-compiled with MinGW-w64, static.
windows: windows-deps
	cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake
	ninja -C $(WINDOWS_BUILD) quill

# The zip of quill.exe, the README and the licence, in $(WINDOWS_BUILD).
dist-windows: windows
	ninja -C $(WINDOWS_BUILD) dist

# quill.exe's end-to-end cases under Wine (part of make test); Wine boots
# once into $(WINDOWS_BUILD)/wine-e2e/wineprefix.
windows-test: test-deps windows
	timeout 900 tests/windows/wine_e2e.sh $(WINDOWS_BUILD)/quill.exe $(WINDOWS_BUILD)/wine-e2e

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(BENCH_BUILD) $(DEB_BUILD) $(WINDOWS_BUILD) build-fuzz
