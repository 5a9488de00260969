-- The demo pet game: a title panel, then a pet card whose Feed button makes the pet happier.
-- Nobody presses buttons in a headless run: `make run` plays it with examples/demo/tools/play.input.
Game = {}
require "Logic.Room"
require "Logic/FamilyTree"
require "Logic/Chat"

local Log = KBEngine.Dbg
local Util = LuaFramework.Util
local Res = LuaFramework.LuaHelper.GetResManager()
local Sound = LuaFramework.LuaHelper.GetSoundManager()
local click = nil

local pet = { name = "Pet", ageDays = 0, happy = 50 }

-- The card's words in the two languages the Language button switches between. Labels with a
-- LocalizatioLanguage component ask Game.GetLanuageByKey for their key.
local words = {
  en = { traits = "Traits", feed = "Feed", voice = "Voice", food = "Food", language = "中文", rename = "Rename your pet",
         family = "Family", chat = "Chat", age = "%d days old", happy = "Happy %d (%s hearts)", meal = "%s +%d",
         back = "Back", guildChat = "Guild chat", familyOf = "%s's family", tapLink = "Tap the link", link = "link: %s",
         treeSummary = "%d generations, %d pets, %d alive", member = "%s (%s), %s", inMemory = "in memory",
         oneYear = "1 year old", years = "%d years old" },
  zh = { traits = "性格", feed = "喂食", voice = "录音", food = "食物", language = "English", rename = "给宠物改名",
         family = "家谱", chat = "聊天", age = "%d 天大", happy = "快乐 %d（%s 爱心）", meal = "%s +%d",
         back = "返回", guildChat = "公会聊天", familyOf = "%s 的家谱", tapLink = "点一下链接", link = "链接：%s",
         treeSummary = "%d 代，%d 只宠物，%d 只健在", member = "%s（%s），%s", inMemory = "已离开",
         oneYear = "1 岁", years = "%d 岁" },
}
local foodNames = {
  zh = { Fish = "鱼", Milk = "牛奶", Berry = "浆果", Carrot = "胡萝卜", Rice = "米饭", Cake = "蛋糕", Apple = "苹果", Egg = "鸡蛋" },
}
Game.language = "en"

function Game.GetLanuageByKey(key)
  return words[Game.language][key] or key
end

local function say(key, ...) return string.format(words[Game.language][key], ...) end
-- The other screens' words, in the language the card's button chose.
Game.Say = say
local function foodName(name) return (foodNames[Game.language] or {})[name] or name end

-- The foods of the INI table's [Food] section, in the order its Items line gives.
local function readFoods(ini)
  local foods = {}
  for name in string.gmatch(ini:GetValue("Food", "Items", ""), "[^,%s]+") do
    foods[#foods + 1] = { name = name, happy = tonumber(ini:GetValue("Food", name, "1")) or 1 }
  end
  return foods
end


local function load(path, done)
  Res:LoadAsset(path, function(objs) done(objs[1]) end, nil, 0)
end

local function normalRoot()
  return SceneObject.FindWithTag("NormalRoot").transform
end

-- Presses a button the way a finger would, through the UI's event dispatch.
local function pressLater(seconds, button, times)
  coroutine.start(function()
    for _ = 1, times or 1 do
      coroutine.wait(seconds)
      if not IsNull(button) then Util.ExecutePointerClick(button.sceneObject) end
    end
  end)
end

-- Platform services: today's date from the clocks of web servers (a phone's own clock can be
-- set back), a rewarded video that earns extra food, and a leaderboard of happiness.
function Game.StartServices()
  local root = SceneObject.Find("Application")
  local net = root:AddComponent("NetMgr")
  local ads = root:AddComponent("GroMoreMgr")
  Game.social = root:AddComponent("SocialMgr")
  net:StartGetTimers(function(date)
    if date == "Error" then
      Log.WARNING_MSG("server time unavailable; the game goes by the device's clock")
    else
      pet.today = date
      Log.INFO_MSG("today is " .. date .. " by the server's clock; " .. DevInfo.GetNextDayLocalTime() .. " left until tomorrow")
    end
  end)
  ads:setupMSDK()
  coroutine.start(function()
    while not ads:isReady() do coroutine.wait(0.1) end
    Log.INFO_MSG("a rewarded video is ready: watching it for extra food")
    ads:ShowRewardAd(function()
      Log.INFO_MSG("reward: 3 extra meals for " .. pet.name)
      if not IsNull(Game.feedButton) then pressLater(0.2, Game.feedButton, 3) end
      coroutine.start(function()
        coroutine.wait(1.0)
        if not IsNull(Game.social) and Game.social:ShowLeaderboardUI() then Log.INFO_MSG("happiness leaderboard shown") end
      end)
    end)
  end)
