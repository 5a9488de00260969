-- The runtime's own start-up script: the per-frame beats the host drives and the script waits
-- (coroutine.start / wait / step / stop). The host passes the functions it offers; the returned
-- table is what the host calls.
local host = ...

local create, resume, yield, running, status = coroutine.create, coroutine.resume, coroutine.yield,
  coroutine.running, coroutine.status
local traceback, xpcall, tostring, error = debug.traceback, xpcall, tostring, error
local logError = host.logError

-- A beat is a list of (function, object) pairs called once per frame phase. A failing listener
-- is logged with its traceback and the others still run.
local Beat = {}
Beat.__index = Beat

local function newBeat(name)
  return setmetatable({ name = name, list = {}, dispatching = false, dirty = false }, Beat)
end

function Beat:Add(fn, obj)
  local list = self.list
  list[#list + 1] = { fn, obj }
end

function Beat:Remove(fn, obj)
  local list = self.list
  for i = 1, #list do
    local e = list[i]
    if e[1] == fn and e[2] == obj and not e.removed then
      e.removed = true
      if self.dispatching then
        self.dirty = true
      else
        table.remove(list, i)
      end
      return true
    end
  end
  return false
end

function Beat:Count()
  local n = 0
  for _, e in ipairs(self.list) do
    if not e.removed then n = n + 1 end
  end
  return n
end

local function onError(err)
  return traceback(tostring(err), 2)
end

function Beat:Dispatch(...)
  local list = self.list
  local n = #list
  self.dispatching = true
  for i = 1, n do
    local e = list[i]
    if not e.removed then
      local ok, err
      if e[2] ~= nil then
        ok, err = xpcall(e[1], onError, e[2], ...)
      else
        ok, err = xpcall(e[1], onError, ...)
      end
      if not ok then logError(self.name .. ": " .. err) end
    end
  end
  self.dispatching = false
  if self.dirty then
    self.dirty = false
    local kept = {}
    for _, e in ipairs(list) do
      if not e.removed then kept[#kept + 1] = e end
    end
    self.list = kept
  end
end

UpdateBeat = newBeat("UpdateBeat")
LateUpdateBeat = newBeat("LateUpdateBeat")
FixedUpdateBeat = newBeat("FixedUpdateBeat")

-- Script waits. A coroutine waiting for time or frames is resumed by the host's scheduler.
local stopped = setmetatable({}, { __mode = "k" })

local function step(co, ...)
  if stopped[co] or status(co) == "dead" then return end
  local ok, err = resume(co, ...)
  if not ok then error(traceback(co, tostring(err)), 0) end
end

local function current(co)
  co = co or running()
  if not co then error("script waits run inside a coroutine (coroutine.start)", 3) end
  return co
end

function coroutine.start(f, ...)
  local co = create(f)
  step(co, ...)
  return co
end

function coroutine.wait(seconds, co, ...)
  co = current(co)
  host.wait(co, seconds)
  return yield(...)
end

function coroutine.step(frames, co, ...)
  co = current(co)
  host.step(co, frames or 1)
  return yield(...)
end

function coroutine.stop(co)
  stopped[co] = true
end

return {
  resume = step,
  Update = function(dt, unscaled) UpdateBeat:Dispatch(dt, unscaled) end,
  LateUpdate = function() LateUpdateBeat:Dispatch() end,
  FixedUpdate = function(dt) FixedUpdateBeat:Dispatch(dt) end,
}
