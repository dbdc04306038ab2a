#!/usr/bin/env bash
# 1,000 mirn_issue_confirm_token calls from the page through the real
# handler of the window, one at a time; beside them, 1,000 calls that the
# registry refuses at once, which is the handler's own cost.
set -euo pipefail
build=$2
if [ ! -x "$build/bin/mirn-desktop-test" ]; then
  echo "skipped: needs mirn-desktop-test"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/ipc.js" <<'JS'
(async () => {
  const ipc = window.__MIRN_IPC__;
  const measure = async (name) => {
    for (let i = 0; i < 50; i++) await ipc.invoke(name, {}).catch(() => {});
    const times = [];
    const began = performance.now();
    for (let i = 0; i < 1000; i++) {
      const t = performance.now();
      await ipc.invoke(name, {}).catch(() => {});
      times.push(performance.now() - t);
    }
    const mean = (performance.now() - began) / 1000;
    times.sort((a, b) => a - b);
    return { mean, median: times[499], p99: times[989], max: times[999] };
  };
  const token = await measure("mirn_issue_confirm_token");
  const handler = await measure("mirn_no_such_command");
  await __mirnTest.finish({ token, handler });
})().catch((e) => __mirnTest.finish({ error: String(e) }));
JS
HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" NO_AT_BRIDGE=1 \
  xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/mirn-desktop-test" \
  --test-script "$work/ipc.js" --test-out "$work/out" --test-timeout 120 >/dev/null 2>&1 || true
/usr/bin/python3 - "$work/out/result.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
if "error" in r:
    sys.exit(f"ipc: {r['error']}")
t, h = r["token"], r["handler"]
print(f"ipc: mirn_issue_confirm_token x1000 median {t['median']:.2f} ms (target <= 2), "
      f"99th percentile {t['p99']:.2f} ms (target <= 10), max {t['max']:.2f} ms")
print(f"  the handler alone (a refused call) x1000: mean {h['mean']:.3f} ms, 99th percentile {h['p99']:.2f} ms "
      f"(the page's clock counts whole milliseconds); token mean {t['mean']:.2f} ms, "
      f"ratio {t['mean'] / max(h['mean'], 0.001):.1f}")
PY
