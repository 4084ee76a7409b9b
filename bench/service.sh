#!/usr/bin/env bash
# The service under a launch day's load, through nginx (scripts/run-service), on SQLite and
# on a throwaway PostgreSQL 15 cluster: service_load's simulated launchers, each from an
# address of its own in 127.0.0.0/8 (the rate limits keep their defaults), for a fixed time.
# For each database:
#   - the goal: LAUNCHERS (10,000) for DURATION (60 s): reports answered 200 and missing from
#     the database, p99 of report and status, the service's peak memory;
#   - the ceiling: more launchers (fewer when the goal did not hold), STEP_DURATION (30 s)
#     each, until the p99 of report or status passes 100 ms or a request goes unanswered;
#   - the reference: every 10th report also POSTed to a location nginx answers 204 itself,
#     in the same runs;
#   - the database's growth per million reports.
# Loopback only, bounded in count and time; everything it starts stops at the end.
#
#   bench/service.sh                 both databases
#   BACKENDS=sqlite bench/service.sh one of them
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
BUILD_DIR=${BUILD_DIR:-build}
bin=$root/$BUILD_DIR/bin
LAUNCHERS=${LAUNCHERS:-10000}
DURATION=${DURATION:-60}
STEP_DURATION=${STEP_DURATION:-30}
CEILING_UP=${CEILING_UP:-"15000 20000 30000 40000 60000"}
CEILING_DOWN=${CEILING_DOWN:-"7500 5000 2500"}
BACKENDS=${BACKENDS:-"sqlite postgresql"}
THREADS=${THREADS:-8}
# The service's --workers: its default unless given. Each upstream connection holds one of
# them for as long as nginx keeps it, so more of them hold more launchers (bench/README.md).
SERVICE_WORKERS=${SERVICE_WORKERS:-}

BUILD_TARGETS="norva-service norva-release service_load" scripts/build >/dev/null
# One socket per simulated launcher, in the load generator and across nginx's workers.
ulimit -Hn 1048576 2>/dev/null || true
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true

work=$(mktemp -d)
chmod 755 "$work"
front_pid= pg_dir=
cleanup() {
  if [ -n "$front_pid" ]; then kill "$front_pid" 2>/dev/null || true; wait "$front_pid" 2>/dev/null || true; fi
  if [ -n "$pg_dir" ]; then scripts/postgres-cluster stop "$pg_dir" >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/src"
head -c 65536 /dev/urandom >"$work/src/world.pak"
pub=$(scripts/dev-key "$work/release.key")
"$bin/norva-release" publish --src "$work/src" --store "$work/store" --version 20270115-090000 \
  --build-id bench --key "$work/release.key" 2>/dev/null

query() {  # URL SQL: one value
  case "$1" in
    sqlite:*) sqlite3 "${1#sqlite:}" "$2" ;;
    *) psql -X -At -d "$1" -c "$2" ;;
  esac
}

report_bytes() {  # URL: the bytes of the reports table and its indexes
  case "$1" in
    sqlite:*) query "$1" "SELECT SUM(pgsize) FROM dbstat WHERE name IN ('reports', 'reports_by_time', 'reports_by_source')" ;;
    *) query "$1" "SELECT pg_total_relation_size('reports')" ;;
  esac
}

field() {  # FILE KIND KEY
  python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(d[sys.argv[2]][sys.argv[3]])' "$@"
}
status_count() {  # FILE KIND STATUS
  python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(d[sys.argv[2]]["statuses"].get(sys.argv[3], 0))' "$@"
}

# Launchers per load process: each holds one socket per launcher, under its file limit.
per_process=$(( $(ulimit -n) - 1000 ))
[ "$per_process" -gt 15000 ] && per_process=15000

