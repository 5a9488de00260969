-- The room behind the card: panning, the zone, the stroking hand, the coins and the sticker.
local T = {}

local title = "UIRoot/NormalRoot/TitlePanel/StartButton"
local card = "UIRoot/NormalRoot/PetCard/"

-- Test.waitFor wants something on screen; the room's objects are found by name.
local function waitForObject(path)
  for _ = 1, 300 do
    if Test.find(path) then return end
    Test.frames(1)
  end
  error(path .. " did not show up within 300 frames", 2)
end

local function openRoom()
  Test.waitFor(title)
  Test.tap(title)
  waitForObject("Room/RoomCamera")
  Test.waitFor("UIRoot/NormalRoot/CoinCounter/CoinLabel")
  Test.frames(2)
end

local function camera() return Test.find("Room/RoomCamera").transform end

-- Test coordinates have their origin at the top left; the room's helpers the lower left.
local function floorUnder(x, y)
  local eye = camera().position
  local dir = Room.ScreenToWorld(x, Screen.height - y, 1) - eye
  return eye + dir * (-eye.y / dir.y)
end

local function screenOf(p)
  local x, y = Room.WorldToScreen(p)
  return x, Screen.height - y
end

local function near(a, b, slack, what)
  Test.expect((a - b).magnitude < slack, string.format("%s: %s is not near %s", what, tostring(a), tostring(b)))
end

function T.DraggingTheFloorKeepsItUnderTheFingerAndTheCameraInItsZone()
  openRoom()
  local start = camera().position
  -- A short drag on the floor left of the card: the floor point first touched stays under it.
  -- The finger rests at the end before it lifts, so the camera's physics steps catch up.
  local grabbed = floorUnder(60, 300)
  Test.down(60, 300)
  Test.frames(3)
  for i = 1, 10 do Test.move(60 + 5 * i, 300 - i) end
  Test.frames(4)
  Test.up(110, 290)
  local moved = camera().position
  Test.expect(moved.x < start.x - 0.2, "dragging right moves the camera left: " .. tostring(moved))
  Test.expect(math.abs(moved.y - start.y) < 1e-4, "the camera keeps its height")
  near(floorUnder(110, 290), grabbed, 0.08, "the grabbed floor point")

  -- A long drag would take it far past the zone (3 wide, 2 deep around the start): it is held.
  Test.drag(20, 330, 240, 250, 20)
  Test.frames(2)
  local held = camera().position
  Test.expect(math.abs(held.x - (start.x - 1.5)) < 1e-3, "held at the zone's left side: " .. tostring(held))
  Test.expect(math.abs(held.z - start.z) <= 1 + 1e-3, "inside the zone's depth: " .. tostring(held))

  -- A drag that starts on the card scrolls the card; the room stays.
  local x, y, w, h = Test.rect(card .. "FoodList")
  Test.drag(x + w / 2, y + h - 20, x + w / 2 - 150, y + 20, 20)
  Test.frames(2)
  near(camera().position, held, 1e-4, "the camera after a drag on the food list")
end

function T.TheHandLiesOnThePetUnderThePointerAndFloatsOffIt()
  openRoom()
  local head = Test.find("Room/Pet/Head").transform
  local hand = Test.find("Room/Hand")
  Test.expect(hand.activeSelf, "the hand shows while touching is on")
  local x, y = screenOf(head.position + Vector3.New(0, 0.1, 0))
  Test.move(x, y)
  Test.frames(20)
  -- The head's collider is a sphere of radius 0.4 (0.5 times its scale).
  local d = (hand.transform.position - head.position).magnitude
  Test.expect(math.abs(d - 0.4) < 0.02, "the hand lies on the head's surface: " .. d)
  local hx, hy = screenOf(hand.transform.position)
  Test.expect(math.abs(hx - x) < 12 and math.abs(hy - y) < 12, "the hand is under the pointer")
  -- Its forward follows the surface normal there (smoothed, the three axes sharing one velocity,
  -- so only roughly): out of the pet, towards the camera.
  local forward = hand.transform.rotation * Vector3.forward
  local out = (hand.transform.position - head.position).normalized
  Test.expect(Vector3.Dot(forward, out) > 0.6, "the hand faces out of the pet: " .. tostring(forward))
  Test.expect(Vector3.Dot(forward, camera().position - hand.transform.position) > 0, "and towards the camera")

  -- Over empty floor the hand floats under the pointer, two units deep in front of the camera.
  Test.move(40, 320)
  Test.frames(3)
  local cam = camera()
  local depth = Vector3.Dot(hand.transform.position - cam.position, cam.rotation * Vector3.forward)
  Test.expect(math.abs(depth - 2) < 0.01, "off the pet the hand floats in front of the camera: " .. depth)
  hx, hy = screenOf(hand.transform.position)
  Test.expect(math.abs(hx - 40) < 1 and math.abs(hy - 320) < 1, "under the pointer: " .. hx .. ", " .. hy)
end

function T.FeedingSendsCoinsThatRaiseTheCounterWhenTheyArrive()
  openRoom()
  local label = "UIRoot/NormalRoot/CoinCounter/CoinLabel"
  -- Meals paid by the reward video come first; wait until their coins have landed.
  for _ = 1, 600 do
    if Room.IsIdle() and Room.shownCoins == Room.coins then break end
    Test.frames(1)
  end
  local before = Room.shownCoins
  Test.eq(Test.text(label), tostring(before))
  Test.tap(card .. "FeedButton")
  Test.frames(1)
  local manager = CoinsAnimationManager.Instance
  Test.expect(manager ~= nil, "the room has a coin manager")
  Test.expect(manager.coinCount >= 1, "tokens are in flight")
  Test.eq(Test.text(label), tostring(before), "the counter waits for the tokens")
  Test.expect(Room.lastFlight > 0.2, "a flight of some length: " .. Room.lastFlight)
  Test.seconds(Room.lastFlight - 0.1)
  Test.eq(Test.text(label), tostring(before), "not yet arrived")
  Test.seconds(0.15)
  Test.eq(Test.text(label), tostring(before + 5), "one meal's coins")
  -- Every token has landed and gone once the last one's flight is over.
  Test.seconds(0.6)
  Test.eq(manager.coinCount, 0, "no token left in the air")
end

function T.TheCardsStickerPlaysItsGif()
  openRoom()
  Test.waitFor(card .. "Sticker")
  local gif = Test.find(card .. "Sticker"):GetComponent("UniGifImage")
  Test.frames(3)
  Test.eq(gif.frameCount, 6)
  Test.eq(gif.nowState, UniGifImage.State.Playing)
  local first = gif.m_gifTextureIndex
  Test.seconds(0.3)
  Test.expect(gif.m_gifTextureIndex ~= first, "the sticker moves on to another frame")
end

return T
