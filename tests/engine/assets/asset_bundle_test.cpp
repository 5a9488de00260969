/*
 * Opens sample bundles from files and streams, loads their assets by name and type, and checks how
 * long the objects live, what failures report and whether the memory account returns to its start.
 * The open bundles, the account and the worker count are shared by the whole process, so the
 * fixture resets them after each test. An asynchronous open is read by a worker but joins the open
 * bundles only when the main thread polls or asks the request for its bundle.
 */
#include <gtest/gtest.h>

#include "bundle_fixtures.h"
#include "engine/assets/asset_bundle.h"
#include "engine/assets/audio_clip.h"
#include "engine/assets/font.h"
#include "engine/assets/material.h"
#include "engine/assets/scene_tree.h"
#include "engine/assets/sprite.h"
#include "engine/assets/text_asset.h"
#include "support/temp_dir.h"
#include "update/SubReadStream.h"

namespace engine {
namespace {

using namespace testing_assets;

class AssetBundleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before the test opens anything, since tests compare the account with this figure to
    // show that everything was given back.
    baseline_ = memory::ReservedBytes();
    path_ = (dir_ / "common.bundle").string();
    SampleWriter().WriteFile(path_);
  }
  void TearDown() override {
    // The order matters. Open bundles go first, with their objects; the sweep then frees assets
    // left over from bundles closed with Unload(false). The worker count is restored because one
    // test sets it to zero.
    AssetBundle::UnloadAllAssetBundles(true);
    AssetSystem::UnloadUnusedAssets();
    AssetSystem::SetWorkerCount(2);
  }
  // The name is stored inside the bundle and the file is only where it lies on disk. Two open
  // bundles may not share the inner name, so tests that open several pass different ones.
  std::string WriteBundle(const std::string& name, const std::string& file) {
    std::string p = (dir_ / file).string();
    SampleWriter(name).WriteFile(p);
    return p;
  }

  testing_support::TempDir dir_;
  std::string path_;
  int64_t baseline_ = 0;
  ConsoleCapture console_;
};

TEST_F(AssetBundleTest, LoadsEveryKindByNameAndType) {
  auto b = AssetBundle::LoadFromFile(path_);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->Name(), "ui/common");
  EXPECT_EQ(b->Dependencies(), std::vector<std::string>{"shared/fonts"});
  EXPECT_EQ(b->GetAllScenePaths(), std::vector<std::string>{"Assets/Scenes/Main.scene"});
  // The tests here load eleven different entries from this bundle, yet this list has ten, because
  // the scene is listed by GetAllScenePaths.
  EXPECT_EQ(b->GetAllAssetNames().size(), 10u);

  auto text = b->LoadAsset<TextAsset>("Assets/_Resource/Config/BuildConfig.txt");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->Name(), "BuildConfig");
  EXPECT_EQ(text->text(), R"({"appVer": "1.0.0", "resVer": "7"})");

  auto png = b->LoadAsset<Texture2D>("Assets/UI/atlas.png");
  ASSERT_TRUE(png);
  // The sample's pictures come from the same Checker pattern, so equal pixels show that neither
  // the PNG path nor the raw path alters them.
  EXPECT_EQ(png->GetPixels32(), Checker(8, 4)->GetPixels32());
  auto raw = b->LoadAsset<Texture2D>("Assets/UI/raw.tex");
  ASSERT_TRUE(raw);
  EXPECT_EQ(raw->GetPixels32(), Checker(3, 3)->GetPixels32());

  auto sprite = b->LoadAsset<Sprite>("Assets/UI/button.sprite");
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->texture(), png);  // the bundle's one texture object
  // The rect starts at x 2 and is 4 by 4, so it covers only part of the 8 by 4 atlas and cannot be
  // confused with a sprite of the whole picture.
  EXPECT_EQ(sprite->rect(), (Rect{2, 0, 4, 4}));
  EXPECT_EQ(sprite->pivot(), glm::vec2(0, 1));
  EXPECT_EQ(sprite->pixelsPerUnit(), 50);

  auto clip = b->LoadAsset<AudioClip>("Assets/Sounds/click.wav");
  ASSERT_TRUE(clip);
  EXPECT_EQ(clip->frequency(), 8000);
  // The samples are copied into a vector so that they can be compared in one go.
  EXPECT_EQ(std::vector<float>(clip->Data().begin(), clip->Data().end()), (std::vector<float>{0.5f, -0.5f}));

  auto mesh = b->LoadAsset<Mesh>("Assets/Models/tri.mesh");
  ASSERT_TRUE(mesh);
  EXPECT_EQ(mesh->vertexCount(), 3);
  auto font = b->LoadAsset<Font>("Assets/Fonts/ui.ttf");
  ASSERT_TRUE(font);
  EXPECT_EQ(font->FileBytes().size(), 8u);
  auto prefab = b->LoadAsset<Prefab>("Assets/UI/Panel.prefab");
  ASSERT_TRUE(prefab);
  // at() throws when a child or component is missing, which fails the test instead of reading past
  // the end.
  EXPECT_EQ(prefab->root().children.at(0).components.at(0).type, "Button");
  auto scene = b->LoadAsset<SceneAsset>("Assets/Scenes/Main.scene");
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->roots().size(), 2u);
  EXPECT_TRUE(console_.errors.empty());
}