end

-- Every meal reports the pet's happiness; the board keeps the best.
function Game.ReportHappiness()
  local social = Game.social
  if IsNull(social) or not social:IsAuthenticated() then return end
  social:ReportScore(pet.happy, SocialMgr.ChallengeRankingID, function(ok)
    if not ok then Log.WARNING_MSG("happiness score not reported") end
  end)
end

function Game.OnInitOK()
  Log.INFO_MSG("Game.OnInitOK: content version state " .. Util.appVersionState)
  Game.StartServices()
  local visits = Preferences.GetInt("demo.visits", 0) + 1
  Preferences.SetInt("demo.visits", visits)
  Preferences.Save()
  Log.INFO_MSG("visit " .. Preferences.GetInt("demo.visits", 0) .. " (saved and read back)")

  local ini = Util.getIniEnumData()
  ini:Load()
  load("Assets/_Resource/Config/pet.ini", function(ta)
    ini:LoadFromLua(ta)
    pet.name = ini:GetValue("Pet", "Name", pet.name)
    pet.ageDays = tonumber(ini:GetValue("Pet", "AgeDays", "0")) + visits - 1
    pet.perMeal = tonumber(ini:GetValue("Care", "HappyPerMeal", "1"))
    pet.foods = readFoods(ini)
    pet.traits = {}
    for v in string.gmatch(ini:GetValue("Traits", "Values", ""), "[^,%s]+") do pet.traits[#pet.traits + 1] = tonumber(v) end
    Log.INFO_MSG("pet table: " .. pet.name .. ", " .. ini:GetValue("Pet", "Species", "?"))
    load("Assets/_Resource/Config/WordFilter.txt", function(words)
      WordFilter.SetWordList(words)
      local _, clean = WordFilter.filter("what a stinky day")
      Log.INFO_MSG("word filter: " .. clean)
      Game.StartSound()
      Game.ShowTitle()
    end)
  end)
end

-- Background music (compressed, looping) and the click that Feed makes, through the sound manager.
function Game.StartSound()
  load("Assets/_Resource/Sound/music.ogg", function(music)
    Sound:PlayBacksound("music", LuaFramework.SoundManager.CanPlayBackSound(), music)
    Log.INFO_MSG(string.format("music: %s, %.1f s at %d Hz", music.name, music.length, music.frequency))
  end)
  load("Assets/_Resource/Sound/click.wav", function(c)
    click = c
    Sound:ProLoadingSoundAssetBound("Assets/_Resource/Sound/click.wav", c)
  end)
end

-- A voice note: recorded for a moment from the microphone (pethost run --mic FILE.wav), saved as
-- a WAV file, then played back.
function Game.RecordVoiceNote()
  if not MicroPhoneInput.GetMicLength() then return end
  local mic = MicroPhoneInput.getInstance()
  if IsNull(mic.audio) then mic._audio = mic.sceneObject:AddComponent("AudioSource") end
  mic:StartRecord()
  coroutine.start(function()
    coroutine.wait(1.5)
    mic:StopRecord()
    Log.INFO_MSG(string.format("voice note: %.2f s saved", mic:GetAudioFromFileLenth()))
    mic:PlayRecord()
  end)
end

function Game.ShowTitle()
  load("Assets/_Resource/Panel/TitlePanel.prefab", function(prefab)
    local panel = SceneObject.Instantiate(prefab, normalRoot())
    local loading = SceneObject.Find("UIRoot/NormalRoot/Loading_01_UI")
    if loading then loading:SetActive(false) end
    local start = panel.transform:Find("StartButton").sceneObject:GetComponent("Button")
    start.onClick:AddListener(function() Game.ShowCard(panel) end)
    Log.INFO_MSG("title panel shown")
  end)
end

function Game.ShowCard(title)
  SceneObject.Destroy(title)
  load("Assets/_Resource/Panel/PetCard.prefab", function(prefab)
    local card = SceneObject.Instantiate(prefab, normalRoot())
    Room.Show(card)
    local t = card.transform
    local ui = card:AddComponent("LuaBehaviour")
    local function find(name) return t:Find(name).sceneObject end
    local function label(name) return find(name):GetComponent("Text") end
    local shownName
    local happy = label("HappyLabel")
    local function show()
      label("NameLabel").text = shownName
      label("AgeLabel").text = say("age", pet.ageDays) .. (pet.today and (" · " .. pet.today) or "")
      happy.text = say("happy", pet.happy, Util.TransUnit(pet.happy * 1000))
    end
    local function rename(name)
      local _, clean = WordFilter.filter(name)
      shownName = clean
      show()
    end
    rename(pet.name)

    -- The food list: one button per food, built from a hidden template; the chosen one is fed.
    local chosen = nil
    local content = find("FoodList/Viewport/Content")
    local template = find("FoodList/Viewport/Content/FoodTemplate")
    local items = {}
    local function labelFoods()
      for _, item in ipairs(items) do
        item.label.text = say("meal", foodName(item.food.name), item.food.happy)
        item.image.color = (item.food == chosen) and Color(0.95, 0.6, 0.3, 1) or Color(1, 0.85, 0.6, 1)
      end
    end
    for _, food in ipairs(pet.foods) do
      local item = SceneObject.Instantiate(template, content.transform)
      item.name = food.name
      item:SetActive(true)
      items[#items + 1] = { food = food, label = item.transform:Find("Label").sceneObject:GetComponent("Text"),
                            image = item:GetComponent("Image") }
      ui:AddClick(item, function()
        chosen = food
        labelFoods()
        Log.INFO_MSG("chose " .. food.name .. " (+" .. food.happy .. ")")
      end)
    end
    labelFoods()

    -- The pet's character as a radar chart; its handles can be dragged.
    local radar = find("Traits"):GetComponent("RadarChart")
    radar._handlerRadio = pet.traits
    radar:InitPoint()
    radar:InitHandlers()

    local animator = find("Portrait"):GetComponent("Animator")
    Game.feedButton = find("FeedButton"):GetComponent("Button")
    ui:AddClick(find("FeedButton"), function()
      local idle, loops = Util.GetAnimatorStateInfoParams(animator, "Idle")
      local gain = chosen and chosen.happy or pet.perMeal
      pet.happy = math.min(100, pet.happy + gain)
      Room.OnFeed(gain)
      show()
      Game.ReportHappiness()
      if click then Sound:Play(click) end
      animator:Play("Eat")
      coroutine.start(function()
        coroutine.wait(Util.GetClipAnimalLength(animator, "Eat"))
        if not IsNull(animator) then animator:Play("Idle") end
      end)
      -- the label read back by member name, the way content scripts reach host members
      Log.INFO_MSG(shownName .. " ate: " .. Util.CallMethod(happy, "text", 4096) ..
        string.format(" (was %s, %.2f)", idle and "idling" or "eating", loops))
    end)
    ui:AddClick(find("VoiceButton"), Game.RecordVoiceNote)
    ui:AddClick(find("FamilyButton"), function() FamilyTree.Show(card, shownName) end)
    ui:AddClick(find("ChatButton"), function() Chat.Show(card, shownName) end)

    -- A new name, at most 12 places (a Chinese character takes two), filtered like chat.
    local input = find("NameInput"):GetComponent("InputField")
    input.onEndEdit:AddListener(function(text)
      if text == "" then return end
      rename(text)
      Log.INFO_MSG("the pet is now called " .. shownName)
    end)

    ui:AddValueChanged(find("LanguageToggle"), function(_, chinese)
      Game.language = chinese and "zh" or "en"
      LocalizationManager.SwitchLanguage()
      show()
      labelFoods()
      Log.INFO_MSG("language: " .. Game.language)
    end)
    Log.INFO_MSG("pet card shown for " .. shownName .. " with " .. #items .. " foods")
  end)
end

function Game.OnApplicationFocus()
  Log.INFO_MSG("focus changed")
end

function Game.OnApplicationFocusOut()
  Log.INFO_MSG("paused")
end

function Game.OnApplicationFocusIn()
  Log.INFO_MSG("resumed")
end

function Game.OnApplicationQuit()
  Log.INFO_MSG(pet.name .. " says goodbye at happiness " .. pet.happy)
  Preferences.Save()
end
