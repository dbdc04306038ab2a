# Shared helpers of the benchmark scripts.

# median_ms RUNS CMD...: median wall time of CMD in milliseconds, measured by
# hyperfine without a shell in between.
median_ms() {
  local runs=$1; shift
  local csv
  csv=$(mktemp)
  hyperfine -N --style none --warmup 5 --runs "$runs" --export-csv "$csv" -- "$(printf '%q ' "$@")" >/dev/null 2>&1
  awk -F, 'NR == 2 { printf "%.3f\n", $4 * 1000 }' "$csv"
  rm -f "$csv"
}

# ratio A B: A/B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f\n", a / b; else print "inf" }'; }