TEST_F(AssetBundleTest, MaterialsFindTheirShaderByNameAndTheirTexturesInTheBundle) {
  // The shader must exist before the material is loaded, because the material looks it up by name.
  // The handle also keeps it alive for the comparisons below.
  auto gray = Shader::Create("Custom/UI-Gray");
  auto b = AssetBundle::LoadFromFile(path_);
  ASSERT_TRUE(b);
  auto mat = b->LoadAsset<Material>("Assets/UI/gray.mat");
  ASSERT_TRUE(mat);
  EXPECT_EQ(mat->shader(), gray);
  EXPECT_EQ(mat->GetFloat("_OriWigth"), 320);
  EXPECT_EQ(mat->GetInt("_Mode"), 2);
  EXPECT_EQ(mat->color(), (Color{1, 0.5f, 0, 1}));
  EXPECT_EQ(mat->GetVector("_CullRect"), glm::vec4(1, 2, 3, 4));
  // Pointers are compared here: the material must share the bundle's one texture object and not
  // own a second copy.
  EXPECT_EQ(mat->mainTexture(), b->LoadAsset<Texture2D>("Assets/UI/atlas.png"));
  EXPECT_TRUE(mat->IsKeywordEnabled("GRAY_ON"));
  EXPECT_EQ(mat->renderQueue, 3000);
  // A shader entry becomes findable by its own name while it lives.
  auto cull = b->LoadAsset<Shader>("Assets/Shaders/CullRect.shader");
  ASSERT_TRUE(cull);
  EXPECT_EQ(Shader::Find("UI/CullRect"), cull);
  // A copied material takes over the property values and refers to the same shader object.
  Material copy(*mat);
  EXPECT_EQ(copy.GetFloat("_OriWigth"), 320);
  EXPECT_EQ(copy.shader(), gray);
}

TEST_F(AssetBundleTest, WrongTypeOrMissingNameGivesNothingAndAReasonButNoConsoleError) {
  auto b = AssetBundle::LoadFromFile(path_);
  ASSERT_TRUE(b);
  std::string why;
  // A failed load reports through its empty result and the reason string only. The console stays
  // quiet, as the last line of the test checks, so callers can probe for an asset without logging
  // errors.
  EXPECT_FALSE(b->LoadAsset("Assets/UI/atlas.png", AudioClip::StaticType(), &why));
  EXPECT_NE(why.find("is a Texture, not a AudioClip"), std::string::npos) << why;
  EXPECT_FALSE(b->LoadAsset("Assets/UI/nothing.png", AssetType::Object(), &why));
  EXPECT_NE(why.find("has no asset 'Assets/UI/nothing.png'"), std::string::npos) << why;
  // The same kind of mismatch without a reason string, which is optional.
  EXPECT_FALSE(b->LoadAsset<AudioClip>("Assets/UI/Panel.prefab"));
  // The root type matches anything.
  EXPECT_TRUE(b->LoadAsset("Assets/UI/Panel.prefab"));
  EXPECT_EQ(b->TypeOf("Assets/UI/Panel.prefab"), &Prefab::StaticType());
  EXPECT_EQ(AssetType::Find("Sprite"), &Sprite::StaticType());
  EXPECT_TRUE(console_.errors.empty());
}

