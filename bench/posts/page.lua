-- POST /post/page, each request with a random seeded user's token and a random page of the first 20.
-- Arguments: USERS_TSV (user id, token), PAGESIZE. A reply counts as failed unless it is HTTP 200
-- with envelope code 200 and a non-empty list.
dofile("bench/support/wrk_replies.lua")

function init(args)
  tokens = read_tokens(args[1])
  page_size = tonumber(args[2]) or 10
  -- Each thread its own sequence, so that threads do not ask in lockstep.
  math.randomseed(os.time() + id * 7919)
  failed = 0
end

function request()
  local token = tokens[math.random(#tokens)]
  local body = string.format('{"current":%d,"pageSize":%d}', math.random(20), page_size)
  return wrk.format("POST", "/post/page",
    { ["Authorization"] = "Bearer " .. token, ["Content-Type"] = "application/json" }, body)
end

function response(status, headers, body)
  if not is_good_list(status, body) then failed = failed + 1 end
end
