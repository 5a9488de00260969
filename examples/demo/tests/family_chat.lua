-- The family tree and chat screens the pet card opens.
local T = {}

local title = "UIRoot/NormalRoot/TitlePanel/StartButton"
local card = "UIRoot/NormalRoot/PetCard/"
local tree = "UIRoot/NormalRoot/FamilyTreePanel/"
local chat = "UIRoot/NormalRoot/ChatPanel/"

-- Returns the card's object, kept: a hidden object is not found by path.
local function openCard()
  Test.waitFor(title)
  Test.tap(title)
  Test.waitFor(card .. "FeedButton")
  return Test.find("UIRoot/NormalRoot/PetCard")
end

-- The shown cards of the tree, by the name on them.
local function shownCards()
  local names = {}
  local heads = Test.find(tree .. "View/Content/Root/Heads")
  for _, c in ipairs(heads.children) do
    if c.activeSelf then
      local label = c.transform:Find("Label").sceneObject:GetComponent("Text").text
      names[#names + 1] = label:match("%((.-)%)")
    end
  end
  table.sort(names)
  return names
end

function T.TheTreeShowsEveryGenerationFromTheDataFile()
  local cardObject = openCard()
  Test.tap(card .. "FamilyButton")
  Test.waitFor(tree .. "BackButton")
  Test.frames(2)
  Test.eq(table.concat(shownCards(), ","), "Bean,Coco,Kiwi,Lulu,Maple,Mochi,Pip,Pudding,Tiger")
  Test.eq(Test.text(tree .. "Summary"), "4 generations, 9 pets, 6 alive")
  local info = Test.find("UIRoot/NormalRoot/FamilyTreePanel"):GetComponent("JiaZuTree").jiazuinfo
  Test.eq(info.playerlayer, 3, "Mochi is in the third generation")
  -- Seven members have an ancestor in the tree: seven lines.
  local lines = 0
  for _, l in ipairs(Test.find(tree .. "View/Content/Root/Lines").children) do
    if l.activeSelf then lines = lines + 1 end
  end
  Test.eq(lines, 7, "lines to ancestors")
  Test.expect(not cardObject.activeSelf, "the card waits hidden")

  -- A card names its pet; Back brings the card again.
  local heads = Test.find(tree .. "View/Content/Root/Heads")
  for _, c in ipairs(heads.children) do
    -- Pooled cards share their template's name: the test names the one it means.
    if c.transform:Find("Label").sceneObject:GetComponent("Text").text:find("%(Kiwi%)") then c.name = "KiwiCard" end
  end
  Test.tap(tree .. "View/Content/Root/Heads/KiwiCard")
  Test.eq(Test.text(tree .. "Summary"), "Kiwi (You), 1 year old")
  Test.tap(tree .. "BackButton")
  Test.frames(2)
  Test.expect(Test.find("UIRoot/NormalRoot/FamilyTreePanel") == nil, "the tree is gone")
  Test.expect(cardObject.activeSelf, "the card is back")
end

local function openChat()
  local cardObject = openCard()
  Test.tap(card .. "ChatButton")
  -- Templates arrive from the loading queue over a few frames; the link's area comes last.
  Test.waitFor(chat .. "Bubble/Line/LinkArea")
  Test.frames(2)
  return cardObject, Test.find("UIRoot/NormalRoot/ChatPanel")
end

function T.TheChatLineShowsItsFacesIconsAndLink()
  openChat()
  local counts, sprites = {}, {}
  for _, c in ipairs(Test.find(chat .. "Bubble/Line").children) do
    counts[c.name] = (counts[c.name] or 0) + 1
    local image = c:GetComponent("Image")
    if c.name == "EmojiImage" then sprites[#sprites + 1] = image.spriteName end
  end
  Test.eq(counts.Face_1, 1, "face 1")
  Test.eq(counts.Face_2, 1, "face 2")
  Test.eq(counts.EmojiImage, 2, "two currency icons")
  Test.eq(counts.LinkArea, 1, "the link fits one line: one click area")
  table.sort(sprites)
  Test.eq(table.concat(sprites, ","), "1,2", "the currency pictures")
  Test.screenshot("chat-line")
end

function T.TheChatLinkOpensTheTree()
  local cardObject, chatObject = openChat()
  Test.eq(Test.text(chat .. "Status"), "Tap the link")
  Test.tap(chat .. "Bubble/Line/LinkArea")
  Test.eq(Test.text(chat .. "Status"), "link: family tree")
  Test.waitFor(tree .. "BackButton")
  Test.expect(not chatObject.activeSelf, "the chat waits hidden")
  Test.tap(tree .. "BackButton")
  Test.frames(2)
  Test.expect(chatObject.activeSelf, "Back from the tree comes back to the chat")
  Test.tap(chat .. "BackButton")
  Test.frames(2)
  Test.expect(cardObject.activeSelf, "and Back from the chat to the card")
  Test.expect(IsNull(chatObject), "the chat is gone")
end

return T
