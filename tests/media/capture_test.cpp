// Screenshots, share pictures, the photo folder and UI captures, on the headless GLES display.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <lua.hpp>

#include "engine/core/input.h"
#include "engine/core/scene_json.h"
#include "engine/lua/state.h"
#include "lua/LuaManager.h"
#include "engine/platform/platform.h"
#include "engine/render/camera.h"
#include "engine/render/render_fixture.h"
#include "engine/ui/graphic.h"
#include "media/capture/CaptureCamera.h"
#include "media/capture/CaptureComponents.h"
#include "media/capture/ScreenShotManager.h"
#include "media/capture/UICapture.h"
#include "support/temp_dir.h"
#include "update/log_capture.h"

namespace {

namespace fs = std::filesystem;
using namespace rendertest;
using testing_support::TempDir;

// 2026-12-25 04:05:06 UTC, which is 12:05:06 in Shanghai.
constexpr double kNow = 1798171506.0;
// The date and time of kNow as fourteen digits, in the time zone that SetUp installs. Expected
// file names are built from it, so a change to kNow or to that zone must be carried over here.
constexpr const char* kStamp = "20261225120506";

// A file that cannot be opened gives an empty vector instead of an error, so a missing picture
// only shows up in the decoding or comparison that follows.
std::vector<uint8_t> ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Lists one level only, with folders as well as files. Comparing the whole set therefore also
// catches a stray temporary file. A missing folder throws.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// Four bytes per pixel, rows stored one after another: in an image 3 wide, pixel (2, 1) starts at
// byte (1 * 3 + 2) * 4 = 20. There is no range check, so callers must first know the image's size.
Color32 Pixel(const DecodedImage& img, int x, int y) {
  const uint8_t* p = &img.rgba[(static_cast<size_t>(y) * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

std::shared_ptr<Texture2D> Filled(int w, int h, Color32 c) {
  auto t = std::make_shared<Texture2D>(w, h);
  t->SetPixels32(std::vector<Color32>(static_cast<size_t>(w) * h, c));
  t->Apply();
  return t;
}

// Gives each test its own temporary data folders, a stopped clock and a ScreenShotManager on the
// "Application" object. The profile and the clock are global state, so whatever a test changes in
// them has to be undone in TearDown.
class CaptureTest : public RenderTest {
 protected:
  // The component types are registered before the tests that create them by name from Lua or JSON.
  // The profile is copied from the current one, so fields not set here keep their values.
  void SetUp() override {
    RenderTest::SetUp();
    RegisterCaptureComponents();
    saved_ = Platform::Current();
    PlatformProfile p = saved_;
    p.platform = RuntimePlatform::Desktop;
    p.dataPath = (dir / "Data").string();
    p.persistentDataPath = (dir / "persistent").string();
    p.timeZone = "Asia/Shanghai";
    Platform::Set(p);
    // The clock stands still, so two saves within one test get the same stamp and the names can be
    // predicted.
    Platform::SetUtcClock([] { return kNow; });
    root = SceneObject::Create("Application");
    objects.push_back(root);
    mgr = root->AddComponent<ScreenShotManager>();
  }
  void TearDown() override {
    Platform::SetUtcClock(nullptr);
    Platform::Set(saved_);
    RenderTest::TearDown();
  }
  Camera* MainCamera(Color background) {
    auto o = SceneObject::Create("Main Camera");
    o->SetTag("MainCamera");
    objects.push_back(o);
    auto* cam = o->AddComponent<Camera>();
    cam->backgroundColor = background;
    return cam;
  }
  // The ".." is left unresolved on purpose of comparison: tests match this string character by
  // character with the paths the manager returns, and a normalised path would no longer be equal.
  fs::path Photos() const { return dir / "Data" / ".." / "Screenshots"; }

  TempDir dir;
  SceneObjectPtr root;
  ScreenShotManager* mgr = nullptr;
  PlatformProfile saved_;
};

TEST_F(CaptureTest, ScreenshotSavesWhatTheMainCameraSeesIntoThePhotoFolder) {
  Camera* cam = MainCamera({0, 1, 0, 1});
  // Overlay UI is not drawn through the main camera, so it stays out of the picture.
  Quad(MakeCanvas(), {0, 0, 8, 8}, kRed, 0);
  Frame();
  auto previewObj = SceneObject::Create("Preview", true);
  objects.push_back(previewObj);
  auto* preview = previewObj->AddComponent<RawImage>();
  // A target of the test's own, so that the check below can tell restoring the earlier target from
  // merely clearing it.
  auto active = std::make_shared<RenderTexture>(2, 2);
  RenderTexture::active = active;

  // With no name given, the file gets the stamped default name; the preview receives the captured
  // texture.
  const std::string path = mgr->CaptureScreenshot("", preview);

  EXPECT_EQ(path, Photos().string() + "/Screenshot_" + kStamp + ".png");
  EXPECT_EQ(RenderTexture::active, active);  // restored
  // The active target is global and would otherwise outlive this test.
  RenderTexture::active = nullptr;
  // The camera must be detached from the temporary target again, or its later frames would keep
  // going there instead of to the display.
  EXPECT_EQ(cam->targetTexture, nullptr);
  EXPECT_EQ(mgr->_renderTexture, nullptr);
  EXPECT_EQ(mgr->rect, (Rect{0, 0, kW, kH}));
  DecodedImage img = DecodePng(ReadBytes(path));
  ASSERT_EQ(img.width, kW);
  ASSERT_EQ(img.height, kH);
  EXPECT_EQ(Pixel(img, 0, 0), kGreen);
  EXPECT_EQ(Pixel(img, kW - 1, kH - 1), kGreen);
  ASSERT_NE(preview->texture, nullptr);
  EXPECT_EQ(preview->texture->Format(), TextureFormat::RGB24);
  // Texel (3, 3) lies where the red quad covers the display, so green here shows that the overlay
  // was left out.
  EXPECT_EQ(preview->texture->GetPixel32(3, 3), kGreen);
  EXPECT_EQ(Names(Photos()), (std::set<std::string>{"Screenshot_" + std::string(kStamp) + ".png"}));

  // A given name is used as it is.
  EXPECT_EQ(mgr->CaptureScreenshot("mine.png", nullptr), Photos().string() + "/mine.png");
}

// The camera is looked for before anything touches the disk: after the exception not even the
// photo folder exists.
TEST_F(CaptureTest, ScreenshotWithoutAMainCameraIsAnError) {
  EXPECT_THROW(mgr->CaptureScreenshot("x.png", nullptr), std::runtime_error);
  EXPECT_FALSE(fs::exists(Photos()));
}

TEST_F(CaptureTest, CaptureCameraReadsTheRectangleOfAnyCameraWithoutSaving) {
  auto o = SceneObject::Create("Side");
  objects.push_back(o);
  auto* cam = o->AddComponent<Camera>();
  cam->backgroundColor = {0, 0, 1, 1};
  cam->rect = {0.5f, 0, 0.5f, 1};  // draws into the right half of its target only
  rs->emptyColor = {1, 0, 0, 1};
  // The rectangle is in pixels of the camera's target: x 12 to 19, y 4 to 6. Column c of the
  // result is target column 12 + c.
  auto tex = mgr->CaptureCamera(*cam, {12, 4, 8, 3});
  ASSERT_EQ(tex->Width(), 8);
  ASSERT_EQ(tex->Height(), 3);
  EXPECT_EQ(tex->Format(), TextureFormat::RGB24);
  EXPECT_FALSE(tex->HasPendingChanges());
  // Target columns 12..15 lie left of the camera's viewport, 16..19 inside it.
  EXPECT_EQ(tex->GetPixel32(7, 2), kBlue);
  // Columns 4 and 3 are target columns 16 and 15, the first inside the viewport and the last
  // outside it, so a shift by one pixel fails one of the two checks.
  EXPECT_EQ(tex->GetPixel32(4, 0), kBlue);
  EXPECT_NE(tex->GetPixel32(3, 0), kBlue);
  EXPECT_EQ(cam->targetTexture, nullptr);
  EXPECT_FALSE(fs::exists(Photos()));
}

TEST_F(CaptureTest, SharePictureIsStretchedAndCarriesLogoAndQRCode) {
  auto source = Filled(1280, 720, Color32{10, 20, 30, 255});
  // The source's top-left corner, two texels deep so that the stretch does not blend it away.
  for (int y = 718; y < 720; ++y)
    for (int x = 0; x < 2; ++x) source->SetPixel(x, y, Color32{200, 0, 0, 255});
  // Each logo texel holds its own coordinates in red and green, 100 + x and 100 + y, so a flipped
  // or shifted copy cannot pass.
  auto logo = std::make_shared<Texture2D>(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) logo->SetPixel(x, y, Color32{static_cast<uint8_t>(100 + x), static_cast<uint8_t>(100 + y), 1, 255});
  auto qr = Filled(5, 5, kBlack);
  // Composing only fills textureWithLogoAndQRCode and its name. The returned path is empty because
  // no file has been written yet.
  EXPECT_EQ(mgr->CaptureTextureWithLogoAndQRCode(*logo, *qr, nullptr, *source), "");
  auto pic = mgr->textureWithLogoAndQRCode;
  ASSERT_NE(pic, nullptr);
  ASSERT_EQ(pic->Width(), 1920);
  ASSERT_EQ(pic->Height(), 1080);
  EXPECT_EQ(mgr->textureWithLogoAndQRCodeName, std::string("ScreenshotImage_") + kStamp + ".png");
  // Logo: its top-left pixel (0, 2) lands 10 pixels in from the left and the top edge.
  EXPECT_EQ(pic->GetPixel32(10, 1080 - 1 - 10), logo->GetPixel32(0, 2));
  // The logo is copied unscaled. Being 4 by 3, it covers x 10 to 13 and y 1067 to 1069, with y
  // counted from the bottom, so (13, 1067) is its bottom-right texel.
  EXPECT_EQ(pic->GetPixel32(13, 1080 - 10 - 3), logo->GetPixel32(3, 0));
  EXPECT_EQ(pic->GetPixel32(9, 1069), (Color32{10, 20, 30, 255}));
  // QR code: 10 pixels in from the right and the bottom edge.
  EXPECT_EQ(pic->GetPixel32(1905, 10), kBlack);
  // The code is 5 wide, so it starts at x = 1920 - 10 - 5 = 1905 and ends at 1909, and it covers y
  // 10 to 14. The two checks after this one look one pixel past its right and upper edge.
  EXPECT_EQ(pic->GetPixel32(1909, 14), kBlack);
  EXPECT_EQ(pic->GetPixel32(1910, 10), (Color32{10, 20, 30, 255}));
  EXPECT_EQ(pic->GetPixel32(1905, 15), (Color32{10, 20, 30, 255}));
  // Away from the marks, the stretched source.
  EXPECT_EQ(pic->GetPixel32(0, 1079), (Color32{200, 0, 0, 255}));
  EXPECT_EQ(pic->GetPixel32(960, 540), (Color32{10, 20, 30, 255}));

  // Nothing is saved until asked; two pictures of the same second share a name, the last wins.
  EXPECT_FALSE(fs::exists(Photos()));
  const std::string first = mgr->SaveTextureWithLogoAndQRCode();
  // The stopped clock gives this picture the same name, so saving it must overwrite the first
  // file. The white centre read back below proves which one survived.
  mgr->CaptureTextureWithLogoAndQRCode(*logo, *qr, nullptr, *Filled(8, 8, kWhite));
  EXPECT_EQ(mgr->SaveTextureWithLogoAndQRCode(), first);
  EXPECT_EQ(Names(Photos()).size(), 1u);
  DecodedImage img = DecodePng(ReadBytes(first));
  ASSERT_EQ(img.width, 1920);
  EXPECT_EQ(Pixel(img, 960, 540), kWhite);
}

TEST_F(CaptureTest, SharePictureOfTheMainCameraAndSavingWithoutOne) {
  // There is nothing to save until a picture has been composed, and that is reported by an
  // exception.
  EXPECT_THROW(mgr->SaveTextureWithLogoAndQRCode(), std::runtime_error);
  MainCamera({0, 0, 1, 1});
  auto previewObj = SceneObject::Create("Preview", true);
  objects.push_back(previewObj);
  auto* preview = previewObj->AddComponent<RawImage>();
  mgr->CaptureScreenshotWithLogoAndQRCode(*Filled(2, 2, kRed), *Filled(2, 2, kGreen), preview);
  // The preview shares the composed texture itself, not a copy of it.
  ASSERT_EQ(preview->texture, mgr->textureWithLogoAndQRCode);
  EXPECT_EQ(preview->texture->GetPixel32(10, 1069), kRed);
  // A code 2 texels wide starts at 1920 - 10 - 2 = 1908: its place depends on its own size, while
  // the logo always starts at x = 10.
  EXPECT_EQ(preview->texture->GetPixel32(1908, 10), kGreen);
  EXPECT_EQ(preview->texture->GetPixel32(500, 500), kBlue);
}

TEST(ScaleTexture, SamplesBilinearlyBetweenTexelCentres) {
  Texture2D src(2, 1, TextureFormat::RGB24);
  src.SetPixels32(std::vector<Color32>{kBlack, kWhite});
  auto out = ScreenShotManager::ScaleTexture(src, 4, 2);
  ASSERT_EQ(out->Width(), 4);
  ASSERT_EQ(out->Height(), 2);
  EXPECT_EQ(out->Format(), TextureFormat::RGB24);
  // x / 4 of the source: texel positions −0.5, 0, 0.5, 1 (clamped at the edges).
  const uint8_t want[] = {0, 0, 128, 255};
  // The source has a single row, so both output rows must be alike. The third column lies halfway
  // between black and white: 127.5, rounded to 128.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out->GetPixel32(x, y), (Color32{want[x], want[x], want[x], 255})) << x << "," << y;
  EXPECT_THROW(ScreenShotManager::ScaleTexture(src, 0, 4), std::invalid_argument);
  // Sizes and sources come from scripts: a huge target or an empty source is an error, not a crash.
  EXPECT_THROW(ScreenShotManager::ScaleTexture(src, 2147483647, 2147483647), std::invalid_argument);
  // This is 10,000,000,000 texels, more than a 32-bit count can hold, so the size has to be
  // checked without multiplying in int.
  EXPECT_THROW(ScreenShotManager::ScaleTexture(src, 100000, 100000), std::invalid_argument);
  EXPECT_THROW(ScreenShotManager::ScaleTexture(Texture2D(0, 0), 4, 4), std::invalid_argument);
}

TEST_F(CaptureTest, SaveTextureCallsBackWithThePathItReturns) {
  std::string seen;
  // The callback runs before SaveTexture returns; no frame passes between the call and the check
  // of seen.
  const std::string path = mgr->SaveTexture(*Filled(3, 2, kRed), [&](const std::string& p) { seen = p; });
  EXPECT_EQ(path, Photos().string() + "/ZerAzoImage_" + kStamp + ".png");
  EXPECT_EQ(seen, path);
  DecodedImage img = DecodePng(ReadBytes(path));
  EXPECT_EQ(img.width, 3);
  EXPECT_EQ(Pixel(img, 2, 1), kRed);
}

TEST_F(CaptureTest, PhotoFolderOfEachPlatform) {
  struct Case {
    RuntimePlatform platform;
    std::string want;
  };
  const std::string data = (dir / "Data").string(), persistent = (dir / "persistent").string();
  for (const Case& c : {Case{RuntimePlatform::Desktop, data + "/../Screenshots"},
                        Case{RuntimePlatform::Editor, data + "/../Screenshots"},
                        Case{RuntimePlatform::Android, "/sdcard/DCIM/Screenshots"},
                        Case{RuntimePlatform::IOS, persistent + "/Screenshots"}}) {
    // Only the platform changes between cases, and GetPhotoPath reads the profile anew on each
    // call. TearDown puts the saved profile back.
    Platform::Current().platform = c.platform;
    EXPECT_EQ(ScreenShotManager::GetPhotoPath(), c.want) << ToString(c.platform);
  }
}

TEST_F(CaptureTest, OnIOSEverySaveEmptiesThePhotoFolderFirst) {
  Platform::Current().platform = RuntimePlatform::IOS;
  const fs::path photos = dir / "persistent" / "Screenshots";
  testing_support::WriteFile(photos / "old.png", "old");
  // A file in a subfolder, to show that the emptying goes down the whole tree and not just through
  // the files at the top.
  testing_support::WriteFile(photos / "sub" / "older.png", "older");
  const std::vector<uint8_t> bytes{1, 2, 3};
  EXPECT_EQ(ScreenShotManager::SavePhoto(bytes, "new.png"), (photos / "new.png").string());
  EXPECT_EQ(Names(photos), (std::set<std::string>{"new.png"}));
  // The picture saved a moment ago is removed as well, so on this platform the folder holds just
  // the latest one.
  ScreenShotManager::SavePhoto(bytes, "newer.png");
  EXPECT_EQ(Names(photos), (std::set<std::string>{"newer.png"}));
  // SavePhoto writes the bytes as they are and does not require them to be a valid image.
  EXPECT_EQ(ReadBytes(photos / "newer.png"), bytes);
}

TEST_F(CaptureTest, TheCleanUpDeletesOnlyAnAbsoluteFolderBelowThePersistentDataFolder) {
  Platform::Current().platform = RuntimePlatform::IOS;
  // A relative persistent folder: the photo folder would depend on the working directory.
  const fs::path rel = fs::path("capture-test-" + std::to_string(::getpid()));
  const fs::path absolute = fs::current_path() / rel;
  Platform::Current().persistentDataPath = rel.string();
  testing_support::WriteFile(absolute / "Screenshots" / "keep.png", "keep");
  ErrorLog log;
  // Skipping the clean-up does not stop the save: the new picture lands beside keep.png and one
  // error line is logged.
  ScreenShotManager::SavePhoto(std::vector<uint8_t>{7}, "new.png");
  EXPECT_EQ(Names(absolute / "Screenshots"), (std::set<std::string>{"keep.png", "new.png"}));
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("is not an absolute folder below the persistent data folder"), std::string::npos);
  // This folder was made in the working directory, outside the fixture's temporary folder, so the
  // test removes it itself.
  fs::remove_all(absolute);
}

TEST_F(CaptureTest, AFolderThatCannotBeWrittenIsAnErrorWithNothingHalfWritten) {
  // The photo folder's place is taken by a file: the folder cannot be made.
  testing_support::WriteFile(Photos(), "not a folder");
  EXPECT_THROW(ScreenShotManager::SavePhoto(std::vector<uint8_t>{1}, "a.png"), std::exception);
  fs::remove(Photos());
  // The picture's name is taken by a folder: the temporary file is not left behind.
  fs::create_directories(Photos() / "a.png");
  testing_support::WriteFile(Photos() / "b.png", "old");
  EXPECT_THROW(ScreenShotManager::SavePhoto(std::vector<uint8_t>{1}, "a.png"), std::exception);
  // The exact set of names would reveal a leftover temporary file; the neighbouring picture must
  // also still be there.
  EXPECT_EQ(Names(Photos()), (std::set<std::string>{"a.png", "b.png"}));
  EXPECT_TRUE(fs::is_directory(Photos() / "a.png"));
}

TEST_F(CaptureTest, UICaptureCopiesTheRegionAtTheEndOfTheFrame) {
  SceneObject* canvas = MakeCanvas();
  Quad(canvas, {0, 0, 32, 32}, kBlue, 0);
  Quad(canvas, {4, 14, 10, 20}, kRed, 1);  // the region: x 4..10, y 14..20 (top edge at 20)
  auto rangeObj = SceneObject::Create("Range", true);
  rangeObj->SetParent(canvas, false);
  auto* range = rangeObj->rectTransform();
  range->anchorMin = range->anchorMax = {0, 0};
  // With the anchors at the canvas's bottom-left corner and the pivot at the range's top-left,
  // anchoredPosition is simply the region's top-left corner in canvas units.
  range->pivot = {0, 1};
  range->anchoredPosition = {4, 20};
  range->sizeDelta = {6.5f, 5.5f};  // rounds to 6 × 6 (halves to even)
  auto imgObj = SceneObject::Create("Shown", true);
  imgObj->SetParent(canvas, false);
  auto* img = imgObj->AddComponent<RawImage>();
  auto host = SceneObject::Create("Capturer");
  objects.push_back(host);
  auto* cap = host->AddComponent<UICapture>();
  cap->canvas = Ref<Canvas>(canvas->GetComponent<Canvas>());
  cap->range = Ref<RectTransform>(range);
  cap->img = Ref<RawImage>(img);
  int calls = 0;
  cap->CallBack = [&] {
    ++calls;
    // The image has to be enabled by the time the callback runs, so that callers can count on the
    // picture being visible.
    EXPECT_TRUE(img->enabled());
  };
  Frame();
  EXPECT_EQ(calls, 0);

  cap->capture = true;
  Frame();
  // The request is a one-shot flag: the capture clears it, and setting it again asks for another
  // picture.
  EXPECT_FALSE(cap->capture);
  EXPECT_EQ(calls, 1);
  ASSERT_NE(cap->tex, nullptr);
  ASSERT_EQ(cap->tex->Width(), 6);
  ASSERT_EQ(cap->tex->Height(), 6);
  EXPECT_EQ(img->texture, cap->tex);
  EXPECT_FALSE(cap->tex->HasPendingChanges());
  // The region lies wholly inside the red square, so even one row or column read from outside it
  // would bring in blue.
  for (const Color32& c : cap->tex->GetPixels32()) ASSERT_EQ(c, kRed);

  // Nothing more without a new request; the next capture replaces (and destroys) the texture.
  Frame();
  EXPECT_EQ(calls, 1);
  // Holding the pointer keeps the object readable after the component drops it, so IsDestroyed can
  // still be asked.
  auto first = cap->tex;
  // The region now covers x 2 to 8 and y 16 to 22, partly outside the red square, which shows that
  // the position is read again for each capture.
  range->anchoredPosition = {2, 22};
  cap->capture = true;
  Frame();
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(first->IsDestroyed());
  EXPECT_EQ(cap->tex->GetPixel32(0, 5), kBlue);   // (2, 21): outside the red square
  EXPECT_EQ(cap->tex->GetPixel32(5, 0), kRed);    // (7, 16)
  auto last = cap->tex;
  // The component owns its last texture and destroys it when it goes away, even though the image
  // still refers to it.
  DestroyImmediate(cap);
  EXPECT_TRUE(last->IsDestroyed());
}

TEST_F(CaptureTest, DeveloperToolSavesTheFrameOnLAndRendersCamerasToJpeg) {
  // The fixture names the data folder without creating it, and the tool writes its picture
  // directly into it.
  fs::create_directories(dir / "Data");
  Quad(MakeCanvas(), {0, 0, 32, 32}, kGreen, 0);
  auto* tool = root->AddComponent<CaptureCamera>();
  AnyLog log;
  EXPECT_EQ(tool->index, 1);
  // Keys reach scripts in the input phase of a frame, as the input feeder delivers them.
  bool press = true;
  const int hook = eng.AddHook(Phase::Input, [&] {
    Input::SetKey(KeyCode('l'), press);
    press = false;
  });
  // The hook reports the key as down in the first frame and as up in the second, so it counts as
  // one press.
  Frame();
  Frame();
  // The hook refers to a local variable and must be gone before that variable is.
  eng.RemoveHook(hook);
  const fs::path shot = dir / "Data" / "fileName01.png";
  ASSERT_TRUE(fs::exists(shot));
  DecodedImage img = DecodePng(ReadBytes(shot));
  EXPECT_EQ(Pixel(img, 5, 5), kGreen);
  EXPECT_EQ(tool->index, 2);
  EXPECT_TRUE(log.Has("您按下了W键" + (dir / "Data").string()));

  auto o = SceneObject::Create("Cam");
  objects.push_back(o);
  auto* cam = o->AddComponent<Camera>();
  cam->backgroundColor = {0, 0, 1, 1};
  auto tex = tool->CaptureCameraCat(*cam, {0, 0, 4, 4});
  EXPECT_EQ(tex->Format(), TextureFormat::RGBA32);
  EXPECT_EQ(tex->GetPixel32(3, 3), kBlue);
  // The two ways of saving number differently: the frame was saved as 01 and the index then moved
  // to 2, whereas here the index moves to 3 first and the file carries the 3.
  EXPECT_EQ(tool->index, 3);
  // No separator after the data path.
  const fs::path jpg = (dir / "Data").string() + "Screenshot3.jpg";
  ASSERT_TRUE(fs::exists(jpg));
  EXPECT_TRUE(log.Has("截屏了一张照片: " + jpg.string()));
  DecodedImage j = DecodeJpeg(ReadBytes(jpg));
  // JPEG is lossy, so only the size is compared and not exact colours.
  EXPECT_EQ(j.width, 4);
}

TEST_F(CaptureTest, ScriptsSaveTexturesAndCaptureUIRegions) {
  SceneObject* canvas = MakeCanvas();
  canvas->SetName("UIRoot");
  Quad(canvas, {0, 0, 32, 32}, kGreen, 0);
  // The bindings have to be linked before InstallBindings puts them into the new Lua state.
  LuaFramework::LinkAllLuaBindings();
  lua::State state;
  state.InstallBindings();
  // The results are assigned without "local" so that they become globals which the test can read
  // afterwards.
  state.DoString(R"(
    local app = SceneObject.Find('Application')
    local mgr = app:AddComponent('ScreenShotManager')
    local tex = Texture2D.New(2, 2)
    returned = mgr:SaveTexture(tex, function(p) called = p end)
    scaled = ScreenShotManager.ScaleTexture(tex, 6, 4).width
    local range = SceneObject.New('Range', true)
    range.transform:SetParent(SceneObject.Find('UIRoot').transform, false)
    local cap = app:AddComponent('UICapture')
    cap.range = range.rectTransform
    cap.CallBack = function() shot = cap.tex.width .. "x" .. cap.tex.height end
    cap.capture = true
  )");
  // Setting capture in the script only makes the request; the picture and its callback come with
  // this frame.
  Frame();
  auto text = [&](const char* name) {
    lua_getglobal(state.L(), name);
    const char* v = lua_tostring(state.L(), -1);
    // The text is copied before the pop, since Lua may free a string once it is off the stack. An
    // unset global reads as "<nil>".
    std::string out = v ? v : "<nil>";
    lua_pop(state.L(), 1);
    return out;
  };
  EXPECT_EQ(text("returned"), Photos().string() + "/ZerAzoImage_" + kStamp + ".png");
  EXPECT_EQ(text("called"), text("returned"));
  EXPECT_EQ(text("scaled"), "6");
  // The new range keeps its default size of 100 by 100. The script sets neither canvas nor img, so
  // a capture works with the range alone.
  EXPECT_EQ(text("shot"), "100x100");
}

TEST_F(CaptureTest, UICaptureFieldsReferToComponentsInsideItsTree) {
  auto tree = nlohmann::json::parse(R"({"name": "Share", "rect": true,
    "components": [{"type": "Canvas"}, {"type": "UICapture", "fields": {
      "capture": true, "canvas": {"ref": ""}, "range": {"ref": "Range"}, "img": {"ref": "Shown"}, "cam": null}}],
    "children": [{"name": "Range", "rect": true}, {"name": "Shown", "rect": true, "components": [{"type": "RawImage"}]}]})");
  auto a = InstantiateTree(tree);
  objects.push_back(a);
  auto* cap = a->GetComponent<UICapture>();
  ASSERT_NE(cap, nullptr);
  EXPECT_TRUE(cap->capture);
  EXPECT_EQ(cap->canvas.get(), a->GetComponent<Canvas>());
  // Names are resolved among the children of the tree being built, so the children must exist
  // before the fields are filled in.
  EXPECT_EQ(cap->range.get(), a->children()[0]->rectTransform());
  EXPECT_EQ(cap->img.get(), a->children()[1]->GetComponent<RawImage>());
  EXPECT_EQ(cap->cam.get(), nullptr);
  // A copy points at its own children.
  auto b = Instantiate(*a);
  objects.push_back(b);
  // References are remapped on copying; otherwise the copy would show its capture in the
  // original's image.
  EXPECT_EQ(b->GetComponent<UICapture>()->img.get(), b->children()[1]->GetComponent<RawImage>());
  // A reference to an object without the component is refused with the field's name.
  tree["components"][1]["fields"]["img"] = {{"ref", "Range"}};
  try {
    InstantiateTree(tree);
    // Reached only if the wrong reference was accepted. A try block is used because the message is
    // checked too, not just the exception.
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("UICapture: img: 'Range' has no RawImage"), std::string::npos) << e.what();
  }
}

}  // namespace