// Content names its pictures in lower case ("assets/_resource/textures/emoji/currency/5.png") and
// asks for them as sprites.
TEST_F(AssetBundleTest, NamesMatchInAnyCaseAndAPictureLoadsAsASpriteOfItsWhole) {
  auto b = AssetBundle::LoadFromFile(path_);
  ASSERT_TRUE(b);
  auto exact = b->LoadAsset<Texture2D>("Assets/UI/atlas.png");
  ASSERT_TRUE(exact);
  EXPECT_EQ(b->LoadAsset<Texture2D>("assets/ui/ATLAS.png"), exact);
  EXPECT_TRUE(b->Contains("assets/ui/panel.prefab"));
  // The name is one letter short. Matching ignores case but still needs the whole name.
  EXPECT_FALSE(b->Contains("assets/ui/panel.prefa"));

  // The entry is a texture, but asking for a Sprite makes one around it: the rect spans the full
  // picture, 8 by 4, and the pivot is its centre.
  auto sprite = b->LoadAsset<Sprite>("assets/ui/atlas.png");
  ASSERT_TRUE(sprite);
  EXPECT_EQ(sprite->texture(), exact);
  EXPECT_EQ(sprite->rect().width, static_cast<float>(exact->Width()));
  EXPECT_EQ(sprite->rect().height, static_cast<float>(exact->Height()));
  EXPECT_EQ(sprite->pivot(), glm::vec2(0.5f, 0.5f));
  EXPECT_EQ(b->LoadAsset<Sprite>("Assets/UI/atlas.png"), sprite) << "made once";
  // The texture itself is still the texture.
  EXPECT_EQ(b->LoadAsset("Assets/UI/atlas.png"), exact);
  EXPECT_TRUE(console_.errors.empty());
}

TEST_F(AssetBundleTest, SameObjectWhileItLivesAndAFreshOneAfterUnusedAssetsAreUnloaded) {
  auto b = AssetBundle::LoadFromFile(path_);
  auto first = b->LoadAsset<Texture2D>("Assets/UI/raw.tex");
  EXPECT_EQ(b->LoadAsset<Texture2D>("Assets/UI/raw.tex"), first);
  // The id is kept because an address proves little: a new texture may be placed where the freed
  // one was, while the id tells the two apart.
  int id = first->GetInstanceID();
  // A Ref watches the object without keeping it alive. Once first is reset, the bundle's own hold
  // is the only one left, and the sweep below does not count that as use.
  Ref<Texture2D> weak(first);
  first.reset();
  EXPECT_TRUE(weak) << "the open bundle still holds it";
  EXPECT_GE(AssetSystem::UnloadUnusedAssets(), 1);
  EXPECT_FALSE(weak);
  auto again = b->LoadAsset<Texture2D>("Assets/UI/raw.tex");
  ASSERT_TRUE(again);
  EXPECT_NE(again->GetInstanceID(), id);
}

TEST_F(AssetBundleTest, UnloadWithObjectsDestroysThemAndTheAccountReturns) {
  auto b = AssetBundle::LoadFromFile(path_);
  ASSERT_TRUE(b);
  // Measured with the bundle open but no asset loaded, so the growth checked below comes from the
  // assets alone.
  int64_t open = memory::ReservedBytes();
  EXPECT_GT(memory::BundleBytes(), 0);
  EXPECT_GT(open, baseline_);
  auto tex = b->LoadAsset<Texture2D>("Assets/UI/atlas.png");
  auto sprite = b->LoadAsset<Sprite>("Assets/UI/button.sprite");
  // The atlas is 8 by 4 pixels of 4 bytes each, so loading it must add at least 128 bytes.
  EXPECT_GE(memory::ReservedBytes(), open + 8 * 4 * 4);
  Ref<AssetBundle> handle(b);
  // b, tex and sprite are still held, yet unloading wins over the handles: the assets are marked
  // destroyed, the Ref to the bundle turns empty, and b remains as a closed object that loads
  // nothing.
  b->Unload(true);
  EXPECT_TRUE(tex->IsDestroyed());
  EXPECT_TRUE(sprite->IsDestroyed());
  EXPECT_FALSE(handle);
  EXPECT_FALSE(b->IsOpen());
  EXPECT_FALSE(b->LoadAsset("Assets/UI/atlas.png"));
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  // Held handles keep only empty shells: the payload is gone from the account.
  EXPECT_EQ(memory::ReservedBytes(), baseline_);
}

