-- GET /wiki/detail of a random seeded entry with a random seeded user's token. Argument: DIR
-- (users.tsv, entries.tsv). A reply counts as failed unless it is HTTP 200 with envelope code 200.
dofile("bench/support/wrk_replies.lua")

function init(args)
  tokens = read_tokens(args[1] .. "/users.tsv")
  entries = {}
  for line in io.lines(args[1] .. "/entries.tsv") do table.insert(entries, line) end
  math.randomseed(os.time() + id * 7919)
  failed = 0
end

function request()
  local token = tokens[math.random(#tokens)]
  return wrk.format("GET", "/wiki/detail?id=" .. entries[math.random(#entries)],
    { ["Authorization"] = "Bearer " .. token })
end

function response(status, headers, body)
  if not (status == 200 and body:find('"code":200', 1, true)) then failed = failed + 1 end
end
