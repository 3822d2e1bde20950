-- wrk script of the server benchmark. Its one argument names a file of requests, one per
-- line: a second (seconds since 1970, or "*" for every second), a tab, then the request's
-- header lines separated by tabs. Requests for a second are sent during that second (the
-- sign-on tokens change with the clock); a "*" line serves every second. Every request is
-- built once, at start, so that every configuration costs the client the same.
-- At the end one line "wrk-result key=value ..." carries the figures.

local path = "/"
local by_second = {}
local fallback = nil

local function split(text, separator)
  local parts = {}
  for part in string.gmatch(text, "([^" .. separator .. "]+)") do
    parts[#parts + 1] = part
  end
  return parts
end

function init(args)
  path = args[1]
  for line in io.lines(args[2]) do
    local fields = split(line, "\t")
    local headers = {}
    for i = 2, #fields do
      local name, value = string.match(fields[i], "^([^:]+):%s*(.*)$")
      headers[name] = value
    end
    local request = wrk.format("GET", path, headers)
    if fields[1] == "*" then
      fallback = request
    else
      by_second[tonumber(fields[1])] = request
      fallback = fallback or request
    end
  end
end

function request()
  return by_second[os.time()] or fallback
end

function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "wrk-result requests=%d duration_us=%d p50_us=%d p99_us=%d connect=%d read=%d write=%d status=%d timeout=%d\n",
    summary.requests, summary.duration, latency:percentile(50), latency:percentile(99),
    e.connect, e.read, e.write, e.status, e.timeout))
end
