#!/usr/bin/env bash
# Runs the benchmark programs of a release build folder.
set -euo pipefail
build=${1:-build-release}
"$build/bench/bench_findpattern"
"$build/bench/bench_http"
"$build/bench/bench_imagecontrol"
"$build/bench/bench_viewer"
"$build/bench/bench_reading"
