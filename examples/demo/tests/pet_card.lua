-- The demo's tests: `pethost test examples/demo` runs each function in a fresh boot of the game.
local T = {}

local title = "UIRoot/NormalRoot/TitlePanel/StartButton"
local card = "UIRoot/NormalRoot/PetCard/"

local function openCard()
  Test.waitFor(title)
  Test.tap(title)
  Test.waitFor(card .. "FeedButton")
end

function T.StartOpensThePetCard()
  openCard()
  Test.eq(Test.text(card .. "NameLabel"), "Mochi")
  Test.eq(Test.text(card .. "AgeLabel"), "3 days old")
  Test.expect(Test.find("UIRoot/NormalRoot/TitlePanel") == nil, "the title panel is gone")
end

function T.FeedingMakesThePetHappier()
  openCard()
  local function happy() return tonumber(Test.text(card .. "HappyLabel"):match("^Happy (%d+)")) end
  local before = happy()
  Test.tap(card .. "FeedButton")
  Test.eq(happy(), before + 5, "one meal")
  Test.tap(card .. "FeedButton")
  Test.eq(happy(), before + 10, "two meals")
end

function T.AFoodFromTheListNamesTheMeal()
  openCard()
  local function happy() return tonumber(Test.text(card .. "HappyLabel"):match("(%d+)")) end
  local before = happy()
  -- Cake is below the fold: scroll the list to its end first.
  local x, y, w, h = Test.rect(card .. "FoodList")
  Test.drag(x + w / 2, y + h - 20, x + w / 2, y + 20, 20)
  Test.tap(card .. "FoodList/Viewport/Content/Cake")
  Test.tap(card .. "FeedButton")
  Test.eq(happy(), before + 10, "cake")
end

function T.RenameAndSwitchToChinese()
  openCard()
  Test.tap(card .. "NameInput")
  Test.type("Rex")
  Test.key("Return")
  Test.eq(Test.text(card .. "NameLabel"), "Rex")
  Test.tap(card .. "LanguageToggle")
  Test.eq(Test.text(card .. "FeedButton/Label"), "喂食")
  Test.eq(Test.text(card .. "FoodTitle"), "食物")
  Test.eq(Test.text(card .. "AgeLabel"), "3 天大")
  Test.tap(card .. "LanguageToggle")
  Test.eq(Test.text(card .. "FeedButton/Label"), "Feed")
end

function T.TheTraitsChartShowsTheTableAndFollowsADrag()
  openCard()
  local radar = Test.find(card .. "Traits"):GetComponent("RadarChart")
  Test.expect(math.abs(radar:GetHandlerValue(0) - 0.9) < 1e-4, "playful is 0.9 in pet.ini")
  -- The top handle dragged down towards the centre.
  local x, y, w, h = Test.rect(card .. "Traits/Handler0")
  Test.drag(x + w / 2, y + h / 2, x + w / 2, y + h / 2 + 60, 10)
  Test.expect(radar:GetHandlerValue(0) < 0.8, "dragged in: " .. radar:GetHandlerValue(0))
end

function T.ThePetCardLooksRight()
  openCard()
  Test.frames(30)
  Test.screenshot("pet-card")
end

return T
