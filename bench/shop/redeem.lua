-- POST /exchange/redeem, each request with a random seeded user's token: every other request on
-- the hot item (the first of ITEMS_TSV, limited stock), the rest spread over the others.
-- Arguments: USERS_TSV (user id, token), ITEMS_TSV (item id, stock). A refusal of the shop's own
-- ("库存不足", "阳光值不足", "已达到兑换上限") is counted apart; any other reply but "兑换成功"
-- counts as failed.
dofile("bench/support/wrk_replies.lua")

local refusals = { "库存不足", "阳光值不足", "已达到兑换上限" }

function init(args)
  tokens = read_tokens(args[1])
  items = {}
  for line in io.lines(args[2]) do
    local item = line:match("^([^\t]+)")
    if item then table.insert(items, item) end
  end
  math.randomseed(os.time() + id * 7919)
  failed = 0
  refused = 0
  turn = 0
end

function request()
  turn = turn + 1
  local item = items[1]
  if turn % 2 == 0 then item = items[math.random(2, #items)] end
  local body = string.format('{"itemId":"%s","quantity":1,"recipientName":"张三","phone":"13800000000",' ..
    '"address":"上海市"}', item)
  return wrk.format("POST", "/exchange/redeem",
    { ["Authorization"] = "Bearer " .. tokens[math.random(#tokens)], ["Content-Type"] = "application/json" }, body)
end

local function refusal(body)
  for _, text in ipairs(refusals) do
    if body:find(text, 1, true) then return true end
  end
  return false
end

function response(status, headers, body)
  if status == 200 and body:find("兑换成功", 1, true) then return end
  if status == 200 and refusal(body) then refused = refused + 1 else failed = failed + 1 end
end

function done(summary, latency, requests)
  local f, r = 0, 0
  for _, t in ipairs(bench_threads) do
    f = f + t:get("failed")
    r = r + t:get("refused")
  end
  io.write(string.format("failed_replies: %d\nrefused_replies: %d\n", f, r))
end
