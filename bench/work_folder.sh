# Sourced by the update benchmarks: `work_folder NAME GIB` makes $WORK (the WORK variable, or
# a folder NAME in the temporary folder), makes it absolute, and stops the script when less
# than GIB GiB are free there.
work_folder() {
  local name=$1 need=$2 free
  WORK=${WORK:-${TMPDIR:-/tmp}/$name}
  mkdir -p "$WORK"
  WORK=$(realpath "$WORK")
  free=$(df -Pk "$WORK" | awk 'NR == 2 { printf "%d", $4 / 1048576 }')
  echo "== free disk in $WORK: $free GiB (needs about $need)"
  if [ "$free" -lt "$need" ]; then
    echo "$(basename "$0"): not enough free disk in $WORK" >&2
    exit 1
  fi
}
