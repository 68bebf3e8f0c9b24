# Front door: `make test` and `make demo` work on a fresh clone.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test demo bench clean

all: build

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Converts the sample book with its pictures into ./Midlets and prints the
# log; builds only the command line and the template reader for it.
DEMO_NAME = SkazkaOVetre
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target zandora-cli reader_template
	$(BUILD)/bin/zandora-cli --pictures samples/pictures samples/book/*.txt
	@test -f Midlets/$(DEMO_NAME).jar && test -f Midlets/$(DEMO_NAME).jad
	@echo "make demo: в папке $(CURDIR)/Midlets готовы $(DEMO_NAME).jar и $(DEMO_NAME).jad"

# Release build in build-bench/, generated books, one table of ratios
# against zip -9 and the zlib floors (bench/RESULTS.md).
bench: deps
	bash bench/bench.sh

clean:
	rm -rf $(BUILD)
