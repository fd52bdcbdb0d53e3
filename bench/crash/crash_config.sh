# What the crash audit and the backup audit share, sourced inside scripts/test (its services'
# variables set) with POOL set: the server's config for one engine, and the check that the
# server answers.

crash_config() {  # engine dir port
  local engine="$1" dir="$2" port="$3" bucket="crash-$1-$RANDOM"
  cat <<CONFIG
jwt:
  signing-key: crash-audit-key-0123456789abcdef0123456789
  expires-time: 7d
  buffer-time: 1d
  issuer: brivanta
system:
  addr: $port
  db-type: $engine
  router-prefix: ""
  oss-type: minio
  admin-addr: ""
redis:
  addr: "$BRIVANTA_TEST_REDIS_ADDR"
logger:
  level: warn
  format: console
  director: $dir/log
  show-line: false
  log-in-console: false
  retention-day: 0
minio:
  endpoint: "$BRIVANTA_TEST_S3_ENDPOINT"
  access-key-id: "$BRIVANTA_TEST_S3_ACCESS_KEY"
  access-key-secret: "$BRIVANTA_TEST_S3_SECRET_KEY"
  bucket-name: $bucket
  use-ssl: false
  base-path: crash
  bucket-url: "http://$BRIVANTA_TEST_S3_ENDPOINT/$bucket"
# Many requests from one address at full speed: the rate limits are off.
$LIMITS_OFF
CONFIG
  local section host port_ user password db extra
  case "$engine" in
    sqlite) section=sqlite host="$dir/data" port_="" user="" password="" db=crash extra="" ;;
    pgsql) section=pgsql host="$BRIVANTA_TEST_PG_HOST" port_="$BRIVANTA_TEST_PG_PORT" user="$BRIVANTA_TEST_PG_USER"
           password="$BRIVANTA_TEST_PG_PASSWORD" db="$BRIVANTA_TEST_PG_DB" extra="sslmode=disable" ;;
    mysql) section=mysql host="$BRIVANTA_TEST_MYSQL_HOST" port_="$BRIVANTA_TEST_MYSQL_PORT"
           user="$BRIVANTA_TEST_MYSQL_USER" password="$BRIVANTA_TEST_MYSQL_PASSWORD" db="$BRIVANTA_TEST_MYSQL_DB"
           extra="charset=utf8mb4" ;;
  esac
  cat <<CONFIG
$section:
  prefix: brivanta_
  singular: true
  host: "$host"
  port: "$port_"
  user: "$user"
  password: "$password"
  db-name: $db
  config: "$extra"
  log-mode: silent
  max-idle-conns: $POOL
  max-open-conns: $POOL
CONFIG
}

# The server answers a request that reads the database.
answers() {  # url token
  curl -s --max-time 30 -H "Authorization: Bearer $2" "$1/exchange/list?current=1&pageSize=1" | grep -q '"code":200'
}
