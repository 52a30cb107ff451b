# The everyday commands. Each installs, builds and caches whatever it needs first.

PRESET ?= default
JOBS ?= $(shell nproc)

build_folder := $(if $(filter default,$(PRESET)),build,build/$(PRESET))
build := cmake --build --preset $(PRESET) --parallel $(JOBS)
sources := find . -path ./build -prune -o -regex '.*\.\(c\|cpp\|h\)' -print0

.PHONY: help test demo suite format check-format clean packages rig configure

help: ## list these commands
	@sed -n 's/^\([a-z-]*\):.*## /\1:/p' Makefile | awk -F: '{printf "make %-14s%s\n", $$1, $$2}'

test: configure rig ## build everything and run all tests
	$(build)
	ctest --preset $(PRESET) --parallel $(JOBS)

demo: configure rig ## build and run the example host
	$(build) --target demo
	$(build_folder)/run/demo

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
