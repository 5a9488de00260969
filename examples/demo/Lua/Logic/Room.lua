-- The pet's room behind the card: a floor, the pet and its toy lit from above with flat shadows,
-- a coin counter over the room, and the card's animated sticker.
Room = { coins = 0 }

local Log = KBEngine.Dbg
local Res = LuaFramework.LuaHelper.GetResManager()

local function load(path, done)
  Res:LoadAsset(path, function(objs) done(objs[1]) end, nil, 0)
end

-- The light the shadows fall along: the renderer's own directional light.
local lightDir = Vector3.New(0.3, -1, 0.5)

function Room.Show(card)
  if ShadowRenderer then ShadowRenderer.LightDir = lightDir end
  load("Assets/_Resource/Room/Room.prefab", function(prefab)
    Room.root = SceneObject.Instantiate(prefab)
    Room.pet = Room.root.transform:Find("Pet")
    Log.INFO_MSG("room shown")
  end)
  load("Assets/_Resource/Room/CoinCounter.prefab", function(prefab)
    local counter = SceneObject.Instantiate(prefab, card.transform.parent)
    Room.coinLabel = counter.transform:Find("CoinLabel").sceneObject:GetComponent("Text")
    Room.coinLabel.text = tostring(Room.coins)
  end)
  load("Assets/_Resource/Room/Sticker.prefab", function(prefab)
    SceneObject.Instantiate(prefab, card.transform)
  end)
end

-- Called after each meal.
function Room.OnFeed(earned)
  Room.coins = Room.coins + earned
  if Room.coinLabel then Room.coinLabel.text = tostring(Room.coins) end
end
