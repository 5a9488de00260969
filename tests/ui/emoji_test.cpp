// The rich-text label: tag parsing and its errors, placeholders against the real layout (FreeType
// with the packaged font), link rectangles clicked through the event system, the shared pools.
#include <lua.hpp>

#include <chrono>
#include <deque>
#include <set>

#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/core/console.h"
#include "engine/core/input.h"
#include "engine/lua/state.h"
#include "engine/lua/stack.h"
#include "engine/text/utf.h"
#include "engine/ui/ui_fixture.h"
#include "ui/emoji/EmojiText.h"

namespace {

using namespace engine;
using EmojiText::TagType;
using Label = EmojiText::EmojiText;

// Runs labels against a loader that answers from memory. Each request is recorded in requests, and
// Asset picks a template or makes a sprite for it; errors gathers what the console reports
// meanwhile. The label's pools and loader are static, so both SetUp and TearDown reset them to
// keep one test's objects out of the next.
class EmojiTest : public engine::testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    Input::Reset();
    Label::ResetPools();
    EmojiText::RegisterEmojiComponents();
    Label::SetAssetLoad([this](const std::string& path, const AssetType* type, std::function<void(std::shared_ptr<Object>)> done) {
      // The request is recorded at once even when delivery is deferred, so tests can count
      // requests before anything arrives. Asset runs at delivery, not at the request.
      requests.push_back({path, type});
      auto deliver = [this, path, type, done] { done(Asset(path, type)); };
      if (deferred) pending.push_back(deliver);
      else deliver();
    });
    listener = Console::AddListener([this](std::string_view m, std::string_view, LogType t) {
      // Keeps just errors and exceptions. Tests compare the whole list, so they clear it right
      // before the step they look at.
      if (t == LogType::Error || t == LogType::Exception) errors.emplace_back(m);
    });
    pool = SceneObject::Create("EmojiTextPool", true);
    // Items given back are expected under these children, by paths such as "EmojiTextPool/Image",
    // so the names matter.
    for (const char* kind : {"Image", "Button", "DummyImage", "Emoji"}) SceneObject::Create(kind, true)->SetParent(pool.get(), false);
    // Templates: live trees the loader hands out, as a loaded prefab would be cloned.
    auto make = [this](const std::string& name, bool image, bool button, bool dummy) {
      auto o = SceneObject::Create(name, true);
      if (image) o->AddComponent<Image>();
      if (dummy) o->AddComponent<EmojiText::DummyImage>();
      if (button) o->AddComponent<Button>();
      // Templates are inactive, while an object placed by a label is expected to be active.
      o->SetActive(false);
      templates.push_back(o);
      return o;
    };
    imageTemplate = make("ImageTemplate", true, false, false);
    buttonTemplate = make("ButtonTemplate", true, true, false);
    linkTemplate = make("LinkTemplate", false, true, true);
    faceTemplate = make("FaceTemplate", true, false, false);
  }
  void TearDown() override {
    Console::RemoveListener(listener);
    Label::SetAssetLoad({});
    Label::ResetPools();
    Input::Reset();
    UiFixture::TearDown();
  }

  // Matching is case sensitive and the endings are in lower case, so a prefab request in mixed
  // case would get null. A null result plays a failed load.
  std::shared_ptr<Object> Asset(const std::string& path, const AssetType* type) {
    if (type == &Sprite::StaticType()) {
      if (path.find("missing") != std::string::npos) return nullptr;
      auto s = std::make_shared<Sprite>(std::make_shared<Texture2D>(4, 4), Rect{0, 0, 4, 4});
      // Remembered by path, so a test can check that the label shows this very sprite and not
      // merely some sprite.
      sprites[path] = s;
      return s;
    }
    if (path.ends_with("prefab/image.prefab")) return imageTemplate;
    if (path.ends_with("prefab/button.prefab")) return buttonTemplate;
    if (path.ends_with("prefab/dummyimage.prefab")) return linkTemplate;
    if (path.find("face/face_") != std::string::npos) return faceTemplate;
    return nullptr;
  }

  // The default size of 30 is the base of the expected sizes below: an icon is 30 * 1.2 = 36, an
  // emoji 30 * 2 = 60.
  Label* MakeLabel(const std::string& name, Vector2 size, Vector2 pos = {0, 0}, int fontSize = 30) {
    auto* o = Node(name, nullptr, size, pos);
    auto* l = o->AddComponent<Label>();
    l->fontSize = fontSize;
    return l;
  }
  // Assignment, mesh build, placement: two frames.
  void Settle() {
    Frame();
    Frame();
  }
  void Click(Vector2 p) {
    Input::SetMousePosition(p);
    // The pointer gets a frame of its own at the new place before the button goes down. Press and
    // release then fall into the same frame.
    Frame();
    Input::SetMouseButton(0, true);
    Input::SetMouseButton(0, false);
    Frame();
  }
  // The label's vertices as the mesh build makes them.
  std::vector<UIVertex> Vertices(Label* l) {
    VertexHelper vh;
    // Builds the mesh directly, outside the frame loop, in the label's own rectangle.
    l->OnPopulateMesh(vh, l->rectTransform()->rect());
    return vh.vertices();
  }

  struct Request {
    std::string path;
    // Null for prefab requests, which name no type; sprite requests carry Sprite's type.
    const AssetType* type;
  };
  std::vector<Request> requests;
  std::deque<std::function<void()>> pending;
  bool deferred = false;
  std::map<std::string, std::shared_ptr<Sprite>> sprites;
  std::vector<std::string> errors;
  int listener = 0;
  SceneObjectPtr pool, imageTemplate, buttonTemplate, linkTemplate, faceTemplate;
  std::vector<SceneObjectPtr> templates;
};

