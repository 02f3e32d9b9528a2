# Quill: `make run` starts the editor in a copy of the demo directory (or in
# DIR=path), `make test` runs every test, also under ASan+UBSan.
SHELL := /bin/bash
BUILD := build
SANITIZE_BUILD := build-sanitize
BENCH_BUILD := build-bench
DIR ?=
JOBS := $(shell nproc)

# Debian packages the build and the tests need (the window: SDL2, zlib and
# the console font; its end-to-end test: a virtual X server, xdotool, xwd).
PACKAGES := cmake ninja-build g++ pkg-config libncurses-dev libvterm-dev \
            libgtest-dev libbenchmark-dev tmux attr \
            libsdl2-dev zlib1g-dev console-data xvfb xdotool x11-apps
# UI=vga: make run starts the window (quill-vga) instead of the terminal.
UI ?=
PROGRAM := $(if $(filter vga,$(UI)),quill-vga,quill)

.PHONY: all deps configure build run test bench fuzz clean

all: build

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' "$$p" 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  sudo=""; [ "$$(id -u)" -ne 0 ] && sudo=sudo; \
	  $$sudo apt-get update -q && \
	  $$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

$(BUILD)/build.ninja: CMakeLists.txt | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

configure: deps $(BUILD)/build.ninja

build: configure
	ninja -C $(BUILD) quill quill-vga

run: build
	@if [ -n "$(DIR)" ]; then \
	  cd "$(DIR)" && exec "$(CURDIR)/$(BUILD)/$(PROGRAM)"; \
	else \
	  demo=$$(mktemp -d -t quill-demo.XXXXXX) && cp -a examples/demo/. "$$demo"/ && \
	  setfattr -n user.DOSATTRIB -v 0x30783200 "$$demo/descript.ion" 2>/dev/null; \
	  echo "Demo directory: $$demo"; \
	  cd "$$demo" && exec "$(CURDIR)/$(BUILD)/$(PROGRAM)"; \
	fi

test: configure
	ninja -C $(BUILD)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILL_SANITIZE=ON
	ninja -C $(SANITIZE_BUILD)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILL_BENCH=ON
	ninja -C $(BENCH_BUILD)
	@for b in $(BENCH_BUILD)/bench/*_bench; do echo "== $$b"; "$$b" --benchmark_min_time=0.2 || exit 1; done

# The libFuzzer targets (clang), 30 seconds each.
fuzz: deps
	cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DQUILL_FUZZ=ON
	ninja -C build-fuzz
	@for f in build-fuzz/*_fuzz; do echo "== $$f"; "$$f" -max_total_time=30 || exit 1; done

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) $(BENCH_BUILD) build-fuzz
