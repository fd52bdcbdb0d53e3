-- GET /plant/todayTask for the seeded users in turn, each request with its user's token.
-- Arguments: USERS_TSV (user id, token). A reply counts as failed unless it is HTTP 200 with
-- envelope code 200 and a non-empty list.
dofile("bench/support/wrk_replies.lua")

function init(args)
  tokens = read_tokens(args[1])
  -- Threads start at different users.
  i = (id * 7919) % #tokens
  failed = 0
end

function request()
  i = i % #tokens + 1
  return wrk.format("GET", "/plant/todayTask", { ["Authorization"] = "Bearer " .. tokens[i] })
end

function response(status, headers, body)
  if not is_good_list(status, body) then failed = failed + 1 end
end
