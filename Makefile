# make run  - install what is missing, build, start the program with the local coordination server
# make test - install what is missing, build, run every test (display tests under Xvfb)
SHELL := /bin/bash
BUILD ?= build
export BUILD := $(abspath $(BUILD))
JOBS ?= $(shell nproc)

.PHONY: all deps web native build run test test-native test-web test-e2e bench clean

all: build

deps:
	@scripts/install-deps.sh

web: deps
	@npm run --silent -w web build

native: web
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build: native

run: build
	@scripts/run-dev.sh

test: build
	@scripts/run-tests.sh

test-native: build
	@scripts/run-tests.sh native

test-web: deps
	@scripts/run-tests.sh web

test-e2e: build
	@scripts/run-tests.sh e2e

bench: build
	@scripts/run-bench.sh

clean:
	rm -rf $(BUILD) web-dist
