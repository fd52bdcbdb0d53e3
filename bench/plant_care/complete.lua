-- POST /plant/completeTask, each request completing another open task with its owner's token.
-- Arguments: TASKS_TSV (task id, user id, token), THREADS (wrk's -t). Thread k takes the lines
-- k, k + THREADS, ... so that no task is completed twice. A reply counts as failed unless it is
-- HTTP 200 with envelope code 200; running out of tasks is reported separately.
dofile("bench/support/wrk_replies.lua")

function init(args)
  local count = tonumber(args[2])
  tasks = {}
  local n = 0
  for line in io.lines(args[1]) do
    local task, _, token = line:match("^([^\t]+)\t([^\t]+)\t([^\t]+)")
    if task then
      if n % count == id then table.insert(tasks, { task, token }) end
      n = n + 1
    end
  end
  i = 0
  failed = 0
  exhausted = 0
end

function request()
  i = i + 1
  if i > #tasks then
    exhausted = exhausted + 1
    i = 1
  end
  local t = tasks[i]
  return wrk.format("POST", "/plant/completeTask",
    { ["Authorization"] = "Bearer " .. t[2], ["Content-Type"] = "application/json" },
    '{"taskId":"' .. t[1] .. '","remark":"bench"}')
end

function response(status, headers, body)
  if status ~= 200 or not body:find('"code":200', 1, true) then failed = failed + 1 end
end

function done(summary, latency, requests)
  local total, used_up = 0, 0
  for _, t in ipairs(bench_threads) do
    total = total + t:get("failed")
    used_up = used_up + t:get("exhausted")
  end
  io.write(string.format("failed_replies: %d\n", total))
  if used_up > 0 then io.write(string.format("task_list_used_up: %d\n", used_up)) end
end