// One label runs through all the cases, so anything left over from the previous tag shows up in
// the next one. Icons and emojis are square, a button is twice as wide as high (60 by 30), and a
// link has no size of its own, because its extent comes from the laid-out text.
TEST_F(EmojiTest, EachTagTypeBecomesItsPlaceholderWithItsSize) {
  struct Case {
    const char* raw;
    const char* shown;
    TagType type;
    int id;
    float width, height;
  } cases[] = {
      {"a<t=1,5>b", "a<quad Size=30 Width=1.2>b", TagType::icon, 5, 36, 36},
      {"a<t=2,7>b", "a<quad Size=30 Width=2>b", TagType::emoji, 7, 60, 60},
      {"a<t=3,4>b", "a<quad Size=30, Width=2>b", TagType::button, 4, 60, 30},
      {"a<t=4,Bob,ff8800>b", "a<color=#ff8800>Bob</color>b", TagType::hyperlink, 0, 0, 0},
      {"a<t=4,Bob,FF8800cc>b", "a<color=#FF8800cc>Bob</color>b", TagType::hyperlink, 0, 0, 0},
      // Labels reuse the records of their earlier texts: nothing of the link above stays.
      {"a<t=1,5>b", "a<quad Size=30 Width=1.2>b", TagType::icon, 5, 36, 36},
  };
  auto* l = MakeLabel("L", {400, 100});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    l->SetText(c.raw);
    EXPECT_EQ(l->text(), c.shown);
    EXPECT_EQ(l->lastText(), c.raw);
    ASSERT_EQ(l->tags().size(), 1u);
    const auto& [index, tag] = *l->tags().begin();
    // The single "a" before each tag puts it at index 1, both as the map key and in the record.
    EXPECT_EQ(index, 1);
    EXPECT_EQ(tag._startIndex, 1);
    EXPECT_EQ(tag.Type, c.type);
    EXPECT_EQ(tag.Id, c.id);
    EXPECT_EQ(tag.Size, 30);
    EXPECT_EQ(tag.Width, c.width);
    EXPECT_EQ(tag.Height, c.height);
    // Length covers the whole replacement, not just what is visible: "<color=#ff8800>Bob</color>"
    // counts 15 + 3 + 8 = 26.
    EXPECT_EQ(tag.Length, static_cast<int>(tag.PopulateText.size()));
    EXPECT_EQ(l->text().substr(1, static_cast<size_t>(tag.Length)), tag.PopulateText);
    EXPECT_EQ(tag.LinkText, c.type == TagType::hyperlink ? "Bob" : "");
  }
  // Indices count UTF-16 units, as the vertices do: two ideographs and a surrogate pair.
  l->SetText("你好😀<t=1,1>x<t=2,3>");
  ASSERT_EQ(l->tags().size(), 2u);
  // The two ideographs take one unit each and the surrogate pair two, so the first tag starts at 4
  // although the bytes before it number ten.
  EXPECT_EQ(l->tags().begin()->first, 4);
  EXPECT_EQ(std::next(l->tags().begin())->first, 4 + 24 + 1);  // "<quad Size=30 Width=1.2>" is 24 units
  // Bad UTF-8 is shown as U+FFFD, one unit, wherever it stands.
  l->SetText("\xff<t=1,1>x\xe4");
  // The byte ff cannot occur in UTF-8, and e4 opens a three-byte sequence that the end of the text
  // cuts off. Each turns into one replacement character, whose three bytes are EF BF BD, while
  // lastText keeps the bytes as they were assigned.
  EXPECT_EQ(l->text(), "\xEF\xBF\xBD<quad Size=30 Width=1.2>x\xEF\xBF\xBD");
  EXPECT_EQ(l->lastText(), "\xff<t=1,1>x\xe4");
  ASSERT_EQ(l->tags().size(), 1u);
  EXPECT_EQ(l->tags().begin()->first, 1);
  // No tags: the text as given.
  l->SetText("plain <b>bold</b> <t=1,5");
  // The last opener has no closing '>', so it stays ordinary text, and other markup passes through
  // untouched.
  EXPECT_EQ(l->text(), "plain <b>bold</b> <t=1,5");
  EXPECT_TRUE(l->tags().empty());
}