TEST_F(AssetBundleTest, UnloadWithoutObjectsKeepsThemUntilNothingRefersToThem) {
  auto b = AssetBundle::LoadFromFile(path_);
  auto held = b->LoadAsset<Prefab>("Assets/UI/Panel.prefab");
  // The handle returned by LoadAsset is gone at the end of this statement, so only the bundle
  // keeps the text asset, while held keeps the prefab.
  Ref<TextAsset> onlyWeak(b->LoadAsset<TextAsset>("Assets/_Resource/Config/BuildConfig.txt"));
  b->Unload(false);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  EXPECT_EQ(memory::BundleBytes(), 0);
  ASSERT_TRUE(onlyWeak) << "unloading the bundle alone frees nothing";
  EXPECT_EQ(held->root().name, "Panel");
  // With the bundle closed the sweep frees what nobody holds and spares the prefab. Dropping held
  // later is not enough by itself either: it takes another sweep before the account is back at the
  // baseline.
  AssetSystem::UnloadUnusedAssets();
  EXPECT_FALSE(onlyWeak);
  EXPECT_FALSE(held->IsDestroyed());
  EXPECT_EQ(held->root().name, "Panel");
  held.reset();
  AssetSystem::UnloadUnusedAssets();
  EXPECT_EQ(memory::ReservedBytes(), baseline_);
}

TEST_F(AssetBundleTest, OpenBundlesAreListedInOrderAndANameOpensOnce) {
  auto second = WriteBundle("scenes/main", "main.bundle");
  auto a = AssetBundle::LoadFromFile(path_);
  auto b = AssetBundle::LoadFromFile(second);
  ASSERT_TRUE(a && b);
  // The list follows the order of opening and holds the very objects that the calls returned.
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles(), (std::vector<std::shared_ptr<AssetBundle>>{a, b}));
  std::string why;
  // The file opens only once because its inner name is taken. This refusal goes to the console as
  // well as to the reason string, unlike a failed lookup of an asset.
  EXPECT_FALSE(AssetBundle::LoadFromFile(path_, &why));
  EXPECT_NE(why.find("another bundle named 'ui/common' is already open"), std::string::npos) << why;
  EXPECT_TRUE(console_.Has("already open"));
  // Closing a bundle frees its name even if its objects are kept, so the same file can be opened
  // again below.
  a->Unload(false);
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles(), std::vector<std::shared_ptr<AssetBundle>>{b});
  EXPECT_TRUE(AssetBundle::LoadFromFile(path_));
  // A scene is found by its path alone among the open bundles; the caller does not say which
  // bundle has it.
  EXPECT_EQ(AssetBundle::FindScene("Assets/Scenes/Main.scene")->roots()[0].name, "UIRoot");
  EXPECT_FALSE(AssetBundle::FindScene("Assets/Scenes/Other.scene"));
}

