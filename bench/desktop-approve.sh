#!/usr/bin/env bash
# Add to tree from the real window: a 10,000-person tree and 20 pending new
# persons; from the click (the confirmation answered) to the "Added … to your
# family tree." notice, median of 20. Beside it, on identical copies of the
# vault, the two engine commands the click causes, each run on a fresh copy.
set -euo pipefail
mirn=$(realpath "$1")
build=$(realpath "$2")
here=$(dirname "$(realpath "$0")")
# shellcheck source=lib.sh
source "$here/lib.sh"
if [ ! -x "$build/bin/mirn-desktop-test" ] || ! command -v hyperfine >/dev/null; then
  echo "skipped: needs mirn-desktop-test and hyperfine"
  exit 0
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/mirn-bench-approve.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/bench/gedcom_gen" "$work/tree.ged" 10000
seed="$work/seed"
"$mirn" --vault-root "$seed" project new bench >/dev/null
"$mirn" --vault-root "$seed" truth import --project bench "$work/tree.ged" >/dev/null
for i in $(seq 1 20); do
  "$mirn" --vault-root "$seed" truth propose-person --project bench --name "Bench Person$i" --birth-year "19$((10 + i))" \
    --force >/dev/null
done
cp -a "$seed/bench" "$seed/bench2"
first=$("$mirn" --vault-root "$seed" truth review --project bench --json | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["proposal_id"])')

# The baseline: approve, and approve then review, each on a fresh copy.
# A script, since -N runs the preparation without a shell as well.
printf 'rm -rf "%s" && cp -a "%s" "%s"\n' "$work/copy" "$seed" "$work/copy" >"$work/fresh.sh"
prepare="bash $work/fresh.sh"
hyperfine -N --style none --warmup 2 --runs 20 --prepare "$prepare" --export-json "$work/engine.json" \
  "$mirn --vault-root $work/copy truth approve --project bench $first" >/dev/null
hyperfine --style none --warmup 2 --runs 20 --prepare "$prepare" --export-json "$work/both.json" \
  "$mirn --vault-root $work/copy truth approve --project bench $first && $mirn --vault-root $work/copy truth review --project bench --json >/dev/null" >/dev/null

# The window: each click approves the first card; the notice names it.
cp -a "$seed" "$work/vault"
cat >"$work/approve.js" <<'JS'
(async () => {
  const until = (probe) => new Promise((resolve) => {
    const tick = () => (probe() ? resolve() : requestAnimationFrame(tick));
    tick();
  });
  const approveNav = () => [...document.querySelectorAll("nav button")].find((b) => b.textContent.startsWith("Approve"));
  await until(approveNav);
  approveNav().click();
  await until(() => document.querySelector(".proposal-card .btn-approve:not(:disabled)"));
  const times = [];
  for (let i = 0; i < 20; i++) {
    const card = document.querySelector(".proposal-card");
    const name = card.querySelector("strong").textContent.trim();
    await __mirnTest.queueDialog(true);
    const began = performance.now();
    card.querySelector(".btn-approve").click();
    await until(() => document.body.innerText.includes(`Added ${name} to your family tree.`));
    times.push(performance.now() - began);
    await until(() => document.querySelector(".proposal-card .btn-approve:not(:disabled)") || i === 19);
  }
  // The click's calls through the bridge, on an identical copy, no screen:
  // a token, truth.approve, the project status and truth.review.
  const ipc = window.__MIRN_IPC__;
  const steps = { token: [], approve: [], durationMs: [], status: [], review: [] };
  const timed = async (name, call) => {
    const t = performance.now();
    const value = await call();
    steps[name].push(performance.now() - t);
    return value;
  };
  const run = (cmd, args) => ipc.invoke("mirn_run", { req: { cmd, projectId: "bench2", args } });
  const queue = await run("truth.review", {});
  for (const p of queue.data) {
    const confirmToken = await timed("token", () => ipc.invoke("mirn_issue_confirm_token"));
    const reply = await timed("approve", () =>
      run("truth.approve", { proposalId: p.proposal_id, approvedBy: "human", confirmToken }),
    );
    steps.durationMs.push(reply.meta ? reply.meta.durationMs : NaN);
    await timed("status", () => ipc.invoke("mirn_project_status", { projectId: "bench2", vaultRoot: null }));
    await timed("review", () => run("truth.review", {}));
  }
  await __mirnTest.finish({ times, steps });
})().catch((e) => __mirnTest.finish({ error: String((e && e.stack) || e) }));
JS
# The selected project is stored by a first start, since the test script runs
# only on the first page load; local storage outlives the window.
cat >"$work/select.js" <<'JS'
localStorage.setItem("mirn.selectedProjectId", "bench");
__mirnTest.finish(null);
JS
window() {
  env HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work" NO_AT_BRIDGE=1 \
    GDK_BACKEND=x11 LIBGL_ALWAYS_SOFTWARE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 \
    MIRN_VAULT_ROOT="$work/vault" MIRN_BIN="$mirn" \
    xvfb-run -a -s "-screen 0 1280x1024x24" "$build/bin/mirn-desktop-test" \
    --test-script "$1" --test-out "$2" --test-timeout 300 >>"$work/window.log" 2>&1 || true
}
window "$work/select.js" "$work/select"
window "$work/approve.js" "$work/out"
if [ ! -f "$work/out/result.json" ]; then
  echo "window run failed:"
  tail -20 "$work/window.log"
  exit 0
fi
python3 - "$work/out/result.json" "$work/engine.json" "$work/both.json" <<'PY'
import json, statistics, sys
r = json.load(open(sys.argv[1]))
if "error" in r:
    print("window run failed:", r["error"])
    sys.exit(0)
engine = statistics.median(json.load(open(sys.argv[2]))["results"][0]["times"]) * 1000
both = statistics.median(json.load(open(sys.argv[3]))["results"][0]["times"]) * 1000
ui = statistics.median(r["times"])
med = {k: statistics.median(v for v in r["steps"][k] if v == v) for k in r["steps"]}
calls = med["token"] + med["approve"] + med["status"] + med["review"]
print(f"click to notice, median of {len(r['times'])}: {ui:.1f} ms")
print(f"engine: truth approve {engine:.1f} ms, approve then review {both:.1f} ms (hyperfine, fresh copy each run)")
print(f"ratio to approve + review: {ui / both:.2f} (target <= 1.5); overhead {ui - both:+.1f} ms (target <= 100)")
print(f"ratio to approve alone: {ui / engine:.2f}")
print(f"the click's calls through the bridge, no screen: token {med['token']:.1f}, truth.approve {med['approve']:.1f} "
      f"(meta.durationMs {med['durationMs']:.1f}), project status {med['status']:.1f}, truth.review {med['review']:.1f}; "
      f"together {calls:.1f} ms, the interface {ui - calls:+.1f} ms")
PY