TEST_F(EmojiTest, BadOrHostileTagsRaiseAndLeaveTheLabelAsItWas) {
  std::string many;
  // The <= makes one tag more than the limit. Each is seven characters long, which the resize
  // further down relies on.
  for (int i = 0; i <= Label::kMaxTags; ++i) many += "<t=2,1>";
  struct Case {
    std::string raw;
    std::string why;
  } cases[] = {
      {"<t=5,1>", "type 1 to 4"},
      {"<t=0,1>", "type 1 to 4"},
      {"<t=x>", "type 1 to 4"},
      {"<t=>>", "type 1 to 4"},
      {"<t= 1,2>", "type 1 to 4"},
      {"<t=1>", "second field"},
      {"<t=1,abc>", "second field"},
      {"<t=2,99999999999>", "second field"},
      {"<t=3,\n4>", "second field"},
      {"<t=1,<t=2,3>>", "second field"},  // nested: the inner tag ends the outer one
      {"<t=4,name>", "text and a colour"},
      {"<t=4,name,red>", "6 or 8 hex digits"},
      {"<t=4,x,#ff0000>", "6 or 8 hex digits"},
      {"<t=4,x,ff0000 size=900>", "6 or 8 hex digits"},  // a colour that would open a tag
      {"<t=4,x,ff00>", "6 or 8 hex digits"},
      {"<t=4," + std::string(300, 'a') + ",ffffff>", "longer than 256"},
      {many, "more than 64 tags"},
  };
  auto* l = MakeLabel("L", {400, 100});
  // A good text comes first, so every rejected assignment can be checked for leaving the text, the
  // raw text and the tags as they were.
  l->SetText("ok <t=1,5>");
  const std::string shown = l->text();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw.substr(0, 40));
    try {
      l->SetText(c.raw);
      // Reached when SetText does not throw. An exception of another type passes the handler and
      // fails the test as well.
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
    EXPECT_EQ(l->text(), shown);
    EXPECT_EQ(l->lastText(), "ok <t=1,5>");
    ASSERT_EQ(l->tags().size(), 1u);
  }
  // The most tags allowed still parse.
  many.resize(many.size() - 7);
  // Seven characters fewer is one "<t=2,1>" fewer, which leaves exactly the allowed number.
  l->SetText(many);
  EXPECT_EQ(l->tags().size(), static_cast<size_t>(Label::kMaxTags));
  // Unterminated openers by the ten thousand are text, and cost linear time.
  std::string openers;
  for (int i = 0; i < 20000; ++i) openers += "<t=1,";
  auto start = std::chrono::steady_clock::now();
  l->SetText(openers);
  // The text is 20 000 * 5 = 100 000 characters. If each opener searched to the end for its '>',
  // that would be about a billion steps, far more than this bound is meant to let through.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_TRUE(l->tags().empty());
  EXPECT_EQ(l->text(), openers);
  // Laying such text out costs about what plain text of that length does: before the layout
  // remembered its next '<' and '>', 100 000 '<' took a hundred times longer.
  auto layoutTime = [&](const std::string& text) {
    l->SetText(text);
    // The clock starts after SetText, so the parse is left out and just the frame with its layout
    // is measured.
    auto t0 = std::chrono::steady_clock::now();
    Frame();
    return std::chrono::steady_clock::now() - t0;
  };
  auto plain = layoutTime(std::string(100000, 'a'));
  // Compared with plain text of the same length, so the bound scales with the machine. The fixed
  // 20 ms absorbs jitter when the plain run is very short.
  EXPECT_LT(layoutTime(std::string(100000, '<')), 5 * plain + std::chrono::milliseconds(20));
  EXPECT_LT(layoutTime(openers), 5 * plain + std::chrono::milliseconds(20));
}