TEST_F(AssetBundleTest, OpensFromWindowsIntoAPackageFileSyncAndAsync) {
  // Two bundles stored one after the other inside a larger file, as in the application package.
  auto first = SampleBundle("pkg/one"), second = SampleBundle("pkg/two");
  // The 4096 bytes in front and the 100 behind mean that neither bundle starts at the file's
  // beginning or ends at its end. An open that ignored its window would read the wrong bytes.
  std::string package(4096, '\0');
  package.append(first.begin(), first.end());
  package.append(second.begin(), second.end());
  package.append(100, '\xEE');
  auto pkg = (dir_ / "app.apk").string();
  testing_support::WriteFile(pkg, package);
  // Each window opens the file for itself, so the two opens have separate read positions and the
  // asynchronous one cannot disturb the other.
  auto window = [&](int64_t start, size_t size) {
    return std::make_unique<BundleSolution::SubReadStream>(OpenFile(pkg, FileMode::Open, FileAccess::Read), start,
                                                           static_cast<int64_t>(size));
  };
  auto one = AssetBundle::LoadFromStream(window(4096, first.size()), nullptr, "app.apk!one");
  auto req = AssetBundle::LoadFromStreamAsync(window(4096 + static_cast<int64_t>(first.size()), second.size()));
  ASSERT_TRUE(one);
  // Asking for the bundle completes the open on the spot, without a poll.
  auto two = req->Bundle();
  ASSERT_TRUE(two);
  EXPECT_EQ(two->Name(), "pkg/two");
  EXPECT_EQ(one->LoadAsset<Texture2D>("Assets/UI/atlas.png")->GetPixels32(), Checker(8, 4)->GetPixels32());
  EXPECT_EQ(two->LoadAsset<AudioClip>("Assets/Sounds/click.wav")->samples(), 2);
}

TEST_F(AssetBundleTest, BadFilesGiveNoBundleAndAClearError) {
  std::string why;
  EXPECT_FALSE(AssetBundle::LoadFromFile((dir_ / "none.bundle").string(), &why));
  EXPECT_NE(why.find("none.bundle"), std::string::npos) << why;
  auto bytes = SampleBundle();
  // One missing byte at the end is enough for the whole bundle to be refused as truncated when it
  // is opened, before any asset is asked for.
  bytes.resize(bytes.size() - 1);
  auto cut = (dir_ / "cut.bundle").string();
  testing_support::WriteFile(cut, std::string(bytes.begin(), bytes.end()));
  EXPECT_FALSE(AssetBundle::LoadFromFile(cut, &why));
  EXPECT_NE(why.find("cut.bundle: truncated"), std::string::npos) << why;
  EXPECT_TRUE(console_.Has("cut.bundle: truncated"));
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  // Failed opens must not leave anything behind in the account.
  EXPECT_EQ(memory::ReservedBytes(), baseline_);
}

TEST_F(AssetBundleTest, ACorruptAssetFailsAloneWithAConsoleError) {
  BundleWriter w("broken");
  w.AddText("good.txt", "fine");
  // The bytes begin as a PNG does and then break off, so the entry is taken for a PNG and fails
  // while being decoded.
  w.Add("bad.png", bundle::AssetKind::Texture, std::vector<uint8_t>{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3});
  // The texture named here exists but is a text asset, so the lookup succeeds and the type check
  // is what fails.
  w.AddJson("bad.sprite", bundle::AssetKind::Sprite, R"({"texture": "good.txt"})");
  w.AddJson("bad.prefab", bundle::AssetKind::Prefab, R"({"name": "x", "children": 5})");
  // The bundle itself opens, because the contents of an entry are read only when that asset is
  // loaded. This is why a corrupt one can fail alone.
  auto b = AssetBundle::LoadFromStream(std::make_unique<MemoryStream>(w.Finish(), false));
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->LoadAsset("bad.png"));
  EXPECT_TRUE(console_.Has("bundle 'broken': asset 'bad.png' cannot be read: PNG"));
  EXPECT_FALSE(b->LoadAsset("bad.sprite"));
  EXPECT_TRUE(console_.Has("is a TextAsset, not a Texture")) << ::testing::PrintToString(console_.errors);
  EXPECT_FALSE(b->LoadAsset("bad.prefab"));
  EXPECT_TRUE(console_.Has("'children' must be an array"));
  EXPECT_TRUE(b->LoadAsset<TextAsset>("good.txt"));
}

