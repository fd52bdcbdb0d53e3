-- What the benchmarks' wrk scripts share, loaded with dofile from the checkout's root: each
-- thread's id, the failed replies counted per thread and summed at the end, and the tokens of a
-- seeded TSV list.
bench_threads = {}
local next_id = 0

function setup(thread)
  thread:set("id", next_id)
  next_id = next_id + 1
  table.insert(bench_threads, thread)
end

function done(summary, latency, requests)
  local total = 0
  for _, t in ipairs(bench_threads) do total = total + t:get("failed") end
  io.write(string.format("failed_replies: %d\n", total))
end

-- The second field of each line of a (user id, token) list.
function read_tokens(path)
  local tokens = {}
  for line in io.lines(path) do
    local _, token = line:match("^([^\t]+)\t([^\t]+)")
    if token then table.insert(tokens, token) end
  end
  return tokens
end

-- A good reply starts {"code":200,"data":{"list":[{...
function is_good_list(status, body)
  return status == 200 and body:find('"code":200', 1, true) and body:find('"list":[{', 1, true)
end