// Follows one icon from the layout through the mesh to the placed object and its screen box.
// Expected positions are taken from the layout result, so the test does not depend on exact glyph
// widths.
TEST_F(EmojiTest, AnIconSitsOnItsPlaceholderWithItsSpriteLoadedInLowerCase) {
  auto* l = MakeLabel("L", {400, 100});
  l->SetText("ab<t=1,5>cd");
  Settle();
  // Against the layout: the placeholder starts at the pen after "ab", on the first baseline.
  const TextLayoutResult& lay = l->layout();
  // One unit per character; bytes and units agree here because the text is ASCII.
  ASSERT_EQ(lay.units.size(), l->text().size());
  const TextLine& line = lay.lines[0];
  float penX = lay.units[2].x;
  EXPECT_GT(penX, 20.0f);
  EXPECT_EQ(lay.units[2].advance, 36.0f);
  const auto& tag = l->tags().at(2);
  EXPECT_TRUE(tag.Valid);
  EXPECT_FLOAT_EQ(tag.StartPosition.x, penX);
  // Measured upwards from the label's bottom edge: the height of 100 less the ascender gives the
  // baseline, and the box starts (36 - 30) * 0.5 + 2 = 5 below it.
  EXPECT_FLOAT_EQ(tag.StartPosition.y, 100 - line.ascender - ((36 - 30) * 0.5f + 2));
  // The reserved quad: drawn box, nothing sampled; "cd" follows it.
  auto v = Vertices(l);
  // Four vertices for each character of the shown text, markup included, plus one more quad. The
  // placeholder is character 2, so its corners start at vertex 8.
  ASSERT_EQ(v.size(), 4 * (l->text().size() + 1));
  for (int k = 0; k < 4; ++k) EXPECT_EQ(v[8 + static_cast<size_t>(k)].uv0, Vector2(0, 0));
  // Mesh coordinates start at the label's centre, so adding half of its width of 400 gives the
  // distance from the left edge, as penX is counted.
  EXPECT_FLOAT_EQ(v[8].position.x + 200, penX);
  // Vertices 8 and 10 are opposite corners, so their difference in x is the width.
  EXPECT_FLOAT_EQ(v[10].position.x - v[8].position.x, 36);
  size_t c = l->text().find("cd");
  // One pixel of slack, since a glyph's drawn box may begin slightly before its pen position.
  EXPECT_GE(v[4 * c].position.x + 200, penX + 36 - 1);

  ASSERT_EQ(l->shownImages().size(), 1u);
  auto& item = *l->shownImages()[0];
  ASSERT_TRUE(item.Go);
  EXPECT_EQ(item.Go->parent(), l->sceneObject());
  auto* rt = item.Go->rectTransform();
  EXPECT_EQ(rt->sizeDelta, Vector2(36, 36));
  // Holds as a plain comparison because pivot and anchor are both at the label's lower left
  // corner, the origin StartPosition is counted from.
  EXPECT_EQ(rt->anchoredPosition, Vector2(tag.StartPosition.x, tag.StartPosition.y));
  EXPECT_EQ(rt->pivot, Vector2(0, 0));
  EXPECT_EQ(rt->anchorMin, Vector2(0, 0));
  EXPECT_TRUE(item.Go->activeSelf());
  // Two loads for one icon: the prefab for the object, then the sprite to show in it. The number
  // in the tag, 5, becomes the file name.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "assets/_resource/textures/emoji/prefab/image.prefab");
  EXPECT_EQ(requests[0].type, nullptr);
  EXPECT_EQ(requests[1].path, "assets/_resource/textures/emoji/currency/5.png");
  EXPECT_EQ(requests[1].type, &Sprite::StaticType());
  ASSERT_TRUE(item.Image);
  EXPECT_EQ(item.Image->sprite, sprites.at(requests[1].path));
  // On screen: the object's box is the placeholder's box.
  auto screenBox = Screen(item.Go.get());
  // The label's centre is at x = 400 on screen; half its width less gives its left edge, from
  // which penX counts.
  EXPECT_FLOAT_EQ(screenBox.x, 400 - 200 + penX);
  EXPECT_FLOAT_EQ(screenBox.width, 36);
}

