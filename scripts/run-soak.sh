#!/usr/bin/env bash
# Seeded randomized multi-device sync runs, split over parallel shards.
# `run-soak.sh [runs] [shards] [first seed]`; prints the runs and the faults found.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-2000}
shards=${2:-4}
from=${3:-1000}
per=$(( (runs + shards - 1) / shards ))
out=$(mktemp -d)
for ((i = 0; i < shards; i++)); do
  start=$(( from + i * per ))
  n=$(( per < runs - i * per ? per : runs - i * per ))
  (( n > 0 )) || continue
  (cd "$root" && SYNC_SOAK_RUNS=$n SYNC_SOAK_FROM=$start npm run --silent -w web soak >"$out/$i.log" 2>&1) &
done
wait
total=0
faulty=0
for f in "$out"/*.log; do
  line=$(grep -a "sync soak:" "$f" | head -1)
  echo "${line:-$(tail -5 "$f")}"
  grep -a "^  seed " "$f" || true
  r=$(sed -n 's/.*sync soak: \([0-9]*\) runs.*/\1/p' <<<"$line")
  x=$(sed -n 's/.*, \([0-9]*\) with faults.*/\1/p' <<<"$line")
  total=$(( total + ${r:-0} ))
  faulty=$(( faulty + ${x:-0} ))
done
echo "sync soak total: $total runs, $faulty with faults"
rm -rf "$out"
[ "$faulty" -eq 0 ]
