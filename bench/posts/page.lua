-- POST /post/page, each request with a random seeded user's token and a random page of the first 20.
-- Arguments: USERS_TSV (user id, token), PAGESIZE. A reply counts as failed unless it is HTTP 200
-- with envelope code 200 and a non-empty list.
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
  if status ~= 200 or not body:find('"code":200', 1, true) or not body:find('"list":[{', 1, true) then
    failed = failed + 1
  end
end

function done(summary, latency, requests)
  local total = 0
  for _, t in ipairs(threads) do total = total + t:get("failed") end
  io.write(string.format("failed_replies: %d\n", total))
end