TEST_F(EmojiTest, TextWithoutTagsPlacesNothingAndClearingTextGivesObjectsBack) {
  auto* l = MakeLabel("L", {400, 100});
  l->SetText("just words");
  Settle();
  EXPECT_EQ(l->text(), "just words");
  EXPECT_TRUE(l->shownImages().empty());
  EXPECT_TRUE(requests.empty());
  l->SetText("<t=1,2><t=3,9>");
  Settle();
  ASSERT_EQ(l->shownImages().size(), 1u);
  ASSERT_EQ(l->shownButtons().size(), 1u);
  // The raw pointer is used after the text is cleared, which works because the object goes back to
  // the pool and is not destroyed.
  SceneObject* icon = l->shownImages()[0]->Go.get();
  l->SetText("");
  EXPECT_EQ(l->text(), "");
  Settle();
  EXPECT_TRUE(l->shownImages().empty());
  EXPECT_TRUE(l->shownButtons().empty());
  // A returned object is moved under the pool's child and its offset is zeroed, so no trace of its
  // old place remains.
  EXPECT_EQ(icon->parent(), SceneObject::Find("EmojiTextPool/Image"));
  EXPECT_EQ(icon->rectTransform()->anchoredPosition, Vector2(0, 0));
  EXPECT_EQ(Label::imagePool().size(), 1u);
}

TEST_F(EmojiTest, AWrappedLinkGetsOneClickAreaPerLineAndClicksReachTheLabel) {
  // A width of 150 at font size 20 is narrow enough to break the link over several lines, which
  // the test asserts before relying on it.
  auto* l = MakeLabel("L", {150, 200}, {0, 0}, 20);
  std::vector<std::string> clicked;
  l->onHyperlinkClick.AddListener([&](const std::string& s) { clicked.push_back(s); });
  l->SetText("see <t=4,aaaa bbbb cccc,00ff00> now <t=2,1>");
  Settle();
  const auto& link = l->tags().at(4);
  ASSERT_TRUE(link.Valid);
  // The lines the link's characters landed on, from the layout.
  const TextLayoutResult& lay = l->layout();
  std::set<int> lines;
  // Skips the opening colour tag to reach the first visible character: the link starts at 4, its
  // '>' is at offset 14, so first is 4 + 14 + 1 = 19.
  size_t first = static_cast<size_t>(link._startIndex) + link.PopulateText.find('>') + 1;
  // Spaces are left out, because one at a wrap could add a line on which the link shows nothing.
  for (size_t i = first; i < first + link.LinkText.size(); ++i)
    if (l->text()[i] != ' ') lines.insert(lay.units[i].line);
  ASSERT_GE(lines.size(), 2u);
  ASSERT_EQ(link._boundList.size(), lines.size());
  ASSERT_EQ(l->shownDummyImages().size(), lines.size());
  // A rectangle holds left, bottom, right and top in x, y, z and w. With y pointing up, the bottom
  // of each line must lie above the top of the next, give or take one pixel.
  for (size_t k = 0; k + 1 < link._boundList.size(); ++k) EXPECT_GT(link._boundList[k].y, link._boundList[k + 1].w - 1) << "line " << k;
  // The first rectangle starts at the link's first glyph; all lie inside the label.
  EXPECT_NEAR(link._boundList[0].x, lay.units[first].x, 3);
  for (const auto& b : link._boundList) {
    EXPECT_GE(b.x, 0);
    EXPECT_LE(b.z, 150);
    EXPECT_GT(b.z - b.x, 5);
  }
  // The emoji after the link is placed too.
  EXPECT_EQ(l->shownEmojis().size(), 1u);

  auto* second = l->shownDummyImages()[1]->Go.get();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->rectTransform()->sizeDelta, Vector2(link._boundList[1].z - link._boundList[1].x, link._boundList[1].w - link._boundList[1].y));
  auto box = Screen(second);
  errors.clear();
  // Clicks the area of the second line on purpose: the listener must still get the whole link
  // text, not just the part on that line.
  Click({box.x + box.width / 2, box.y + box.height / 2});
  EXPECT_EQ(clicked, std::vector<std::string>{"aaaa bbbb cccc"});
  // The click is also logged at error level, with the coloured markup, whereas the listener gets
  // the bare text.
  EXPECT_EQ(errors, std::vector<std::string>{"OnHyperlinkClick:<color=#00ff00>aaaa bbbb cccc</color>"});
  // Beside the link nothing answers.
  Click({10, 10});
  EXPECT_EQ(clicked.size(), 1u);
}

