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

# libFuzzer runs with clang: every target for FUZZ_SECONDS over its working
# corpus fuzz/out/<target> (kept between runs, git-ignored) and its seeds;
# crashes land in fuzz/out/artifacts/<target>/, libFuzzer's log in
# fuzz/out/logs/<target>/fuzz-0.log. `make -j5 fuzz` runs the targets side
# by side, one process each.
FUZZ_SECONDS ?= 600
FUZZ_TARGETS := load response_file wildcard distance grouping
FUZZ_FLAGS ?= -rss_limit_mb=2048 -timeout=10 -jobs=1 -workers=1
FUZZ_MAX_LEN_response_file := -max_len=20000
.PHONY: fuzz fuzz-build $(addprefix fuzz-,$(FUZZ_TARGETS))

fuzz: $(addprefix fuzz-,$(FUZZ_TARGETS))

fuzz-build: deps
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
	  -DCMAKE_CXX_COMPILER=clang++ -DVESKO_FUZZ=ON -DVESKO_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target $(addprefix vesko_fuzz_,$(FUZZ_TARGETS))

$(addprefix fuzz-,$(FUZZ_TARGETS)): fuzz-%: fuzz-build
	mkdir -p fuzz/out/$* fuzz/out/artifacts/$* fuzz/out/logs/$*
	cd fuzz/out/logs/$* && { $(CURDIR)/build-fuzz/fuzz/vesko_fuzz_$* -max_total_time=$(FUZZ_SECONDS) \
	  $(FUZZ_FLAGS) $(FUZZ_MAX_LEN_$*) -artifact_prefix=$(CURDIR)/fuzz/out/artifacts/$*/ \
	  $(CURDIR)/fuzz/out/$* $(CURDIR)/fuzz/corpus/$*; status=$$?; tail -n 20 fuzz-0.log; exit $$status; }

clean:
	rm -rf $(BUILD) build-asan
