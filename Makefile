# The everyday commands. Each installs, builds and caches whatever it needs first.

PRESET ?= default
JOBS ?= $(shell nproc)
FUZZ_SEED ?= 1
FUZZ_COUNT ?= 100000
SOAK_HOURS ?= 24
SOAK_FILL ?= 0

build_folder := $(if $(filter default,$(PRESET)),build,build/$(PRESET))
build := cmake --build --preset $(PRESET) --parallel $(JOBS)
sources := find . -path ./build -prune -o -regex '.*\.\(c\|cpp\|h\)' -print0

.PHONY: help test fuzz soak bench demo suite format check-format clean packages rig configure

help: ## list these commands
	@sed -n 's/^\([a-z-]*\):.*## /\1:/p' Makefile | awk -F: '{printf "make %-14s%s\n", $$1, $$2}'

test: configure rig ## build everything and run all tests
	$(build)
	ctest --preset $(PRESET) --parallel $(JOBS)

fuzz: configure rig ## feed each parser FUZZ_COUNT damaged inputs, made from FUZZ_SEED
	$(build) --target fuzz
	$(build_folder)/run/fuzz --list >$(build_folder)/fuzz-targets
	xargs --arg-file=$(build_folder)/fuzz-targets --max-args=1 --max-procs=$(JOBS) \
	  $(build_folder)/run/fuzz --seed=$(FUZZ_SEED) --count=$(FUZZ_COUNT)

soak: configure rig ## run SOAK_HOURS of ticks in a busy host (SOAK_FILL=1: fill its stores first), and watch its handles and heap
	$(build) --target soak_test
	SOAK_HOURS=$(SOAK_HOURS) SOAK_FILL=$(SOAK_FILL) scripts/run-in-suite --test \
	  --timeout $$((120 * $(SOAK_HOURS) + 600)) $(CURDIR)/$(build_folder) \
	  $(CURDIR)/$(build_folder)/tests/soak/Razozada.exe

bench: ## print the speed and size of the release build, and the heap per stored entry
	@$(MAKE) configure rig PRESET=release >&2
	@cmake --build --preset release --parallel $(JOBS) --target bench >&2
	@build/release/run/bench

# On the later systems Wine reports no memory use for a program.
demo: configure rig ## build and run the example host
	$(build) --target demo
	$(build_folder)/run/demo xp-32

suite: configure ## stage the library and the stand-ins in build/suite
	$(build) --target suite

format: packages ## lay out all sources
	$(sources) | xargs -0 clang-format -i

check-format: packages ## fail if a source is not laid out
	$(sources) | xargs -0 clang-format --dry-run --Werror

clean: ## remove build/; the cached rig and libraries stay
	rm -rf build

packages:
	@scripts/install-packages

rig: packages
	@scripts/rig/setup >/dev/null

configure: packages
	cmake --preset $(PRESET)