// Pools belong to all labels together and are kept per emoji number. An object that one label
// gives up is handed to the next label that shows the same number.
TEST_F(EmojiTest, LabelsShareEmojiObjectsThroughOnePoolList) {
  auto* a = MakeLabel("A", {300, 80}, {0, 100});
  auto* b = MakeLabel("B", {300, 80}, {0, -100});
  a->SetText("hi <t=2,7>");
  b->SetText("yo <t=2,7>");
  Settle();
  ASSERT_EQ(a->shownEmojis().size(), 1u);
  ASSERT_EQ(b->shownEmojis().size(), 1u);
  SceneObject* fromA = a->shownEmojis()[0]->Go.get();
  ASSERT_TRUE(fromA);
  EXPECT_NE(fromA, b->shownEmojis()[0]->Go.get());
  // Both labels show number 7 at the same time, so the pool has nothing to share yet and each of
  // them needs its own load.
  EXPECT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "assets/_resource/textures/emoji/face/face_7.prefab");
  // at() throws for an absent key, so this also checks that the list for 7 already exists, though
  // it is empty.
  EXPECT_TRUE(Label::emojiPools().at(7).empty());
  // A's text changes: its emoji waits, hidden, in the list of number 7.
  a->SetText("hi");
  Settle();
  EXPECT_TRUE(a->shownEmojis().empty());
  ASSERT_EQ(Label::emojiPools().at(7).size(), 1u);
  EXPECT_EQ(fromA->parent(), SceneObject::Find("EmojiTextPool/Emoji"));
  // Another label showing number 7 takes it; no new template is asked for.
  auto* c = MakeLabel("C", {300, 80});
  c->SetText("<t=2,7>");
  Settle();
  ASSERT_EQ(c->shownEmojis().size(), 1u);
  // The same object, not an equal one; the unchanged request count below confirms that nothing was
  // loaded for it.
  EXPECT_EQ(c->shownEmojis()[0]->Go.get(), fromA);
  EXPECT_EQ(c->shownEmojis()[0]->Key, 7);
  EXPECT_EQ(fromA->parent(), c->sceneObject());
  EXPECT_EQ(requests.size(), 2u);
  EXPECT_TRUE(Label::emojiPools().at(7).empty());
  // Another number has its own list.
  c->SetText("<t=2,8>");
  Settle();
  // Number 8 finds no waiting object and loads one, while the 7 that C showed goes back to its own
  // list.
  EXPECT_EQ(requests.size(), 3u);
  EXPECT_EQ(Label::emojiPools().at(7).size(), 1u);
}

