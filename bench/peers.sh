#!/usr/bin/env bash
# Measures the update engine against its peers, all in one run on this machine, on the
# release pair that release_pair makes from a fixed seed (about 2 GiB a folder). Every
# figure is a ratio against its peer measured in the same run:
#   full verification        apply_bench (FullVerify) / sha256sum and openssl dgst -sha256
#                            run over the same files one after the other
#   up-to-date check         apply_bench: 20,000 files whose state is known
#   fresh install of A       norva-release fetch from norva-patch-server and from nginx
#                            serving the store as static files / dd conv=fsync of as many
#                            bytes; bytes written / the release's bytes
#   small files              a fresh install of 20,000 files of 4 KiB / rsync --fsync
#   update A -> B            norva-release fetch / casync extract (A as seed, HTTP store of B
#                            behind nginx) / rsync --no-whole-file from an rsync daemon, all
#                            on loopback; bytes downloaded / planned / casync's
#   update A -> C            every byte from local files / dd conv=fsync of as many bytes
#   forwarding               forwarding_bench: forwarded / direct loopback throughput
#   peak memory              a fresh install of a 4 GiB release (/usr/bin/time)
# Each release it publishes comes after the last (the store refuses older versions).
# The fresh installs and dd, and the small-file installs and rsync, take turns in changing
# order, and each keeps its best time.
# It needs about 30 GiB free where the data goes (checked first), nginx, casync and rsync.
usage() {
  cat >&2 <<'USAGE'
usage: bench/peers.sh   (after scripts/build; no arguments)
  WORK=folder  where the data goes (default: the temporary folder; needs about 30 GiB free)
  SEED=n       another release pair
  KEEP=1       keeps the data
USAGE
  exit 2
}
[ $# -eq 0 ] || usage
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=$(realpath "${BUILD_DIR:-build}/bin")
SEED=${SEED:-1}
source bench/work_folder.sh
work_folder norva-peers 30

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  [ "${KEEP:-0}" = 1 ] || rm -rf "$WORK"
}
trap cleanup EXIT

now() { date +%s%N; }
# Wall seconds of a command, its output discarded.
timed() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1
  t1=$(now)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
