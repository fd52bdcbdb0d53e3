# What the load benchmarks' run scripts share, sourced after they have set BENCH (their name in
# messages), TMP (a scratch directory, removed at exit), SERVER_BIN, TOOL (the seeder and floor
# program), POOL, THREADS, CONNECTIONS and DURATION, inside scripts/test (its services' variables
# set): the server's start and stop, free ports, the config file, wrk and floor turns with their
# figures gathered in R, medians and ratios.

die() { echo "$BENCH: $*" >&2; exit 1; }

SERVER_PID=""
stop_server() {
  local i
  [ -n "$SERVER_PID" ] || return 0
  kill -TERM "$SERVER_PID" 2>/dev/null
  for ((i = 0; i < 50; i++)); do
    kill -0 "$SERVER_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -KILL "$SERVER_PID" 2>/dev/null
  wait "$SERVER_PID" 2>/dev/null
  SERVER_PID=""
}
cleanup() {
  trap - EXIT INT TERM HUP
  stop_server
  rm -rf "$TMP"
}
trap 'rc=$?; cleanup; exit $rc' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

TAKEN=" "
free_port() {  # sets the variable named $1
  local p
  while :; do
    p=$((10000 + RANDOM % 22768))
    case "$TAKEN" in *" $p "*) continue ;; esac
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      TAKEN+="$p "
      printf -v "$1" '%s' "$p"
      return 0
    fi
  done
}

LIMITS_OFF="limits:
  sign-in: {per-minute: 0}
  lookups: {per-minute: 0}
  writes: {per-minute: 0}
  paid-calls: {per-minute: 0}
  reads: {per-minute: 0}
  classify-per-day: 0
  failed-sign-ins: 0"

write_config() {  # engine dir port log-mode
  local engine="$1" dir="$2" port="$3" mode="$4"
  cat <<CONFIG
jwt:
  signing-key: $BENCH-benchmark-key-0123456789abcdef0123456789
  expires-time: 7d
  buffer-time: 1d
  issuer: brivanta
system:
  addr: $port
  db-type: $engine
  router-prefix: ""
  oss-type: local
redis:
  addr: "$BRIVANTA_TEST_REDIS_ADDR"
logger:
  level: warn
  format: console
  director: $dir/log
  show-line: false
  log-in-console: false
  retention-day: 0
  access-log: ${ACCESS_LOG:-false}
http:
  worker-threads: 0
CONFIG
  # Load benchmarks drive a few users at full speed from one address: the rate limits are off
  # unless the benchmark measures them (it sets LIMITS_YAML).
  printf '%s\n' "${LIMITS_YAML:-$LIMITS_OFF}"
  if [ "$engine" = sqlite ]; then
    cat <<CONFIG
sqlite:
  prefix: brivanta_
  singular: true
  host: $dir/data
  db-name: bench
  log-mode: $mode
  max-idle-conns: $POOL
  max-open-conns: $POOL
CONFIG
  else
    cat <<CONFIG
pgsql:
  prefix: brivanta_
  singular: true
  host: $BRIVANTA_TEST_PG_HOST
  port: "$BRIVANTA_TEST_PG_PORT"
  user: $BRIVANTA_TEST_PG_USER
  password: "$BRIVANTA_TEST_PG_PASSWORD"
  db-name: $BRIVANTA_TEST_PG_DB
  config: "sslmode=disable"
  log-mode: $mode
  max-idle-conns: $POOL
  max-open-conns: $POOL
CONFIG
  fi
}

start_server() {  # config output
  (cd "$(dirname "$1")" && exec env BRIVANTA_MODE=release "$SERVER_BIN" -c "$1") >"$2" 2>&1 &
  SERVER_PID=$!
  local port i
  port="$(awk '/^  addr: [0-9]/ {print $2; exit}' "$1")"
  for ((i = 0; i < 300; i++)); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    kill -0 "$SERVER_PID" 2>/dev/null || { tail -n 30 "$2" >&2; die "the server exited at start"; }
    sleep 0.1
  done
  tail -n 30 "$2" >&2
  die "the server did not listen on 127.0.0.1:$port within 30s"
}

statements() { grep -c '\[rows:' "$1" 2>/dev/null || true; }

declare -A R
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
ms() {  # wrk latency text in milliseconds
  awk -v t="$1" 'BEGIN { n = t + 0; if (t ~ /us$/) n /= 1000; else if (t ~ /ms$/) n += 0; else if (t ~ /s$/) n *= 1000; printf "%.2f", n }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "n/a" }'; }

run_wrk() {  # key url script args...
  local key="$1" url="$2" script="$3" out="$TMP/wrk-$1-$RANDOM.txt"
  shift 3
  wrk -t"$THREADS" -c"$CONNECTIONS" -d"${DURATION}s" --latency -s "$script" "$url" -- "$@" >"$out" 2>&1 ||
    { cat "$out" >&2; die "wrk failed on $url"; }
  local rps p50 p99 failed refused non2xx sockets
  rps="$(awk '/^Requests\/sec:/ {print $2}' "$out")"
  [ -n "$rps" ] || { cat "$out" >&2; die "no result from wrk on $url"; }
  p50="$(ms "$(awk '$1 == "50%" {print $2}' "$out")")"
  p99="$(ms "$(awk '$1 == "99%" {print $2}' "$out")")"
  failed="$(awk '/^failed_replies:/ {print $2}' "$out")"
  # Business refusals (a shop's "sold out"), counted apart by scripts that tell them from failures.
  refused="$(awk '/^refused_replies:/ {print $2}' "$out")"
  non2xx="$(awk '/Non-2xx or 3xx responses:/ {print $NF}' "$out")"
  sockets="$(awk '/Socket errors:/ {sub(/^ *Socket errors: */, ""); print}' "$out")"
  R[$key.rps]+=" $rps"
  R[$key.p50]+=" $p50"
  R[$key.p99]+=" $p99"
  R[$key.failed]=$(( ${R[$key.failed]:-0} + ${failed:-1} ))
  R[$key.refused]=$(( ${R[$key.refused]:-0} + ${refused:-0} ))
  R[$key.notes]+="${non2xx:+non-2xx $non2xx; }${sockets:+socket errors: $sockets; }"
}

run_floor() {  # key floor-arguments... (CONNECTIONS and DURATION follow them)
  local key="$1" out="$TMP/floor-$1-$RANDOM.txt" rate failed
  shift
  "$TOOL" floor "$@" "$CONNECTIONS" "$DURATION" >"$out" 2>&1 || { cat "$out" >&2; die "floor $key failed"; }
  rate="$(sed -n 's/.*rate=\([0-9.]*\).*/\1/p' "$out" | tail -n 1)"
  failed="$(sed -n 's/.*failed=\([0-9]*\).*/\1/p' "$out" | tail -n 1)"
  [ -n "$rate" ] || { cat "$out" >&2; die "no result from the floor $key"; }
  R[$key.floor]+=" $rate"
  R[$key.floorfailed]=$(( ${R[$key.floorfailed]:-0} + ${failed:-0} ))
  return 0
}