TEST_F(EmojiTest, ObjectsLostWithTheirSceneAreNotHandedOutAgain) {
  auto* a = MakeLabel("A", {300, 80});
  a->SetText("<t=2,7><t=4,go,ffffff>");
  Settle();
  a->SetText("none");
  Settle();
  ASSERT_EQ(Label::emojiPools().at(7).size(), 1u);
  ASSERT_EQ(Label::dummyImagePool().size(), 1u);
  // A new scene: the pool objects and everything hidden under them go.
  DestroyImmediate(pool.get());
  pool = SceneObject::Create("EmojiTextPool", true);
  for (const char* kind : {"Image", "Button", "DummyImage", "Emoji"}) SceneObject::Create(kind, true)->SetParent(pool.get(), false);
  // Counted before the new label asks for anything, so the check below sees just the load that
  // replaces the lost emoji.
  size_t asked = requests.size();
  auto* b = MakeLabel("B", {300, 80});
  b->SetText("<t=2,7>");
  Settle();
  ASSERT_EQ(b->shownEmojis().size(), 1u);
  ASSERT_TRUE(b->shownEmojis()[0]->Go);
  EXPECT_EQ(b->shownEmojis()[0]->Go->parent(), b->sceneObject());
  EXPECT_EQ(requests.size(), asked + 1) << "a fresh template for the lost emoji";
  EXPECT_TRUE(Label::emojiPools().at(7).empty());
  EXPECT_TRUE(Label::dummyImagePool().empty()) << "the lost click area is dropped when the pools are tidied";
  b->SetText("none");
  Settle();
  // Just the new emoji is in the list, and it hangs under the newly made pool object, so no
  // reference to the destroyed one was kept.
  ASSERT_EQ(Label::emojiPools().at(7).size(), 1u);
  EXPECT_EQ(Label::emojiPools().at(7)[0]->Go->parent(), SceneObject::Find("EmojiTextPool/Emoji"));
}

TEST_F(EmojiTest, AFontSizeChangeReparsesOnTheNextFrame) {
  auto* l = MakeLabel("L", {400, 100});
  l->SetText("x<t=1,3>");
  Settle();
  EXPECT_EQ(l->shownImages()[0]->Go->rectTransform()->sizeDelta, Vector2(36, 36));
  // A plain field assignment that calls nothing on the label, so the change is noticed in the
  // following frame: 40 * 1.2 = 48.
  l->fontSize = 40;
  Frame();
  EXPECT_EQ(l->text(), "x<quad Size=40 Width=1.2>");
  EXPECT_EQ(l->tags().at(1).Width, 48);
  // The first frame renews the text and tags; the placed object gets its new size once the mesh is
  // built and placed again.
  Settle();
  EXPECT_EQ(l->shownImages()[0]->Go->rectTransform()->sizeDelta, Vector2(48, 48));
  EXPECT_EQ(l->lastText(), "x<t=1,3>");
}

// Holds back every template, gives one item up while its load is under way, and then delivers. The
// object must go where its item is at delivery, not where it was when the load was asked for.
TEST_F(EmojiTest, LateTemplatesLandWhereTheirItemIsNowAndButtonsLogTheirNumber) {
  deferred = true;
  auto* l = MakeLabel("L", {400, 100});
  std::vector<std::string> pressed;
  l->onButtonClick.AddListener([&](const std::string& s) { pressed.push_back(s); });
  l->SetText("<t=3,4> <t=1,6>");
  Settle();
  ASSERT_EQ(l->shownButtons().size(), 1u);
  // The item is listed as shown before its object exists, so code that walks these lists must
  // expect an empty Go.
  EXPECT_FALSE(l->shownButtons()[0]->Go) << "nothing arrived yet";
  // The icon is given back before its template comes; the button stays.
  l->SetText("<t=3,4>");
  Settle();
  while (!pending.empty()) {
    auto f = pending.front();
    // Taken off the queue before the call, because a delivery may ask for another asset and so add
    // to the queue. The loop runs until such follow-up requests are served too.
    pending.pop_front();
    f();
  }
  ASSERT_EQ(Label::imagePool().size(), 1u);
  SceneObject* icon = Label::imagePool()[0]->Go.get();
  ASSERT_TRUE(icon);
  // The late icon lands in the pool, since its item had been given back, and does not appear on
  // the label.
  EXPECT_EQ(icon->parent(), SceneObject::Find("EmojiTextPool/Image"));
  auto& button = *l->shownButtons()[0];
  ASSERT_TRUE(button.Go);
  EXPECT_EQ(button.Go->parent(), l->sceneObject());
  EXPECT_EQ(button.Go->rectTransform()->sizeDelta, Vector2(60, 30));
  errors.clear();
  ASSERT_TRUE(button.Button);
  button.Button->Press();
  // Listeners get the button's number as text; the log line carries the same number.
  EXPECT_EQ(pressed, std::vector<std::string>{"4"});
  EXPECT_EQ(errors, std::vector<std::string>{"OnClick:4"});
}

