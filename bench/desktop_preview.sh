#!/usr/bin/env bash
# The local preview server under load against python3's http.server; slow
# clients; descriptors, threads and memory of the driver.
# Usage: bench/desktop_preview.sh <mirn> <build-dir>
set -euo pipefail
build=$(realpath "${2:?usage: bench/desktop_preview.sh <mirn> <build-dir>}")
exec /usr/bin/python3 "$(dirname "$(realpath "$0")")/desktop_preview.py" "$build"
