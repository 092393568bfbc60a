# make run  - install what is missing, build, start the program with the local coordination server
# make test - install what is missing, build, run every test (display tests under Xvfb)
SHELL := /bin/bash
BUILD ?= build
export BUILD := $(abspath $(BUILD))
JOBS ?= $(shell nproc)

.PHONY: all deps web native build package run test test-native test-web test-e2e test-package bench bench-big-folder soak soak-app clean

all: build

deps:
	@scripts/install-deps.sh

# The public STUN server the program falls back to when the coordination server
# gives no ICE list (STUN_FALLBACK=stun:host:port[,...]). Tests, benchmarks and
# `make run` build with none, so their traffic stays on this machine.
STUN_FALLBACK ?= stun:stun.l.google.com:19302
run test test-native test-e2e test-package bench bench-big-folder: STUN_FALLBACK =

web: deps
	@VITE_NUVOK_STUN_FALLBACK='$(STUN_FALLBACK)' $(WEB_ENV) npm run --silent -w web build

native: web
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build: native

# make package - the Debian package $(BUILD)/packages/nuvok_<version>_amd64.deb
package: build
	@scripts/build-package.sh

# The page built by `make run` talks to the local coordination server by default.
DEV_SERVER_PORT ?= 8787
run: WEB_ENV = VITE_NUVOK_SERVER_URL=http://127.0.0.1:$(DEV_SERVER_PORT)
run: build
	@NUVOK_SERVER_PORT=$(DEV_SERVER_PORT) scripts/run-dev.sh

test: build
	@scripts/run-tests.sh

test-native: build
	@scripts/run-tests.sh native

test-web: deps
	@scripts/run-tests.sh web

test-e2e: build
	@scripts/run-tests.sh e2e

# Builds the package, checks it and runs the installed program as a non-root user.
test-package: build
	@scripts/run-tests.sh package

# make soak RUNS=2000 SHARDS=4 FROM=1000 - seeded randomized multi-device sync runs from seed FROM; prints runs and faults
soak: deps
	@scripts/run-soak.sh $(or $(RUNS),2000) $(or $(SHARDS),4) $(or $(FROM),1000)

# make soak-app FILES=10000 CHURN_S=120 IDLE_S=60 - two real programs with a large folder:
# first sync, churn on both sides, rest; prints CPU seconds a minute, PSS and page heap per phase
soak-app: build
	@NUVOK_SOAK_FILES=$(or $(FILES),10000) NUVOK_SOAK_CHURN_S=$(or $(CHURN_S),120) NUVOK_SOAK_IDLE_S=$(or $(IDLE_S),60) \
	  xvfb-run -a -s "-screen 0 1280x800x24" scripts/in-netns.sh node_modules/.bin/vitest run --config bench/sync/soak.config.mts

bench: build
	@scripts/install-deps.sh --bench
	@scripts/run-bench.sh

# make bench-big-folder FILES=100000 - the large folder alone (also part of `make bench`): first sync beside
# the comparison program, a restart of both programs to idle, and the pages' memory
bench-big-folder: build
	@scripts/install-deps.sh --bench
	@NUVOK_BUILD=$(BUILD) NUVOK_BENCH_BIG_FOLDER_FILES=$(or $(FILES),100000) xvfb-run -a -s "-screen 0 1280x800x24" scripts/in-netns.sh \
	  node_modules/.bin/vitest run --config bench/sync/vitest.config.mts bigFolder

clean:
	rm -rf $(BUILD) web-dist
