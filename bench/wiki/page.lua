-- POST /wiki/page, each request with a random seeded user's token and a random page of the first
-- 20, optionally filtered by a random class. Arguments: DIR (users.tsv, classes.tsv), PAGESIZE,
-- "class" to filter. A reply counts as failed unless it is HTTP 200 with envelope code 200 and a
-- non-empty list.
dofile("bench/support/wrk_replies.lua")

function init(args)
  tokens = read_tokens(args[1] .. "/users.tsv")
  page_size = tonumber(args[2]) or 10
  classes = {}
  if args[3] == "class" then
    for line in io.lines(args[1] .. "/classes.tsv") do table.insert(classes, line) end
  end
  math.randomseed(os.time() + id * 7919)
  failed = 0
end

function request()
  local token = tokens[math.random(#tokens)]
  local filter = ""
  if #classes > 0 then filter = string.format(',"classId":["%s"]', classes[math.random(#classes)]) end
  local body = string.format('{"current":%d,"pageSize":%d%s}', math.random(20), page_size, filter)
  return wrk.format("POST", "/wiki/page",
    { ["Authorization"] = "Bearer " .. token, ["Content-Type"] = "application/json" }, body)
end

function response(status, headers, body)
  if not is_good_list(status, body) then failed = failed + 1 end
end