bytes_of() { find "$1" -type f -not -path '*/.norva/*' -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
report() { printf '%-34s %s\n' "$1" "$2"; }

echo "== data (seed $SEED) in $WORK"
[ -d "$WORK/A" ] && [ -d "$WORK/B" ] && [ -d "$WORK/C" ] ||
  "$BIN/release_pair" "$WORK" --seed "$SEED" --sets ABC
A_BYTES=$(bytes_of "$WORK/A")

echo "== full verification, data in the page cache ($(nproc) cores)"
find "$WORK/A" -type f -print0 | sort -z >"$WORK/files"
xargs -0 cat <"$WORK/files" >/dev/null
# Best of three runs each: other work on the machine only ever slows a run down.
best() { sort -g | head -1; }
# Sets the variable named $1 to the smaller of its value (if any) and $2.
keep_best() { printf -v "$1" '%s' "$(printf '%s\n' ${!1} "$2" | best)"; }
t_sha=$(for i in 1 2 3; do timed xargs -0 sha256sum <"$WORK/files"; echo; done | best)
t_ossl=$(for i in 1 2 3; do timed xargs -0 openssl dgst -sha256 <"$WORK/files"; echo; done | best)
engine_bps=$(NORVA_BENCH_DIR="$WORK/A" "$BIN/apply_bench" --benchmark_filter=BM_FullVerify \
  --benchmark_repetitions=3 --benchmark_format=json 2>/dev/null | python3 -c \
  'import json, sys
runs = [b for b in json.load(sys.stdin)["benchmarks"] if b.get("run_type") == "iteration"]
print(max(b["bytes_per_second"] for b in runs))')
sha_bps=$(awk -v b="$A_BYTES" -v t="$t_sha" 'BEGIN { print b / t }')
ossl_bps=$(awk -v b="$A_BYTES" -v t="$t_ossl" 'BEGIN { print b / t }')
report "engine MiB/s" "$(awk -v v="$engine_bps" 'BEGIN { printf "%.0f", v / 1048576 }')"
report "sha256sum MiB/s" "$(awk -v v="$sha_bps" 'BEGIN { printf "%.0f", v / 1048576 }')"
report "openssl dgst MiB/s" "$(awk -v v="$ossl_bps" 'BEGIN { printf "%.0f", v / 1048576 }')"
report "engine / sha256sum (>= 7)" "$(ratio "$engine_bps" "$sha_bps")"
report "engine / openssl (>= 2)" "$(ratio "$engine_bps" "$ossl_bps")"

echo "== up-to-date check of 20,000 files"
"$BIN/apply_bench" --benchmark_filter=BM_UpToDate --benchmark_format=json 2>/dev/null |
  python3 -c 'import json, sys
b = json.load(sys.stdin)["benchmarks"][0]
print("%-34s %.3f s (< 0.3), %d bytes read" % ("time", b["real_time"] / 1000, b["bytes_hashed"]))'

echo "== store and patch server"
rm -rf "$WORK/store" "$WORK"/inst-* "$WORK"/upd-* "$WORK"/casync* "$WORK/rsync-out" "$WORK/nginx" "$WORK/www" \
  "$WORK/S"
[ -f "$WORK/key" ] || "$BIN/norva-release" keygen "$WORK/key" >"$WORK/pub"
PUB=$(tr -d '[:space:]' <"$WORK/pub")
publish() {
  "$BIN/norva-release" publish --key "$WORK/key" --src "$WORK/$1" --store "$WORK/store" \
    --version "$2" --build-id "$2" >/dev/null 2>&1
}
PS_PORT=$(free_port)
"$BIN/norva-patch-server" --store "$WORK/store" --listen "127.0.0.1:$PS_PORT" >/dev/null &
pids+=($!)
BASE="http://127.0.0.1:$PS_PORT/v2"
fetch() { "$BIN/norva-release" fetch --base "$BASE" --pub "$PUB" --dir "$1" 2>"$WORK/fetch.err"; }
downloaded() { python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["Downloaded"])' "$1"; }

# nginx serves the store as static files (the production layout) and casync's store.
mkdir -p "$WORK/casync" "$WORK/nginx/logs" "$WORK/www"
ln -sfn "$WORK/store" "$WORK/www/v2"
ln -sfn "$WORK/casync" "$WORK/www/casync"
NG_PORT=$(free_port)
cat >"$WORK/nginx/nginx.conf" <<EOF
daemon off;
worker_processes 4;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/logs/error.log;
events { worker_connections 256; }
http {
  log_format sent '\$body_bytes_sent';
  access_log $WORK/nginx/logs/access.log sent;
  sendfile on;
  keepalive_requests 100000;
  server { listen 127.0.0.1:$NG_PORT; root $WORK/www; }
}
EOF
nginx -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
pids+=($!)
sleep 0.5
STATIC="http://127.0.0.1:$NG_PORT/v2"
# Wall seconds and bytes written (file system outputs) of an install: "SECONDS BYTES".
installed() {
  /usr/bin/time -f '%e %O' -o "$WORK/io" "$BIN/norva-release" fetch --base "$1" --pub "$PUB" \
    --dir "$2" >/dev/null 2>"$WORK/fetch.err"
  awk '{ printf "%s %.0f\n", $1, $2 * 512 }' "$WORK/io"
}
dd_time() {
  local t
  t=$(timed dd if=/dev/zero of="$WORK/dd.bin" bs=1M count=$(($1 / 1048576)) conv=fsync)
  rm -f "$WORK/dd.bin"
  echo "$t"
}

echo "== fresh install of A"
publish A 20260101-000001
# The installs and dd take turns, in one order and then in the other, and each keeps its best
# time: on a disk whose syncs grow slower as the run goes on, as this machine's did, one
# fixed order favours whichever goes first.
t_fresh= t_static= t_dd=
fresh_turn() {
  local t
  rm -rf "$WORK/inst-A" "$WORK/inst-A-static"
  sync
  case $1 in
    ps) read -r t w_fresh < <(installed "$BASE" "$WORK/inst-A") && keep_best t_fresh "$t" ;;
    ng) read -r t w_static < <(installed "$STATIC" "$WORK/inst-A-static") && keep_best t_static "$t" ;;
    dd) keep_best t_dd "$(dd_time "$A_BYTES")" ;;
  esac
}
for turn in ps ng dd dd ng ps; do fresh_turn "$turn"; done
rm -rf "$WORK/inst-A-static"
report "engine s (patch server / nginx)" "$t_fresh / $t_static"
report "dd conv=fsync s" "$t_dd"
report "speed vs dd, patch server (>= 0.6)" "$(ratio "$t_dd" "$t_fresh")"
report "speed vs dd, nginx (>= 0.6)" "$(ratio "$t_dd" "$t_static")"
report "written / release bytes (<= 1.9)" "$(ratio "$w_fresh" "$A_BYTES") / $(ratio "$w_static" "$A_BYTES")"

echo "== small files: fresh install of 20,000 files of 4 KiB"
python3 - "$WORK/S" <<'PY'
import os, random, sys
rng = random.Random(7)
for i in range(20000):
    d = os.path.join(sys.argv[1], "d%03d" % (i % 200))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d.dat" % i), "wb") as f:
        f.write(rng.randbytes(4096))
PY
publish S 20260101-000002
RS_PORT=$(free_port)
cat >"$WORK/rsyncd.conf" <<EOF
pid file = $WORK/rsyncd.pid
use chroot = no
[B]
  path = $WORK/B
  read only = yes
[S]
  path = $WORK/S
  read only = yes
