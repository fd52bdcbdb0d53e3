-- A GET route with a random seeded user's token. Arguments: USERS_TSV, PATH, MARKER. A reply
-- counts as failed unless it is HTTP 200 with envelope code 200 and holds MARKER.
dofile("bench/support/wrk_replies.lua")

function init(args)
  tokens = read_tokens(args[1])
  path = args[2]
  marker = args[3]
  math.randomseed(os.time() + id * 7919)
  failed = 0
end

function request()
  return wrk.format("GET", path, { ["Authorization"] = "Bearer " .. tokens[math.random(#tokens)] })
end

function response(status, headers, body)
  if not (status == 200 and body:find('"code":200', 1, true) and body:find(marker, 1, true)) then
    failed = failed + 1
  end
end
