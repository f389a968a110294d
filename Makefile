# Convenience front end over CMake. `make demo` builds and runs the tool on the
# sample pictures; `make test` builds and runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

PREFIX ?= /usr/local

.PHONY: all deps build test demo samples clean sanitize install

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

# Installs the program into $(PREFIX)/bin and its manual page into
# $(PREFIX)/share/man/man1.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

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
FUZZ_TARGETS := load response_file wildcard distance grouping store_entry exif formats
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

# The Windows build: a console program cross-built with mingw-w64 (i686 by
# default, WIN_ARCH=x86_64 for the other) and run under Wine. Its libraries
# and GoogleTest are built once per architecture into a folder outside the
# checkout that $(WIN_BUILD)/deps links to (tools/windows-deps); Wine keeps
# its own prefix in $(WIN_BUILD)/wine.
WIN_ARCH ?= i686
WIN_BUILD ?= build-win-$(WIN_ARCH)
WIN_PREFIX = $(CURDIR)/$(WIN_BUILD)/deps
WIN_ENV = WINEPREFIX=$(CURDIR)/$(WIN_BUILD)/wine WINEDEBUG=-all
WIN_WINE = $(if $(filter x86_64,$(WIN_ARCH)),/usr/lib/wine/wine64,wine)
# `make windows` builds the programs; windows-test the suite as well.
WIN_TESTS ?= OFF
.PHONY: windows windows-deps windows-demo windows-test

windows-deps:
	@./tools/windows-deps $(WIN_ARCH) $(WIN_PREFIX)

windows: windows-deps
	cmake -S . -B $(WIN_BUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-$(WIN_ARCH).cmake \
	  -DVESKO_WIN_PREFIX=$(WIN_PREFIX) -DVESKO_TESTS=$(WIN_TESTS) $(CMAKE_FLAGS) >/dev/null
	$(WIN_ENV) ./tools/wine-session start
	$(WIN_ENV) cmake --build $(WIN_BUILD) -j $(JOBS) || { $(WIN_ENV) ./tools/wine-session stop; exit 1; }
	$(WIN_ENV) ./tools/wine-session stop

windows-demo: windows
	$(WIN_ENV) ./tools/wine-session start
	cd samples && $(WIN_ENV) $(WIN_WINE) ../$(WIN_BUILD)/vesko.exe -v '**.jpg'; \
	  status=$$?; cd .. && $(WIN_ENV) ./tools/wine-session stop; exit $$status

# The picture fixtures that only Linux's tools make (tests/support/
# fixture_cache.h): the Linux suite's tests that make them run first and
# store them in $(FIXTURES), where the Windows suite finds them.
FIXTURES = $(CURDIR)/$(BUILD)/fixtures
FIXTURE_TESTS = Heif|Webp|Tiff|Avif|Av1|FormatDecoders|FormatTable|FormatFacts|Formats\.
.PHONY: fixtures

fixtures: build
	cd $(BUILD) && VESKO_FIXTURES=$(FIXTURES) ctest --output-on-failure --no-tests=error \
	  -R '$(FIXTURE_TESTS)' -j $(JOBS)

# A test that fails is run once more before it counts as failed: under load
# Wine now and then crashes a test program after its last line (seen about
# once in 25 runs of the suite on 15 cores), and a fault of our own fails
# both runs.
windows-test: fixtures
	$(MAKE) windows WIN_TESTS=ON
	$(WIN_ENV) ./tools/wine-session start
	cd $(WIN_BUILD) && $(WIN_ENV) VESKO_FIXTURES=$(FIXTURES) ctest --output-on-failure --no-tests=error \
	  --repeat until-pass:2 -j $(JOBS); \
	  status=$$?; cd .. && $(WIN_ENV) ./tools/wine-session stop; exit $$status

clean:
	rm -rf $(BUILD) build-asan build-win-i686 build-win-x86_64
