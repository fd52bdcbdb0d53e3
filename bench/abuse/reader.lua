-- The legitimate client: signed-in users reading /plant/todayTask at a person's pace. Tokens
-- come space-separated in ABUSE_TOKENS; each request takes the next one; each connection waits
-- ABUSE_PACE_MS between its requests.
dofile("bench/support/wrk_replies.lua")
local tokens = {}
for t in string.gmatch(os.getenv("ABUSE_TOKENS") or "", "[^ ]+") do tokens[#tokens + 1] = t end
local pace = tonumber(os.getenv("ABUSE_PACE_MS") or "200")
local n = 0
failed = 0

function request()
  n = n + 1
  return wrk.format("GET", "/plant/todayTask", { ["Authorization"] = "Bearer " .. tokens[(n % #tokens) + 1] })
end

function delay() return pace end

function response(status, headers, body)
  if status ~= 200 or not body:find('"code":200', 1, true) then failed = failed + 1 end
end