EOF
rsync --daemon --no-detach --config="$WORK/rsyncd.conf" --port="$RS_PORT" --address=127.0.0.1 &
pids+=($!)
sleep 0.5
# Taking turns, best time each, as above: three rounds, each of the three in every place once.
t_small= t_small_static= t_rsync_small=
small_turn() {
  local t
  rm -rf "$WORK/inst-S" "$WORK/rsync-S"
  sync
  case $1 in
    ps) read -r t _ < <(installed "$BASE" "$WORK/inst-S") && keep_best t_small "$t" ;;
    ng) read -r t _ < <(installed "$STATIC" "$WORK/inst-S") && keep_best t_small_static "$t" ;;
    rs) keep_best t_rsync_small "$(timed rsync -a --fsync "rsync://127.0.0.1:$RS_PORT/S/" "$WORK/rsync-S/")" ;;
  esac
}
for turn in ps ng rs ng rs ps rs ps ng; do small_turn "$turn"; done
rm -rf "$WORK/inst-S" "$WORK/rsync-S"
report "engine s (patch server / nginx)" "$t_small / $t_small_static"
report "rsync --fsync s" "$t_rsync_small"
report "engine / rsync, patch server (<= 0.5)" "$(ratio "$t_small" "$t_rsync_small")"
report "engine / rsync, nginx (<= 0.5)" "$(ratio "$t_small_static" "$t_rsync_small")"

echo "== update A -> B on loopback"
publish B 20260101-000003
cp -a "$WORK/inst-A" "$WORK/upd-B"
sync
t0=$(now)
fetch "$WORK/upd-B" >"$WORK/result.json"
t_engine=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
planned=$(sed -n 's/^planning: .* files to patch, \([0-9]*\) bytes to download$/\1/p' "$WORK/fetch.err")
got_B=$(downloaded "$WORK/result.json")
report "planned / downloaded bytes" "$planned / $got_B"

casync make --store="$WORK/casync/store.castr" --chunk-size=131072:524288:2097152 \
  "$WORK/casync/B.caidx" "$WORK/B" >/dev/null
: >"$WORK/nginx/logs/access.log"
sync
t_casync=$(timed casync extract --store="http://127.0.0.1:$NG_PORT/casync/store.castr" \
  --seed="$WORK/A" "http://127.0.0.1:$NG_PORT/casync/B.caidx" "$WORK/casync-out")
casync_bytes=$(awk '{ s += $1 } END { printf "%.0f", s }' "$WORK/nginx/logs/access.log")

cp -a "$WORK/A" "$WORK/rsync-out"
sync
t_rsync=$(timed rsync -a --no-whole-file "rsync://127.0.0.1:$RS_PORT/B/" "$WORK/rsync-out/")
report "engine / casync / rsync s" "$t_engine / $t_casync / $t_rsync"
report "engine / casync (<= 0.3)" "$(ratio "$t_engine" "$t_casync")"
report "engine / rsync (<= 1.5)" "$(ratio "$t_engine" "$t_rsync")"
report "downloaded / planned (= 1)" "$(ratio "$got_B" "$planned")"
report "downloaded / casync's bytes" "$(ratio "$got_B" "$casync_bytes")"

echo "== update A -> C, every byte from local files"
publish C 20260101-000004
cp -a "$WORK/inst-A" "$WORK/upd-C"
C_BYTES=$(($(bytes_of "$WORK/C") - A_BYTES)) # the copies: what is written
sync
t0=$(now)
fetch "$WORK/upd-C" >"$WORK/result.json"
t_local=$(awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
report "downloaded bytes" "$(downloaded "$WORK/result.json")"
t_dd=$(dd_time "$C_BYTES")
report "engine s / dd s" "$t_local / $t_dd"
report "speed vs dd (>= 0.6)" "$(ratio "$t_dd" "$t_local")"

echo "== forwarding, 1 GiB each way"
"$BIN/forwarding_bench" --benchmark_filter='BM_(Upload|Download)' --benchmark_format=json \
  2>/dev/null | python3 -c 'import json, sys
for b in json.load(sys.stdin)["benchmarks"]:
    if b.get("run_type") != "iteration": continue
    print("%-34s %.2f / %.2f GiB/s direct: %.2f (>= 0.8)" % (b["name"].split("/")[0],
          b["forwarded_GiB/s"], b["direct_GiB/s"], b["forwarded/direct"]))'

echo "== peak memory of a fresh install of a 4 GiB release"
rm -rf "$WORK/A" "$WORK/B" "$WORK/C" "$WORK/S" "$WORK"/upd-* "$WORK"/inst-* "$WORK"/casync* \
  "$WORK/rsync-out"
"$BIN/release_pair" "$WORK/big" --seed "$SEED" --scale 2 --sets A >/dev/null
"$BIN/norva-release" publish --key "$WORK/key" --src "$WORK/big/A" --store "$WORK/store" \
  --version 20260101-000005 --build-id big >/dev/null 2>&1
/usr/bin/time -f '%M' -o "$WORK/rss" "$BIN/norva-release" fetch --base "$BASE" --pub "$PUB" \
  --dir "$WORK/inst-big" >/dev/null 2>&1
manifest=$(ls -t "$WORK"/store/manifests/* | head -1)
report "peak RSS MiB (< 200 + manifest)" "$(awk '{ printf "%.0f", $1 / 1024 }' "$WORK/rss")"
report "manifest JSON MiB" "$(zcat "$manifest" | wc -c | awk '{ printf "%.1f", $1 / 1048576 }')"
