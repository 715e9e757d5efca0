# The helpers bench/run and bench/against share: sourced, with $work set to a scratch folder.

say() { printf '%s\n' "$*" >&2; }

# Every value of KEY in the runs (not the aggregates) of benchmark NAME in a Google
# Benchmark JSON file, one a line.
bench_values() {
  local v
  v=$(awk -v name="\"name\": \"$2\"," -v key="\"$3\":" '
    index($0, name) { found = 1 }
    found && /"run_type": "aggregate"/ { found = 0 }
    found && index($0, key) { v = $2; gsub(/[",]/, "", v); print v; found = 0 }' "$1")
  [[ -n $v ]] || { say "bench: no $3 of $2 in $(basename "$1")"; exit 1; }
  printf '%s\n' "$v"
}
bench_value() { bench_values "$@" | head -n 1; }

# Field KEY ("captures", "cpu time", ...) of the --stats line in FILE.
stat_value() {
  local v
  v=$(sed -n "s/.*[:,] $2 \([0-9.]*\).*/\1/p" "$1" | tail -n 1)
  [[ -n $v ]] || { say "bench: no '$2' in $(basename "$1"):"; cat "$1" >&2; exit 1; }
  printf '%s\n' "$v"
}

calc() { awk "BEGIN { printf \"%.${2:-3}f\", $1 }"; }
# PASS when "VALUE OP LIMIT" holds (OP is <= or >=).
verdict() { awk -v v="$1" -v l="$3" -v op="$2" \
  'BEGIN { ok = op == "<=" ? v <= l : v >= l; print ok ? "PASS" : "MISS" }'; }

# Samples: a named list of numbers, one a line in $work/samples/NAME.
add() { printf '%s\n' "$2" >>"$work/samples/$1"; }
median() { sort -g "$work/samples/$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# "min–median–max" of samples NAME, with DIGITS decimals.
spread() {
  local digits=${2:-2}
  printf '%s–%s–%s' "$(calc "$(sort -g "$work/samples/$1" | head -n 1)" "$digits")" \
    "$(calc "$(median "$1")" "$digits")" "$(calc "$(sort -g "$work/samples/$1" | tail -n 1)" "$digits")"
}
