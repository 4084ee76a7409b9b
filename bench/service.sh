#!/usr/bin/env bash
# The service under a launch day's load, through nginx (scripts/run-service), on SQLite and
# on a throwaway PostgreSQL 15 cluster: service_load's simulated launchers, each from an
# address of its own in 127.0.0.0/8 (the rate limits keep their defaults), for a fixed time.
# For each database:
#   - the goal: LAUNCHERS (10,000) for DURATION (60 s): reports answered 200 and missing from
#     the database, p99 of report and status, the service's peak memory;
#   - the ceiling: more launchers, STEP_DURATION (30 s) each, until the p99 of report or
#     status passes 100 ms (at most CEILING_MAX launchers);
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
CEILING_STEPS=${CEILING_STEPS:-"20000 30000 40000 60000 80000"}
BACKENDS=${BACKENDS:-"sqlite postgresql"}
THREADS=${THREADS:-8}
# The service serves each upstream connection on a task of its own for as long as nginx keeps
# it, and nginx keeps up to 64 idle ones per worker process: the service needs more tasks
# than all of nginx's workers keep, or new connections wait behind idle ones (504 after 15 s).
SERVICE_WORKERS=${SERVICE_WORKERS:-4096}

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

load() {  # FRONT LAUNCHERS SECONDS OUT
  local port=${1##*:}
  port=${port%%/*}
  "$bin/service_load" --target "127.0.0.1:$port" --launchers "$2" --duration "$3" \
    --ramp "$(($3 / 6))" --threads "$THREADS" --reference-path /reference --reference-every 3 >"$4"
}

summarise() {  # FILE LABEL
  local f=$1
  printf '%-34s report p50 %6.1f p99 %6.1f ms (%s ok, %s other)  status p99 %6.1f ms  crash p99 %7.1f ms  nginx 204 p99 %6.1f ms\n' \
    "$2" "$(field "$f" report p50_ms)" "$(field "$f" report p99_ms)" "$(status_count "$f" report 200)" \
    "$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1]))["report"]; print(sum(v for k,v in d["statuses"].items() if k!="200")+d["failures"])' "$f")" \
    "$(field "$f" status p99_ms)" "$(field "$f" crash p99_ms)" "$(field "$f" reference p99_ms)"
}

for backend in $BACKENDS; do
  case "$backend" in
    sqlite) url=sqlite:$work/sqlite.db ;;
    postgresql)
      pg_dir=$work/pg
      admin=$(scripts/postgres-cluster start "$pg_dir")
      query "$admin" "CREATE DATABASE norva_bench" >/dev/null
      url=${admin/\/postgres/\/norva_bench}
      ;;
    *) echo "service.sh: unknown backend $backend" >&2; exit 2 ;;
  esac
  BUILD_DIR=$BUILD_DIR scripts/run-service --dir "$work/run-$backend" --store "$work/store" \
    --pub "$pub" --db "$url" --reference --workers "$SERVICE_WORKERS" >"$work/front-$backend.out" 2>"$work/front-$backend.err" &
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

  held=$LAUNCHERS
  for n in $CEILING_STEPS; do
    load "$front" "$n" "$STEP_DURATION" "$work/step-$backend-$n.json"
    summarise "$work/step-$backend-$n.json" "$n launchers ($STEP_DURATION s)"
    if python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d["report"]["p99_ms"] < 100 and d["status"]["p99_ms"] < 100 and d["report"]["failures"] == 0 else 1)' "$work/step-$backend-$n.json"; then
      held=$n
    else
      break
    fi
  done
  echo "ceiling: $held launchers held with p99 under 100 ms"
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
