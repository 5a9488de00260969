# The two commands of the README. Both install what they need first.
JOBS ?= $(shell nproc)
PRESET ?= default
DEMO_DATA ?= build/demo-data

.PHONY: setup build run test asan tsan bench fuzz clean

setup:
	@bash scripts/setup

build: setup
	@cmake --preset $(PRESET) >/dev/null
	@cmake --build --preset $(PRESET) -j $(JOBS)

# The main job: boot the demo like a phone would.
run: build
	@bash scripts/run-demo build/$(PRESET) $(DEMO_DATA)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)
	@ctest --preset slow -j $(JOBS)

asan: setup
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

# The tests of everything that runs threads (SDK callback threads, worker pools, test servers).
tsan: setup
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(JOBS)

bench: setup
	@cmake --preset bench >/dev/null
	@cmake --build --preset bench -j $(JOBS)
	@bash scripts/run-bench build/bench

fuzz: setup
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

clean:
	rm -rf build
