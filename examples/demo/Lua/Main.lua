-- Runs first, before the game entry script: the place for set-up every screen relies on.
function Main()
  KBEngine.Dbg.debugLevel = KBEngine.DEBUGLEVEL.DEBUG
  KBEngine.Dbg.INFO_MSG("Main: " .. LuaFramework.AppConst.AppName .. " demo, data at " .. LuaFramework.Util.DataPath)
end

-- Called by the game manager when it is destroyed.
KBEngineLua = {}
function KBEngineLua.Destroy()
  KBEngine.Dbg.INFO_MSG("KBEngineLua.Destroy")
end

-- The network layer's entry points; this demo has no server connection.
Network = {}
function Network.Start() end
function Network.Unload() KBEngine.Dbg.INFO_MSG("Network.Unload") end
function Network.OnSocket(protocol, buffer) KBEngine.Dbg.INFO_MSG("socket event " .. protocol) end
