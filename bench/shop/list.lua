-- GET /exchange/list, a random seeded user's token and a random page of 10 of the first 5.
-- Argument: USERS_TSV. A reply counts as failed unless it holds a non-empty list.
dofile("bench/support/wrk_replies.lua")

function init(args)
  tokens = read_tokens(args[1])
  math.randomseed(os.time() + id * 7919)
  failed = 0
end

function request()
  return wrk.format("GET", string.format("/exchange/list?current=%d&pageSize=10", math.random(5)),
    { ["Authorization"] = "Bearer " .. tokens[math.random(#tokens)] })
end

function response(status, headers, body)
  if not is_good_list(status, body) then failed = failed + 1 end
end