TEST_F(AssetBundleTest, WithoutWorkersAnOpenCompletesInPollOrWhenItsBundleIsAskedFor) {
  // With no workers nothing is read in the background, so both requests stay at progress 0 until
  // this thread acts.
  AssetSystem::SetWorkerCount(0);
  auto second = WriteBundle("scenes/main", "main.bundle");
  auto polled = AssetBundle::LoadFromFileAsync(path_);
  auto forced = AssetBundle::LoadFromFileAsync(second);
  EXPECT_FALSE(polled->IsDone());
  EXPECT_EQ(polled->Progress(), 0.0f);
  EXPECT_EQ(AssetSystem::PendingOpens(), 2);
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());

  // Forcing one request finishes that one only, even though the other was queued first; the
  // pending count drops from 2 to 1.
  auto b = forced->Bundle();
  ASSERT_TRUE(b);
  EXPECT_TRUE(forced->IsDone());
  EXPECT_FALSE(polled->IsDone());
  EXPECT_EQ(AssetSystem::PendingOpens(), 1);

  AssetSystem::Poll();
  EXPECT_TRUE(polled->IsDone());
  EXPECT_EQ(polled->Progress(), 1.0f);
  EXPECT_EQ(polled->Bundle()->Name(), "ui/common");
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 2u);
  // Asking again returns the same bundle and does not open it a second time.
  EXPECT_EQ(forced->Bundle(), b);
}

TEST_F(AssetBundleTest, WorkerOpensCompleteOnlyOnTheMainThreadPoll) {
  std::vector<std::shared_ptr<BundleOpenRequest>> reqs;
  for (int i = 0; i < 12; ++i)
    reqs.push_back(AssetBundle::LoadFromFileAsync(WriteBundle("b" + std::to_string(i), "b" + std::to_string(i))));
  // After this every file has been read but nothing has been delivered. Progress therefore sits
  // between 0.9 and 1, and the list of open bundles is still empty until Poll runs.
  AssetSystem::WaitForWorkers();
  for (auto& r : reqs) {
    EXPECT_FALSE(r->IsDone());
    EXPECT_GT(r->Progress(), 0.9f);
    EXPECT_LT(r->Progress(), 1.0f);
  }
  EXPECT_TRUE(AssetBundle::GetAllLoadedAssetBundles().empty());
  AssetSystem::Poll();
  for (auto& r : reqs) {
    ASSERT_TRUE(r->IsDone());
    EXPECT_TRUE(r->Bundle());
  }
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 12u);
  EXPECT_EQ(AssetSystem::PendingOpens(), 0);
}

TEST_F(AssetBundleTest, AskingAnUnfinishedOpenForItsBundleFinishesItWhateverItsState) {
  // Queued, running or finished-but-not-polled: each must end in the bundle at once.
  for (int i = 0; i < 20; ++i) {
    auto bytes = SampleBundle("race" + std::to_string(i));
    auto req = AssetBundle::LoadFromStreamAsync(std::make_unique<MemoryStream>(bytes, false));
    auto b = req->Bundle();
    ASSERT_TRUE(b) << i;
    EXPECT_TRUE(req->IsDone());
    EXPECT_EQ(b->Name(), "race" + std::to_string(i));
  }
  AssetSystem::WaitForWorkers();
  AssetSystem::Poll();  // nothing left to deliver twice
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 20u);
}

TEST_F(AssetBundleTest, FailedAsyncOpensEndDoneWithoutABundle) {
  auto missing = AssetBundle::LoadFromFileAsync((dir_ / "missing.bundle").string());
  auto junk = AssetBundle::LoadFromStreamAsync(std::make_unique<MemoryStream>(std::vector<uint8_t>(100, 7), false), "junk");
  // Both requests carry the same inner name, so only one can be opened. The test does not say
  // which, since the workers may finish in either order.
  auto dup1 = AssetBundle::LoadFromFileAsync(path_);
  auto dup2 = AssetBundle::LoadFromFileAsync(path_);
  AssetSystem::WaitForWorkers();
  AssetSystem::Poll();
  EXPECT_TRUE(missing->IsDone());
  EXPECT_FALSE(missing->Bundle());
  EXPECT_NE(missing->Error().find("missing.bundle"), std::string::npos) << missing->Error();
  EXPECT_FALSE(junk->Bundle());
  EXPECT_NE(junk->Error().find("bundle junk: not a bundle"), std::string::npos) << junk->Error();
  // Of two opens of one bundle exactly one wins.
  EXPECT_NE(static_cast<bool>(dup1->Bundle()), static_cast<bool>(dup2->Bundle()));
  EXPECT_TRUE(console_.Has("missing.bundle"));
  // Of the four requests only the winner of the two equal ones is open; the missing file and the
  // junk add nothing.
  EXPECT_EQ(AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
}

}  // namespace
}  // namespace engine
