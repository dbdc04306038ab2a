#!/usr/bin/env bash
# The engine's patterns over megabytes of adversarial text, on one core.
# Usage: bench/adversarial.sh <mirn> <build-dir>
set -euo pipefail
build=$(realpath "${2:?usage: bench/adversarial.sh <mirn> <build-dir>}")
taskset -c 0 "$build/bench/adversarial_gen"