load() {  # FRONT LAUNCHERS SECONDS OUT: several processes from disjoint addresses, merged
  local port=${1##*:} n=$2 procs i first count pids=()
  port=${port%%/*}
  procs=$(( (n + per_process - 1) / per_process ))
  for ((i = 0; i < procs; i++)); do
    count=$(( n / procs + (i < n % procs ? 1 : 0) ))
    first=$(( (127 << 24) + (1 << 16) + 1 + i * per_process ))
    "$bin/service_load" --target "127.0.0.1:$port" --launchers "$count" --duration "$3" \
      --ramp "$(($3 / 3))" --threads "$(( THREADS / procs > 2 ? THREADS / procs : 2 ))" \
      --reference-path /reference --reference-every 3 --raw 1 \
      --first "$((first >> 24 & 255)).$((first >> 16 & 255)).$((first >> 8 & 255)).$((first & 255))" \
      >"$4.$i" &
    pids+=($!)
  done
  wait "${pids[@]}"
  python3 - "$4" "$procs" <<'PY'
import json, math, sys
out, procs = sys.argv[1], int(sys.argv[2])
parts = [json.load(open(f"{out}.{i}")) for i in range(procs)]
merged = {"launchers": sum(p["launchers"] for p in parts), "processes": procs}
for kind in ("report", "status", "crash", "reference"):
    raw = sorted(v for p in parts for v in p[kind]["raw_ms"])
    rank = lambda q: raw[max(0, math.ceil(q / 100 * len(raw)) - 1)] if raw else 0
    statuses = {}
    for p in parts:
        for k, v in p[kind]["statuses"].items():
            statuses[k] = statuses.get(k, 0) + v
    merged[kind] = {"answered": len(raw), "statuses": statuses,
                    "failures": sum(p[kind]["failures"] for p in parts),
                    "p50_ms": rank(50), "p99_ms": rank(99), "max_ms": raw[-1] if raw else 0}
json.dump(merged, open(out, "w"), indent=2)
PY
}

held() {  # FILE: whether report and status kept p99 under 100 ms with every request answered
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if all(d[k]["p99_ms"] < 100 and d[k]["failures"] == 0 and set(d[k]["statuses"]) <= {"200"} for k in ("report", "status")) else 1)' "$1"
}

summarise() {  # FILE LABEL
  local f=$1
  printf '%-30s report p50 %6.1f p99 %7.1f ms (%s ok, %s not)  status p99 %7.1f ms  crash p99 %7.1f ms  nginx 204 p99 %5.1f ms\n' \
    "$2" "$(field "$f" report p50_ms)" "$(field "$f" report p99_ms)" "$(status_count "$f" report 200)" \
    "$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))["report"]; print(sum(v for k,v in d["statuses"].items() if k!="200")+d["failures"])' "$f")" \
    "$(field "$f" status p99_ms)" "$(field "$f" crash p99_ms)" "$(field "$f" reference p99_ms)"
  python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print("   statuses:", {k: d[k]["statuses"] for k in ("report","status","crash")}, "no answer:", {k: d[k]["failures"] for k in ("report","status","crash")})' "$f"
}

for backend in $BACKENDS; do
  case "$backend" in
    sqlite) url=sqlite:$work/sqlite.db ;;
    postgresql)
      pg_dir=$work/pg
      admin=$(scripts/postgres-cluster start "$pg_dir")
      query "$admin" "CREATE DATABASE norva_bench" >/dev/null
      url=${admin/\/postgres/\/norva_bench}
      # The test cluster runs without fsync; a production server syncs every commit.
      query "$admin" "ALTER SYSTEM SET fsync = on" >/dev/null
      query "$admin" "SELECT pg_reload_conf()" >/dev/null
      ;;
    *) echo "service.sh: unknown backend $backend" >&2; exit 2 ;;
  esac
  BUILD_DIR=$BUILD_DIR scripts/run-service --dir "$work/run-$backend" --store "$work/store" \
    --pub "$pub" --db "$url" --reference ${SERVICE_WORKERS:+--workers "$SERVICE_WORKERS"} >"$work/front-$backend.out" 2>"$work/front-$backend.err" &
  front_pid=$!
  for _ in $(seq 300); do grep -q '^service-pid:' "$work/front-$backend.out" 2>/dev/null && break; sleep 0.1; done
  front=$(sed -n 's/^front: //p' "$work/front-$backend.out")
  service_pid=$(sed -n 's/^service-pid: //p' "$work/front-$backend.out")
  [ -n "$front" ] || { cat "$work/front-$backend.err" >&2; exit 1; }

  echo "== $backend: $LAUNCHERS launchers for $DURATION s through nginx ($front)"
  load "$front" "$LAUNCHERS" "$DURATION" "$work/goal-$backend.json"
  summarise "$work/goal-$backend.json" "$LAUNCHERS launchers"
  ok=$(status_count "$work/goal-$backend.json" report 200)
  crashes_ok=$(status_count "$work/goal-$backend.json" crash 200)
  rows=$(query "$url" "SELECT COUNT(*) FROM reports WHERE user_agent LIKE 'NorvaLansator/2 (bench-%'")
  crash_rows=$(query "$url" "SELECT COUNT(*) FROM crashes")
  echo "reports answered 200: $ok, rows: $rows, lost: $((ok > rows ? ok - rows : 0)); crash reports answered 200: $crashes_ok, rows: $crash_rows"
  echo "service memory: peak $(grep VmHWM /proc/"$service_pid"/status | awk '{print $2}') KiB, now $(grep VmRSS /proc/"$service_pid"/status | awk '{print $2}') KiB"

  # The ceiling: upwards from the goal while it holds, else downwards until it does.
  if held "$work/goal-$backend.json"; then steps=$CEILING_UP; ceiling=$LAUNCHERS; else steps=$CEILING_DOWN; ceiling=0; fi
  for n in $steps; do
    load "$front" "$n" "$STEP_DURATION" "$work/step-$backend-$n.json"
    summarise "$work/step-$backend-$n.json" "$n launchers ($STEP_DURATION s)"
    if held "$work/step-$backend-$n.json"; then
      [ "$n" -gt "$ceiling" ] && ceiling=$n
      [ "$steps" = "$CEILING_DOWN" ] && break
    elif [ "$steps" = "$CEILING_UP" ]; then
      break
    fi
  done
  echo "ceiling: $ceiling launchers held with p99 under 100 ms (of the steps tried)"
  echo "service memory after the ceiling runs: peak $(grep VmHWM /proc/"$service_pid"/status | awk '{print $2}') KiB"

  rows=$(query "$url" "SELECT COUNT(*) FROM reports")
  bytes=$(report_bytes "$url")
  echo "database: $rows reports in $bytes bytes (table and indexes): $(python3 -c "print(round($bytes / max(1, $rows) * 1e6 / 2**20))") MiB per million reports"


  kill "$front_pid"
  wait "$front_pid" 2>/dev/null || true
  front_pid=
  if [ "$backend" = postgresql ]; then
    scripts/postgres-cluster stop "$pg_dir" >/dev/null
    pg_dir=
  fi
done
