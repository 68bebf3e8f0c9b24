# Front door: `make test` and `make demo` work on a fresh clone.
BUILD ?= build
JOBS  ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps configure build test demo deb bench clean web web-deps serve-web windows windows-deps

all: build

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Where Chromium and its WebDriver are installed, the tests include the
# page's, so the page is built first.
WEB_TESTED := $(if $(and $(shell command -v chromium),$(shell command -v chromedriver)),web)

test: build $(WEB_TESTED)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Converts the sample book with its pictures into ./Midlets and prints the
# log; builds only the command line and the template reader for it.
DEMO_NAME = SkazkaOVetre
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target zandora-cli reader_template
	$(BUILD)/bin/zandora-cli --pictures samples/pictures samples/book/*.txt
	@test -f Midlets/$(DEMO_NAME).jar && test -f Midlets/$(DEMO_NAME).jad
	@echo "make demo: в папке $(CURDIR)/Midlets готовы $(DEMO_NAME).jar и $(DEMO_NAME).jad"

# The Debian package dist/zandora_VERSION_amd64.deb of what `make build`
# built: CPack installs it under /usr and dpkg-shlibdeps works out the
# libraries it depends on; `sudo apt install ./dist/zandora_*.deb` installs it.
deb: build
	rm -rf $(BUILD)/deb
	cd $(BUILD) && cpack -G DEB -B $(abspath $(BUILD))/deb
	mkdir -p dist
	cp $(BUILD)/deb/zandora_*_amd64.deb dist/
	@echo "make deb: $$(ls dist/zandora_*_amd64.deb)"

# Release build in build-bench/, generated books, one table of ratios
# against zip -9 and the zlib floors (bench/RESULTS.md).
bench: deps
	bash bench/bench.sh

clean:
	rm -rf $(BUILD)

# The page for the browser: the libraries from Debian's source packages
# into WEB_CACHE (once per version), then both modules and the page into
# build-web/site. serve-web serves it on 127.0.0.1 with the headers that
# let the page use the threaded module.
WEB_CACHE ?= $(HOME)/.cache/zandora-web
WEB_BUILD ?= build-web
WEB_PORT  ?= 8080

web-deps:
	bash scripts/install-deps --web
	JOBS=$(JOBS) bash scripts/web-deps $(WEB_CACHE)

web: web-deps
	JOBS=$(JOBS) bash scripts/web-build $(WEB_CACHE) $(WEB_BUILD)

serve-web: web
	python3 scripts/serve-web $(WEB_BUILD)/site $(WEB_PORT)

# The Windows programs for 64-bit Windows, cross-built with MinGW-w64 into
# build-windows/: the command line and the window (libraries and Qt from
# Debian's sources, cached in WINDOWS_CACHE); dist/ gets the portable zip
# and the installer. Their tests run under wine.
WINDOWS_CACHE ?= $(HOME)/.cache/zandora-windows
WINDOWS_BUILD ?= build-windows
VERSION := $(shell sed -n 's/^project.zandora VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

windows-deps:
	bash scripts/install-deps --windows
	JOBS=$(JOBS) bash scripts/windows-deps $(WINDOWS_CACHE)
	JOBS=$(JOBS) bash scripts/windows-qt $(WINDOWS_CACHE)

# The template reader comes from the Linux build: Java bytecode is the same
# for every system.
windows: windows-deps configure
	cmake --build $(BUILD) -j $(JOBS) --target reader_template
	JOBS=$(JOBS) bash scripts/windows-build $(WINDOWS_CACHE) $(WINDOWS_BUILD)
	bash scripts/windows-package $(WINDOWS_CACHE) $(WINDOWS_BUILD) $(BUILD)/bin/Zandora.dat \
	  dist/zandora-windows-x86_64.zip dist/zandora-setup-$(VERSION).exe
