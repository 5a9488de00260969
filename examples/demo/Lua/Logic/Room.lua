-- The pet's room behind the card: a floor, the pet and its toy lit from above with flat shadows,
-- a camera dragged over the floor and held in its zone, a hand that strokes the pet, coins that fly
-- to the counter after a meal, and the card's animated sticker.
Room = { coins = 0, shownCoins = 0 }

local Log = KBEngine.Dbg
local Res = LuaFramework.LuaHelper.GetResManager()

local function load(path, done)
  Res:LoadAsset(path, function(objs) done(objs[1]) end, nil, 0)
end

-- The light the shadows fall along: the renderer's own directional light.
local lightDir = Vector3.New(0.3, -1, 0.5)
local coinsPerMeal = 4

local function camera() return Room.root.transform:Find("RoomCamera"):GetComponent("Camera") end

-- Screen pixels (from the lower left) and distance in front of the room camera, and back.
function Room.ScreenToWorld(x, y, distance)
  return camera():ScreenToWorldPoint(Vector3.New(x, y, distance))
end

function Room.WorldToScreen(p)
  local s = camera():WorldToScreenPoint(p)
  return s.x, s.y, s.z
end

-- A drag that starts on the card scrolls the card, not the room: a press on a UI graphic stops the
-- camera until the pointer is released (it is looked up only when a press begins).
local function guardPanning(pan)
  coroutine.start(function()
    while not IsNull(pan) do
      if Input.GetMouseButtonDown(0) then
        local m = Input.mousePosition
        pan.canMove = #GraphicRaycaster.RaycastAll(Vector2.New(m.x, m.y)) == 0
      elseif not pan.canMove and not Input.GetMouseButton(0) then
        -- moving again on a released pointer, so the camera forgets the press it did not follow
        pan.canMove = true
      end
      coroutine.step(1)
    end
  end)
end

function Room.Show(card)
  if ShadowRenderer then ShadowRenderer.LightDir = lightDir end
  load("Assets/_Resource/Room/Room.prefab", function(prefab)
    Room.root = SceneObject.Instantiate(prefab)
    Room.root.name = "Room"
    Room.pet = Room.root.transform:Find("Pet")
    guardPanning(camera().sceneObject:GetComponent("PanCamera"))
    Log.INFO_MSG("room shown")
  end)
  load("Assets/_Resource/Room/CoinCounter.prefab", function(prefab)
    local counter = SceneObject.Instantiate(prefab, card.transform.parent)
    Room.coinLabel = counter.transform:Find("CoinLabel").sceneObject:GetComponent("Text")
    Room.coinLabel.text = tostring(Room.shownCoins)
  end)
  load("Assets/_Resource/Room/Sticker.prefab", function(prefab)
    SceneObject.Instantiate(prefab, card.transform)
  end)
end

-- Meals waiting for their coins' flight, flown one after another: a new flight would leave the
-- tokens of a running one hanging in the air.
local queue, flying = {}, false

local function flyNext()
  local earned = table.remove(queue, 1)
  if not earned then
    flying = false
    return
  end
  flying = true
  local label = Room.coinLabel
  local lx, ly = label.transform.position.x, label.transform.position.y
  local from = Room.pet.position + Vector3.New(0, 1.4, 0)
  local to = Room.ScreenToWorld(lx, ly, 6)
  local flight = CoinsAnimationManager.Play(0, from, to, coinsPerMeal)
  Room.lastFlight = flight
  coroutine.start(function()
    coroutine.wait(flight)
    Room.shownCoins = Room.shownCoins + earned
    if not IsNull(label) then label.text = tostring(Room.shownCoins) end
    Log.INFO_MSG(string.format("coins: +%d after %.2f s, %d in all", earned, flight, Room.shownCoins))
    -- the last token leaves (count - 1) spawn intervals after the first
    local manager = CoinsAnimationManager.Instance
    coroutine.wait((coinsPerMeal - 1) * (manager and manager.mRate or 0.25) + 0.05)
    flyNext()
  end)
end

function Room.IsIdle() return not flying and #queue == 0 end

-- Called after each meal: its happiness gain is paid in coins.
function Room.OnFeed(earned)
  Room.coins = Room.coins + earned
  if not Room.root or not Room.coinLabel then
    Room.shownCoins = Room.coins
    return
  end
  queue[#queue + 1] = earned
  if not flying then flyNext() end
end
