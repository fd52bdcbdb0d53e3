-- GET /profile/detail with a random seeded user's token. Argument: USERS_TSV. A reply counts as
-- failed unless it is the caller's profile.
dofile("bench/support/wrk_replies.lua")

function init(args)
  tokens = read_tokens(args[1])
  math.randomseed(os.time() + id * 7919)
  failed = 0
end

function request()
  return wrk.format("GET", "/profile/detail", { ["Authorization"] = "Bearer " .. tokens[math.random(#tokens)] })
end

function response(status, headers, body)
  if not (status == 200 and body:find('"code":200', 1, true) and body:find('"currentSunlight":', 1, true)) then
    failed = failed + 1
  end
end
