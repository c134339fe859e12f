#!/usr/bin/env bash
# The benchmark: bindery-cli against the floor, `cat` of the same files piped into
# `gzip -6`, and against the limit, the same bytes cut into one part per core, each
# compressed by libdeflate at level 6 in parallel; on generated corpora in a temporary
# folder. Prints one table per preset.
#   bench/run.sh [PRESET...]     (default: novel big big-auto big-unclosed footnotes many huge-file
#                                dense-markup unclosed-markup misnested-markup unclosed-plain)
# A preset named CORPUS-auto is that corpus converted with --paragraphs auto.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$PWD/build/bin/bindery-cli
corpus=$PWD/build/bin/bindery-corpus
timer=$PWD/build/bin/bindery-timed
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(novel big big-auto big-unclosed footnotes many huge-file dense-markup unclosed-markup misnested-markup unclosed-plain)
cores=$(nproc)

work=$(mktemp -d -t bindery-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# Runs a command once; prints "wall cpu rss", read around starting and reaping it alone.
timed() {
  "$timer" "$@"
}

# Runs a command RUNS times after one warm-up; prints "wall cpu rss" medians.
measure() {
  local runs=$1; shift
  "$@" >/dev/null 2>&1
  for _ in $(seq "$runs"); do
    timed "$@"
  done | medians
}

medians() {
  sort -n | awk '{w[NR]=$1; c[NR]=$2; r[NR]=$3} END {m=int((NR+1)/2); printf "%s %s %s\n", w[m], c[m], r[m]}'
}

# Runs shell scripts by turns, RUNS times after one warm-up each: this machine's speed
# drifts within a minute, so that the ratios compare runs made side by side. Prints "wall cpu
# rss" medians, a line for each script.
measure_by_turns() {
  local runs=$1 script
  shift
  for script in "$@"; do
    sh "$script" >/dev/null 2>&1
    : > "$script.times"
  done
  for _ in $(seq "$runs"); do
    for script in "$@"; do
      timed sh "$script" >> "$script.times"
    done
  done
  for script in "$@"; do
    medians < "$script.times"
  done
}

printf 'machine: %s, %s cores\n' "$(uname -m)" "$(nproc)"
# What the program holds before any text (Qt and its libraries): on a small input it is
# most of the peak, so memory is also given above it.
mkdir -p "$work/empty"
read -r _ _ base_rss < <(measure 3 "$cli" "$work/empty")
printf 'bindery-cli on an empty folder: peak RSS %.1f MB\n' "$(echo "$base_rss / 1024" | bc -l)"
for preset in "${presets[@]}"; do
  dir=$work/$preset
  options=
  case $preset in
    *-auto) options="--paragraphs auto" ;;
  esac
  "$corpus" "${preset%-auto}" "$dir"
  input=$(cat "$dir"/*.txt | wc -c)
  # A run of a few tens of milliseconds is at the mercy of the machine's moment: more of them.
  runs=5
  [ "$input" -ge 10000000 ] || runs=21
  # The limit: what the machine's cores do with the same bytes and nothing else to do.
  mkdir -p "$work/parts" "$work/parts.gz"
  cat "$dir"/*.txt > "$work/all.txt"
  split -n "$cores" "$work/all.txt" "$work/parts/part-"
  rm "$work/all.txt"
  printf 'exec "%s" %s "%s"\n' "$cli" "$options" "$dir" > "$work/bindery.sh"
  printf 'cat "%s"/*.txt | gzip -6 > "%s/floor.gz"\n' "$dir" "$work" > "$work/floor.sh"
  # Its output goes to a folder of its own: written beside the parts, it was taken for more
  # parts by the next run (refused at once, but started all the same).
  printf 'cd "%s"/parts; for p in part-*; do libdeflate-gzip -6 -c "$p" > ../parts.gz/"$p.gz" & done; wait\n' "$work" > "$work/limit.sh"
  {
    read -r b_wall b_cpu b_rss
    read -r f_wall f_cpu f_rss
    read -r l_wall l_cpu l_rss
  } < <(measure_by_turns "$runs" "$work/bindery.sh" "$work/floor.sh" "$work/limit.sh")
  book=$(stat -c %s "$dir/output.epub")
  gz=$(stat -c %s "$work/floor.gz")
  echo
  echo "## $preset: $(ls "$dir"/*.txt | wc -l) files, $input bytes (median of $runs runs after a warm-up)"
  printf '| %-22s | %9s | %9s | %12s | %12s |\n' "" "wall s" "CPU s" "peak RSS MB" "output bytes"
  printf '|%s|%s|%s|%s|%s|\n' "------------------------" "-----------" "-----------" "--------------" "--------------"
  printf '| %-22s | %9.3f | %9.3f | %12.1f | %12d |\n' "bindery-cli" "$b_wall" "$b_cpu" "$(echo "$b_rss / 1024" | bc -l)" "$book"
  printf '| %-22s | %9.3f | %9.3f | %12.1f | %12d |\n' "floor: cat | gzip -6" "$f_wall" "$f_cpu" "$(echo "$f_rss / 1024" | bc -l)" "$gz"
  limit_bytes=$(cat "$work"/parts.gz/*.gz | wc -c)
  printf '| %-22s | %9.3f | %9.3f | %12.1f | %12d |\n' "limit: libdeflate -6 x$cores" "$l_wall" "$l_cpu" "$(echo "$l_rss / 1024" | bc -l)" "$limit_bytes"
  printf 'ratios: wall bindery/floor %.3f; wall bindery/limit %.3f; book/gzip size %.4f; peak RSS/input %.2f (above the empty run %.2f)\n' \
    "$(echo "$b_wall / $f_wall" | bc -l)" "$(echo "$b_wall / $l_wall" | bc -l)" "$(echo "$book / $gz" | bc -l)" \
    "$(echo "$b_rss * 1024 / $input" | bc -l)" "$(echo "($b_rss - $base_rss) * 1024 / $input" | bc -l)"
  rm -rf "$dir" "$work/floor.gz" "$work/parts" "$work/parts.gz"
done
