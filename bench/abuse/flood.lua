-- The abusive client: one route at full speed. ABUSE_METHOD, ABUSE_PATH and ABUSE_BODY (JSON)
-- name the request; refusals (429) are counted apart from other answers that are not 200.
dofile("bench/support/wrk_replies.lua")
local method = os.getenv("ABUSE_METHOD") or "GET"
local path = os.getenv("ABUSE_PATH") or "/"
local body = os.getenv("ABUSE_BODY")
local headers = {}
if body and body ~= "" then headers["Content-Type"] = "application/json" else body = nil end
failed, refused = 0, 0

function request() return wrk.format(method, path, headers, body) end

function response(status, headers, body)
  if status == 429 then refused = refused + 1 elseif status ~= 200 then failed = failed + 1 end
end

function done(summary, latency, requests)
  local f, r = 0, 0
  for _, t in ipairs(bench_threads) do
    f = f + t:get("failed")
    r = r + t:get("refused")
  end
  io.write(string.format("failed_replies: %d\nrefused_replies: %d\n", f, r))
end
