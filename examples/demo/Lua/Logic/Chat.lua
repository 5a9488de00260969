-- The chat screen: one line of guild chat with currency icons, emoji faces and a link. The link
-- opens the family tree.
Chat = {}

local Log = KBEngine.Dbg
local Res = LuaFramework.LuaHelper.GetResManager()

local function load(path, done)
  Res:LoadAsset(path, function(objs) done(objs[1]) end, nil, 0)
end

-- Rich-text labels keep their unused icons and faces under these objects.
local function ensurePool()
  if SceneObject.Find("/EmojiTextPool") then return end
  local pool = SceneObject.New("EmojiTextPool", true)
  for _, kind in ipairs({ "Image", "Button", "DummyImage", "Emoji" }) do
    SceneObject.New(kind, true).transform:SetParent(pool.transform, false)
  end
end

function Chat.Show(from, petName)
  ensurePool()
  load("Assets/_Resource/Panel/ChatPanel.prefab", function(prefab)
    local panel = SceneObject.Instantiate(prefab, SceneObject.FindWithTag("NormalRoot").transform)
    local t = panel.transform
    from:SetActive(false)
    local status = t:Find("Status").sceneObject:GetComponent("Text")
    local line = t:Find("Bubble/Line").sceneObject:GetComponent("EmojiText")
    line.text = "Lulu<t=2,1> sent " .. petName .. " 5<t=1,1> and a <t=1,2> for the party <t=2,2> see the " ..
      "<t=4,family tree,2a6fd6>"
    status.text = Game.Say("tapLink")
    line.onHyperlinkClick:AddListener(function(text)
      -- The label reports every link click as an error line, which pops the error window up;
      -- this click is expected, so the line stays in the log and the window goes away.
      local errors = ErrorLogOnGUIMyTools.instance
      if not IsNull(errors) then errors.m_IsVisible = false end
      status.text = Game.Say("link", text)
      Log.INFO_MSG("link " .. text)
      FamilyTree.Show(panel, petName)
    end)
    t:Find("BackButton").sceneObject:GetComponent("Button").onClick:AddListener(function()
      from:SetActive(true)
      SceneObject.Destroy(panel)
    end)
    Log.INFO_MSG("chat shown")
  end)
end
