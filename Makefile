# Convenience front end over CMake. `make demo` builds and runs the tool on the
# sample pictures; `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all deps build test demo samples clean sanitize

all: build

# Installs what the build needs when it is missing and we may install
# (root with apt-get); otherwise names the package and stops.
deps:
	@./tools/ensure-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: build
	cd samples && ../$(BUILD)/vesko -v '**.jpg'

# Regenerates the sample pictures (deterministic: the same bytes every time).
samples: build
	./$(BUILD)/make_samples samples

sanitize: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVESKO_SANITIZE=ON >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) build-asan
