-- The demo pet game: a title panel, then a pet card whose Feed button makes the pet happier.
-- Nobody presses buttons in a headless run: `make run` plays it with examples/demo/tools/play.input.
Game = {}

local Log = KBEngine.Dbg
local Util = LuaFramework.Util
local Res = LuaFramework.LuaHelper.GetResManager()
local Sound = LuaFramework.LuaHelper.GetSoundManager()
local click = nil

local pet = { name = "Pet", ageDays = 0, happy = 50 }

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
    local t = card.transform
    local function label(name) return t:Find(name).sceneObject:GetComponent("Text") end
    local _, shownName = WordFilter.filter(pet.name)
    label("NameLabel").text = shownName
    label("AgeLabel").text = pet.ageDays .. " days old" .. (pet.today and (" on " .. pet.today) or "")
    local happy = label("HappyLabel")
    local function show() happy.text = "Happy " .. pet.happy .. " (" .. Util.TransUnit(pet.happy * 1000) .. " hearts)" end
    show()
    local animator = t:Find("Portrait").sceneObject:GetComponent("Animator")
    local feed = t:Find("FeedButton").sceneObject:GetComponent("Button")
    Game.feedButton = feed
    feed.onClick:AddListener(function()
      local idle, loops = Util.GetAnimatorStateInfoParams(animator, "Idle")
      pet.happy = math.min(100, pet.happy + pet.perMeal)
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
    local voice = t:Find("VoiceButton").sceneObject:GetComponent("Button")
    voice.onClick:AddListener(Game.RecordVoiceNote)
    Log.INFO_MSG("pet card shown for " .. shownName)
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
