-- GET /plant/todayTask for the seeded users in turn, each request with its user's token.
-- Arguments: USERS_TSV (user id, token). A reply counts as failed unless it is HTTP 200 with
-- envelope code 200 and a non-empty list.
local threads = {}
local next_id = 0

function setup(thread)
  thread:set("id", next_id)
  next_id = next_id + 1
  table.insert(threads, thread)
end

function init(args)
  tokens = {}
  for line in io.lines(args[1]) do
    local _, token = line:match("^([^\t]+)\t([^\t]+)")
    if token then table.insert(tokens, token) end
  end
  -- Threads start at different users.
  i = (id * 7919) % #tokens
  failed = 0
end

function request()
  i = i % #tokens + 1
  return wrk.format("GET", "/plant/todayTask", { ["Authorization"] = "Bearer " .. tokens[i] })
end

function response(status, headers, body)
  -- Both marks sit at the start of a good reply: {"code":200,"data":{"list":[{...
  if status ~= 200 or not body:find('"code":200', 1, true) or not body:find('"list":[{', 1, true) then
    failed = failed + 1
  end
end

function done(summary, latency, requests)
  local total = 0
  for _, t in ipairs(threads) do total = total + t:get("failed") end
  io.write(string.format("failed_replies: %d\n", total))
end