TEST_F(EmojiTest, IconPathsAndAMissingPoolObject) {
  // Create takes the fields between "<t=" and '>' as UTF-16, here type 2 with number 3.
  EmojiText::TagData t = EmojiText::TagData::Create(u"2,3", 20);
  errors.clear();
  EXPECT_EQ(t.GetIconPath(), "");
  // An emoji has no icon path: the result is empty and an error naming the type is logged, without
  // an exception.
  EXPECT_EQ(errors, std::vector<std::string>{"找不到类型:emoji"});
  // Mixed case here, while the loader in the icon test is asked in lower case.
  EXPECT_EQ(EmojiText::TagData::Create(u"3,3", 20).GetIconPath(), "Assets/_Resource/Textures/Emoji/Button/3.prefab");
  // Without the pool objects hiding fails, and the frame step reports it.
  pool->SetActive(false);
  auto* l = MakeLabel("L", {400, 100});
  l->SetText("<t=1,1>");
  Settle();
  l->SetText("none");
  errors.clear();
  Settle();
  // Settle runs two frames, yet the failure is reported once and not again in the second.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("no pool object 'EmojiTextPool/Image'"), std::string::npos) << errors[0];
}

// Goes through the Lua binding: assigning label.text parses the tags, and reading it gives the raw
// text back, not the placeholders. A rejected tag arrives in the script as an error that pcall can
// catch.
TEST_F(EmojiTest, ScriptsAssignRawTextAndSeeBadTagsAsErrors) {
  lua::State lua;
  lua.InstallBindings();
  auto* l = MakeLabel("L", {400, 100});
  lua::Push(lua.L(), l);
  lua_setglobal(lua.L(), "label");
  // Results are left in globals, where str can read them; the local ok is turned into okText for
  // that reason.
  lua.DoString(R"(
    label.text = "pay <t=1,5> now"
    raw = label.text
    local ok
    ok, err = pcall(function() label.text = "<t=9,1>" end)
    okText = tostring(ok)
    size = label:GetTextRealWidthAndHeight()
    scale = EmojiText.EmojiText.ICON_SCALE
    kind = EmojiText.TagType.hyperlink
    label.onHyperlinkClick:AddListener(function(s) linked = s end)
  )");
  auto str = [&](const char* name) {
    lua_getglobal(lua.L(), name);
    // lua_isstring also accepts numbers, so scale and kind can be read this way. The text is
    // copied before the pop, because Lua's pointer is guaranteed only while the value is on the
    // stack.
    std::string s = lua_isstring(lua.L(), -1) ? lua_tostring(lua.L(), -1) : "(nil)";
    lua_pop(lua.L(), 1);
    return s;
  };
  EXPECT_EQ(str("raw"), "pay <t=1,5> now");
  // The failed assignment in the script came after this text was set, so it also shows that the
  // label kept its state.
  EXPECT_EQ(l->text(), "pay <quad Size=30 Width=1.2> now");
  EXPECT_EQ(str("okText"), "false");
  EXPECT_NE(str("err").find("no type 1 to 4"), std::string::npos) << str("err");
  // The tolerance allows for a constant held as a float, where 1.2 reads back as about 1.20000005.
  EXPECT_NEAR(std::stod(str("scale")), 1.2, 1e-6);
  EXPECT_EQ(str("kind"), "4");
  // A link's click reaches the script's listener with the link's text.
  lua.DoString(R"(label.text = "<t=4,Mimi,ffcc00>")");
  Settle();
  ASSERT_EQ(l->shownDummyImages().size(), 1u);
  ASSERT_TRUE(l->shownDummyImages()[0]->Button);
  // Presses the click area's button directly, so this part does not depend on the mouse or on
  // where the link lies.
  l->shownDummyImages()[0]->Button->Press();
  EXPECT_EQ(str("linked"), "Mimi");
  lua.DoString(R"(label.text = "pay <t=1,5> now")");
  // Measured right after the assignment, with no frame in between. The width must exceed 36,
  // because the placeholder alone takes that much.
  Vector2 real = l->GetTextRealWidthAndHeight();
  EXPECT_FLOAT_EQ(real.x, l->preferredWidth());
  EXPECT_GT(real.x, 36);
  EXPECT_GT(real.y, 29);
}

}  // namespace
