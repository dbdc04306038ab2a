#!/usr/bin/env bash
# `mail inbox --mode live` against the stub mailbox service, beside the curl
# program fetching the same address with the same headers in the same run,
# and `mirn -V`, which must not grow by the HTTP client.
# Usage: bench/mail.sh <mirn> <build-dir>
set -euo pipefail

mirn=$(realpath "${1:?usage: bench/mail.sh <mirn> <build-dir>}")
build=$(realpath "${2:?usage: bench/mail.sh <mirn> <build-dir>}")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
runs=${MAIL_BENCH_RUNS:-200}

work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-mail.XXXXXX")
stub_pid=
# The stub stops when its standard input, held open on descriptor 9, closes.
trap 'exec 9>&-; [ -n "$stub_pid" ] && wait "$stub_pid" 2>/dev/null; rm -rf "$work"' EXIT

/usr/bin/python3 - "$work/inbox.json" <<'PY'
import json, sys
mails = [{"id": i, "source": "noreply@familysearch.org", "subject": "Your verification code %d" % i,
          "text": "Your code is %06d.\n" % (100000 + i), "created_at": "2026-07-22 12:00:00"} for i in range(20)]
with open(sys.argv[1], "w") as f:
    json.dump({"results": mails, "count": 20}, f)
PY
target="/api/parsed_mails?limit=20&offset=0"
mkfifo "$work/stdin"
"$build/bench/stub_server" "$work/port" "$target" "$work/inbox.json" <"$work/stdin" &
stub_pid=$!
exec 9>"$work/stdin"
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")
base="http://127.0.0.1:$port"

export MIRN_TEMP_MAIL_BASE="$base" MIRN_TEMP_MAIL_JWT="bench-token" HOME="$work"
inbox=("$mirn" mail inbox --mode live)
fetch=(curl -s -f -H "Authorization: Bearer bench-token" -H "Accept: application/json" -H "x-lang: en" "$base$target")
"${inbox[@]}" | head -n 1
inbox_ms=$(median_ms "$runs" "${inbox[@]}")
curl_ms=$(median_ms "$runs" "${fetch[@]}")
version_ms=$(median_ms "$runs" "$mirn" -V)
exec 9>&-

echo "mail inbox --mode live against the stub, median of ${runs} runs"
echo "  curl, same address and headers: ${curl_ms} ms"
echo "  mail inbox --mode live:         ${inbox_ms} ms = $(ratio "$inbox_ms" "$curl_ms") x curl (target <= 1.5)"
echo "  mirn -V:                        ${version_ms} ms (target < 5)"
