-- The family tree screen: the pet's line from Config/family.json, one column per generation,
-- a card per member and a line to the member it descends from. Clicking a card names the pet.
FamilyTree = {}

local Log = KBEngine.Dbg
local Res = LuaFramework.LuaHelper.GetResManager()
local cjson = require "cjson"

local function load(path, done)
  Res:LoadAsset(path, function(objs) done(objs[1]) end, nil, 0)
end

-- Generations of PeopleInfo records from the data file's lists.
local function fill(tree, family)
  tree:ClearJiaZuCellInfo()
  local byId = {}
  for _, generation in ipairs(family.generations) do
    local cell = JiaZuCellInfo.New()
    for _, m in ipairs(generation) do
      local p = PeopleInfo.New()
      p.PeoPleID, p.TempTreeFrontID = m.id, m.parent or 0
      p.Name, p.taptapName, p.age = m.name, m.owner or "", m.age or 0
      p.IsHudDead, p.IsHudPlayer = m.dead == true, m.player == true
      byId[m.id] = m
      p.action = function(id) FamilyTree.Picked(byId[id]) end
      cell:AddPeopleInfo(p)
    end
    tree:AddJiaZuCellInfo(cell)
  end
end

function FamilyTree.Picked(m)
  local state = m.dead and Game.Say("inMemory") or (m.age == 1 and Game.Say("oneYear") or Game.Say("years", m.age))
  FamilyTree.summary.text = Game.Say("member", m.name, m.owner, state)
  Log.INFO_MSG("family member " .. m.id .. ": " .. m.name)
end

-- Shows the tree over `from`, which is hidden until Back.
function FamilyTree.Show(from, petName)
  load("Assets/_Resource/Config/family.json", function(data)
    local family = cjson.decode(data.text)
    load("Assets/_Resource/Panel/FamilyTreePanel.prefab", function(prefab)
      local panel = SceneObject.Instantiate(prefab, SceneObject.FindWithTag("NormalRoot").transform)
      local t = panel.transform
      from:SetActive(false)
      local tree = panel:GetComponent("JiaZuTree")
      FamilyTree.summary = t:Find("Summary").sceneObject:GetComponent("Text")
      t:Find("Title").sceneObject:GetComponent("Text").text = Game.Say("familyOf", petName or "Mochi")
      fill(tree, family)
      tree:SetIsFirst(true)
      tree:UpdateInfo()
      local info = tree.jiazuinfo
      FamilyTree.summary.text = Game.Say("treeSummary", info.totallayernum, info.totalpeonum, info.nodeathnum)
      t:Find("BackButton").sceneObject:GetComponent("Button").onClick:AddListener(function()
        from:SetActive(true)
        SceneObject.Destroy(panel)
      end)
      Log.INFO_MSG(string.format("family tree shown: %d pets in %d generations, yours in generation %d",
        info.totalpeonum, info.totallayernum, info.playerlayer))
    end)
  end)
end
