# make test  - installs what is missing, builds with ASan+UBSan, runs every test
# make demo  - installs, builds a release, starts the sample site and Quillvex on it
# make bench - release build, runs the benchmarks beside their references
# make fuzz  - builds the fuzz targets with clang and runs each for FUZZ_SECONDS
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE_GEN := -G Ninja

.PHONY: deps test build-test demo bench fuzz clean

deps:
	@scripts/install-deps

build-test: deps
	@cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DQVX_SANITIZE=ON >/dev/null
	@cmake --build build -j $(JOBS)

test: build-test
	cd build && ASAN_OPTIONS=detect_leaks=1 QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 600

build-release: deps
	@cmake -S . -B build-release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQVX_TESTS=OFF -DQVX_BENCH=ON >/dev/null
	@cmake --build build-release -j $(JOBS)

demo: build-release
	@scripts/demo

bench: build-release
	@scripts/bench

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQVX_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@scripts/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-release build-fuzz

# make dist       - release build, packs build-release/dist/Quillvex-<version>-linux-x86_64.tar.gz
#                   (the program folder with the libraries and Qt plug-ins it needs)
# make dist-check - make dist, then checks the tarball unpacked in a fresh HOME with the
#                   system's copies of those libraries hidden (scripts/dist-check, as root)
.PHONY: dist dist-check
dist: deps
	@cmake -S . -B build-release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DQVX_TESTS=OFF -DQVX_BENCH=ON >/dev/null
	@cmake --build build-release -j $(JOBS) --target Quillvex Patchmule qvx quillvex-icon quillvex-demo-site
	@scripts/dist

dist-check: dist
	@scripts/dist-check
