#include "ui/emoji/EmojiText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "engine/assets/sprite.h"
#include "engine/core/console.h"
#include "engine/scene/scene_loading.h"
#include "engine/text/font_face.h"
#include "engine/text/utf.h"

namespace EmojiText {

namespace {

EmojiAssetLoad& Loader() {
  static EmojiAssetLoad load;
  return load;
}

// Shown lists are handed out and taken back, so labels that come and go reuse their storage.
template <class T>
struct ListPool {
  static std::vector<std::unique_ptr<std::vector<T>>>& Free() {
    static std::vector<std::unique_ptr<std::vector<T>>> free;
    return free;
  }
  static std::unique_ptr<std::vector<T>> Get() {
    auto& f = Free();
    if (f.empty()) return std::make_unique<std::vector<T>>();
    auto list = std::move(f.back());
    f.pop_back();
    return list;
  }
  static void Release(std::unique_ptr<std::vector<T>> list) {
    if (!list) return;
    list->clear();
    Free().push_back(std::move(list));
  }
};

// ASCII only, as the C locale's tolower.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// UTF-16 units of valid UTF-8: every byte that starts a character, and one more for the four-byte
// ones (they become surrogate pairs).
size_t Utf16Units(std::string_view s) {
  size_t n = 0;
  for (unsigned char b : s) n += ((b & 0xC0) != 0x80) + (b >= 0xF0);
  return n;
}

// Whether Utf8ToUtf16 would keep every character as it is (no U+FFFD for a bad sequence).
bool ValidUtf8(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int len = b < 0xC2 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b <= 0xF4 ? 4 : 0;
    if (len == 0 || i + static_cast<size_t>(len) > n) return false;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c1 < lo || c1 > hi) return false;
    for (int k = 2; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0xC0) != 0x80) return false;
    i += static_cast<size_t>(len);
  }
  return true;
}

std::string Format(std::string_view pattern, int id) {
  std::string out(pattern);
  size_t at = out.find("{0}");
  if (at != std::string::npos) out.replace(at, 3, std::to_string(id));
  return out;
}

// The shortest decimal text of a float, as "1.2" and "2".
std::string FloatText(float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// The first 40 UTF-16 units of the tag, for error messages.
std::string Quote(std::string_view inner) {
  std::u16string units = engine::Utf8ToUtf16(inner);
  std::u16string shown(units.substr(0, 40));
  return "'<t=" + engine::Utf16ToUtf8(shown) + (units.size() > 40 ? "...'" : ">'");
}

bool ParseInt(std::string_view field, int& out) {
  auto r = std::from_chars(field.data(), field.data() + field.size(), out);
  return r.ec == std::errc() && r.ptr == field.data() + field.size() && !field.empty();
}

bool IsHexColor(std::string_view c) {
  if (c.size() != 6 && c.size() != 8) return false;
  for (char u : c)
    if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))) return false;
  return true;
}

bool Visible(const engine::UIVertex (&q)[4]) {
  return q[0].position.x != q[1].position.x || q[0].position.y != q[1].position.y;
}

engine::Vector4 Bounds(const engine::UIVertex (&q)[4]) {
  engine::Vector4 b{q[0].position.x, q[0].position.y, q[0].position.x, q[0].position.y};
  for (const auto& v : q) {
    b.x = std::min(b.x, v.position.x);
    b.y = std::min(b.y, v.position.y);
    b.z = std::max(b.z, v.position.x);
    b.w = std::max(b.w, v.position.y);
  }
  return b;
}

engine::Vector4 Moved(engine::Vector4 b, float dx, float dy) { return {b.x + dx, b.y + dy, b.z + dx, b.w + dy}; }

template <class T>
void ReturnAll(std::vector<std::shared_ptr<T>>& shown, std::vector<std::shared_ptr<T>>& pool) {
  for (auto& item : shown) {
    item->Used = false;
    pool.push_back(item);
  }
  shown.clear();
}

void Hide(CacheItem& item) {
  engine::SceneObject* go = item.Go.get();
  if (!go) return;
  engine::SceneObject* parent = item.poolParent.get();
  if (!parent) {
    parent = engine::SceneObject::Find(item.PoolParentPath());
    if (!parent) throw std::runtime_error(std::string("no pool object '") + item.PoolParentPath() + "' in the scene for unused rich-text objects");
    item.poolParent = engine::Ref<engine::SceneObject>(parent);
  }
  if (go->parent() != parent) go->SetParent(parent, false);
  if (auto* rt = go->rectTransform()) rt->anchoredPosition = {0, 0};
}

template <class T>
void HideUnusedIn(std::vector<std::shared_ptr<T>>& pool) {
  // Items whose objects went with their label cannot come back; drop them here.
  std::erase_if(pool, [](const std::shared_ptr<T>& i) { return i->Lost(); });
  for (auto& item : pool)
    if (!item->Used) Hide(*item);
}

}  // namespace

// ---- TagData

TagData TagData::Create(std::u16string_view inner, int size) { return Create(engine::Utf16ToUtf8(inner), size); }

TagData TagData::Create(std::string_view inner, int size) {
  TagData t;
  Fill(t, inner, size);
  return t;
}

void TagData::Fill(TagData& t, std::string_view inner, int size) {
  // Only the first three fields are read; the count tells whether they are there.
  std::string_view fields[3];
  size_t count = 0;
  for (size_t start = 0;;) {
    size_t comma = inner.find(',', start);
    if (count < 3) fields[count] = inner.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    ++count;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  int type = 0;
  if (!ParseInt(fields[0], type) || type < 1 || type > 4)
    throw std::invalid_argument("EmojiText: tag " + Quote(inner) + " has no type 1 to 4");
  // Everything is set anew; the strings keep their storage for the next tag.
  t.Type = static_cast<TagType>(type);
  t.Id = 0;
  t.Size = size;
  t._startIndex = 0;
  t.Width = t.Height = 0;
  t.StartPosition = {0, 0, 0};
  t.Valid = false;
  t._boundList.clear();
  t.PopulateText.clear();
  t.LinkText.clear();
  if (t.Type == TagType::hyperlink) {
    if (count < 3) throw std::invalid_argument("EmojiText: link tag " + Quote(inner) + " needs a text and a colour");
    // The colour goes into a colour tag: anything but hex digits could open other tags.
    if (!IsHexColor(fields[2]))
      throw std::invalid_argument("EmojiText: link tag " + Quote(inner) + " needs a colour of 6 or 8 hex digits");
    t.LinkText.assign(fields[1]);
    t.PopulateText.append("<color=#").append(fields[2]).append(">").append(t.LinkText).append("</color>");
  } else {
    if (count < 2 || !ParseInt(fields[1], t.Id))
      throw std::invalid_argument("EmojiText: tag " + Quote(inner) + " needs a number as its second field");
    float scale = t.Type == TagType::icon ? EmojiText::ICON_SCALE : t.Type == TagType::emoji ? EmojiText::EMOJI_SCALE
                                                                                              : EmojiText::BUTTON_SCALE;
    const char* sep = t.Type == TagType::button ? ", Width=" : " Width=";
    char num[16];
    auto r = std::to_chars(num, num + sizeof num, size);
    t.PopulateText.append("<quad Size=").append(num, r.ptr).append(sep).append(FloatText(scale)).append(">");
    t.Width = scale * static_cast<float>(size);
    t.Height = t.Type == TagType::button ? static_cast<float>(size) : scale * static_cast<float>(size);
  }
  t.Length = static_cast<int>(Utf16Units(t.PopulateText));
}

std::string TagData::GetPrefabPath() const {
  switch (Type) {
    case TagType::icon: return "Assets/_Resource/Textures/Emoji/Prefab/Image.prefab";
    case TagType::emoji: return Format("Assets/_Resource/Textures/Emoji/Face/Face_{0}.prefab", Id);
    case TagType::button: return "Assets/_Resource/Textures/Emoji/Prefab/Button.prefab";
    case TagType::hyperlink: return "Assets/_Resource/Textures/Emoji/Prefab/DummyImage.prefab";
  }
  return {};
}

std::string TagData::GetIconPath() const {
  std::string result;
  if (Type == TagType::icon) result = Format("Assets/_Resource/Textures/Emoji/Currency/{0}.png", Id);
  else if (Type == TagType::button) result = Format("Assets/_Resource/Textures/Emoji/Button/{0}.prefab", Id);
  else engine::Console::Error(std::string("找不到类型:") + (Type == TagType::emoji ? "emoji" : "hyperlink"));
  if (engine::Console::Enabled()) engine::Console::Log("result====" + result);
  return result;
}

// ---- pooled items

void CacheImage::TakeControls(engine::SceneObject& o) {
  auto* img = o.GetComponent<engine::Image>();
  if (!img) img = o.GetComponentInChildren<engine::Image>(true);
  Image = img ? engine::Ref<engine::Image>(img) : engine::Ref<engine::Image>();
  if (img && sprite) img->SetSprite(std::move(sprite));
  sprite = nullptr;
}

void ClickItem::ApplyClick() {
  engine::Button* b = Button.get();
  if (!b) return;
  b->onClick.RemoveAllListeners();
  if (clickAction) b->onClick.AddListener(clickAction);
}

void CacheButton::TakeControls(engine::SceneObject& o) {
  auto* img = o.GetComponent<engine::Image>();
  if (!img) img = o.GetComponentInChildren<engine::Image>(true);
  Image = img ? engine::Ref<engine::Image>(img) : engine::Ref<engine::Image>();
  if (img && sprite) img->SetSprite(std::move(sprite));
  sprite = nullptr;
  auto* b = o.GetComponentInChildren<engine::Button>(true);
  Button = b ? engine::Ref<engine::Button>(b) : engine::Ref<engine::Button>();
  ApplyClick();
}

void CacheDummyImage::TakeControls(engine::SceneObject& o) {
  auto* b = o.GetComponentInChildren<engine::Button>(true);
  Button = b ? engine::Ref<engine::Button>(b) : engine::Ref<engine::Button>();
  ApplyClick();
}

// ---- EmojiText

void EmojiText::SetAssetLoad(EmojiAssetLoad load) { Loader() = std::move(load); }

void EmojiText::ResetPools() {
  _imagePoolList.clear();
  _buttonPoolList.clear();
  _dummyImagePoolList.clear();
  _emojiDict.clear();
}

EmojiText::EmojiText()
    : _showImageList(ListPool<std::shared_ptr<CacheImage>>::Get()),
      _showButtonList(ListPool<std::shared_ptr<CacheButton>>::Get()),
      _showDummyImageList(ListPool<std::shared_ptr<CacheDummyImage>>::Get()),
      _showEmojiList(ListPool<std::shared_ptr<CacheEmoji>>::Get()) {}

EmojiText::~EmojiText() {
  ListPool<std::shared_ptr<CacheImage>>::Release(std::move(_showImageList));
  ListPool<std::shared_ptr<CacheButton>>::Release(std::move(_showButtonList));
  ListPool<std::shared_ptr<CacheDummyImage>>::Release(std::move(_showDummyImageList));
  ListPool<std::shared_ptr<CacheEmoji>>::Release(std::move(_showEmojiList));
}

void EmojiText::Parse(std::string_view text, int size, std::map<int, TagData>& tags, std::string& out, std::vector<TagNode>& spare) {
  tags.clear();
  out.clear();
  // The tag pattern "<t=(.+?)>" with '.' matching newlines: the inner text runs from the character
  // after "<t=" (at least one, whatever it is) to the next '>'. A scan, not a regex engine, so
  // long or hostile texts cost linear time. The text is valid UTF-8, where '<', '>' and ',' are
  // never part of another character, so bytes are scanned and UTF-16 units counted.
  size_t copied = 0, from = 0, units = 0;
  while (true) {
    size_t at = text.find("<t=", from);
    if (at == std::string_view::npos || at + 4 > text.size()) break;
    size_t close = text.find('>', at + 4);
    if (close == std::string_view::npos) break;
    std::string_view inner = text.substr(at + 3, close - at - 3);
    if (inner.size() > kMaxTagUnits && Utf16Units(inner) > kMaxTagUnits)
      throw std::invalid_argument("EmojiText: tag " + Quote(inner) + " is longer than " + std::to_string(kMaxTagUnits) + " characters");
    if (static_cast<int>(tags.size()) >= kMaxTags)
      throw std::invalid_argument("EmojiText: more than " + std::to_string(kMaxTags) + " tags in one text");
    if (tags.empty()) out.reserve(text.size() + 32 * 4);
    std::string_view before = text.substr(copied, at - copied);
    out.append(before);
    units += Utf16Units(before);
    // A node of an earlier text, when there is one, keeps its map entry and string storage.
    TagNode node;
    if (!spare.empty()) {
      node = std::move(spare.back());
      spare.pop_back();
    } else {
      node = std::map<int, TagData>{{0, TagData{}}}.extract(0);
    }
    TagData& tag = node.mapped();
    TagData::Fill(tag, inner, size);
    tag._startIndex = static_cast<int>(units);
    out.append(tag.PopulateText);
    units += static_cast<size_t>(tag.Length);
    node.key() = tag._startIndex;
    tags.insert(tags.end(), std::move(node));
    copied = from = close + 1;
  }
  if (tags.empty()) return;
  out.append(text.substr(copied));
}

void EmojiText::SetText(std::string value) {
  // The size the layout uses, so placeholders and their objects agree.
  int size = std::clamp(fontSize, 0, engine::kMaxFontPixelSize);
  std::map<int, TagData> tags;
  std::string parsed;
  // Bad UTF-8 is shown as U+FFFD; the label shows (and counts) what the conversion makes of it.
  if (ValidUtf8(value)) Parse(value, size, tags, parsed, _spareTags);  // a bad tag leaves the label as it was
  else Parse(engine::Utf16ToUtf8(engine::Utf8ToUtf16(value)), size, tags, parsed, _spareTags);
  bool empty = tags.empty() ? value.empty() : parsed.empty();
  _lastText = std::move(value);
  _lastSize = fontSize;
  _dirty = false;
  bool hadTags = !_tagDict.empty();
  while (!_tagDict.empty() && _spareTags.size() < static_cast<size_t>(kMaxTags)) _spareTags.push_back(_tagDict.extract(_tagDict.begin()));
  _tagDict = std::move(tags);
  if (empty) {
    if (!text().empty()) Text::SetText("");
    else if (hadTags) SetVerticesDirty();
    return;
  }
  const std::string& shown = _tagDict.empty() ? _lastText : parsed;
  if (shown != text()) Text::SetText(_tagDict.empty() ? _lastText : std::move(parsed));
  // Placeholders do not name their number: "<t=2,7>" and "<t=2,8>" lay out alike, yet the new
  // tags need their positions and objects.
  else if (hadTags || !_tagDict.empty()) SetVerticesDirty();
}

engine::Vector2 EmojiText::GetTextRealWidthAndHeight() { return {preferredWidth(), preferredHeight()}; }

void EmojiText::OnPopulateMesh(engine::VertexHelper& vh, const engine::RectTransform::RectF& rect) {
  Text::OnPopulateMesh(vh, rect);  // positions already in UI units and on whole pixels
  auto& verts = vh.vertices();
  for (auto& [i, tag] : _tagDict) tag.Valid = false;
  _dirty = true;  // also when no tags are left: the old objects go back to the pools
  if (_tagDict.empty()) return;
  engine::Vector2 pivot = rectTransform() ? rectTransform()->pivot : engine::Vector2(0.5f, 0.5f);
  float xOffset = rect.width * pivot.x, yOffset = rect.height * pivot.y;
  size_t used = verts.size() >= 4 ? verts.size() - 4 : 0;
  const int chars = static_cast<int>(used / 4);
  auto take = [&](int i) {
    for (int k = 0; k < 4; ++k) m_TempVerts[k] = verts[4 * static_cast<size_t>(i) + static_cast<size_t>(k)];
  };
  // Only the characters that start a tag, and those of a link, need a look: a tag's quad is
  // found by its index, and a link's characters are walked up to its last one.
  for (auto it = _tagDict.begin(); it != _tagDict.end(); ++it) {
    TagData& tag = it->second;
    int i = it->first;
    if (i >= chars) break;
    tag.Valid = true;
    take(i);
    if (tag.Type != TagType::hyperlink) {
      for (int k = 0; k < 4; ++k) verts[4 * static_cast<size_t>(i) + static_cast<size_t>(k)].uv0 = {0, 0};
      engine::Vector4 b = Bounds(m_TempVerts);
      tag.StartPosition = {b.x + xOffset, b.y + yOffset - ((tag.Height - static_cast<float>(tag.Size)) * 0.5f + 2.0f), 0};
      continue;
    }
    tag._boundList.clear();
    const int linkEnd = tag._startIndex + tag.Length - 1;
    bool started = false, haveMinY = false;
    float lastCharMinY = 0;
    engine::Vector4 bounds{0, 0, 0, 0};
    if (Visible(m_TempVerts)) {
      bounds = Bounds(m_TempVerts);
      started = true;
    }
    // Measuring the link: a character below the line so far starts a new rectangle.
    for (int c = i + 1; c < chars; ++c) {
      take(c);
      if (Visible(m_TempVerts)) {
        engine::Vector4 b = Bounds(m_TempVerts);
        if (!started) {
          bounds = b;
          lastCharMinY = b.y;
          haveMinY = started = true;
        } else if (haveMinY && b.w < lastCharMinY) {
          tag._boundList.push_back(Moved(bounds, xOffset, yOffset));
          bounds = b;
          lastCharMinY = b.y;
        } else {
          bounds = {std::min(bounds.x, b.x), std::min(bounds.y, b.y), std::max(bounds.z, b.z), std::max(bounds.w, b.w)};
          lastCharMinY = b.y;
        }
      }
      if (c == linkEnd) {
        if (started) tag._boundList.push_back(Moved(bounds, xOffset, yOffset));
        // Tags after the link are placed too.
        break;
      }
    }
  }
}

void EmojiText::Update() {
  if (!face()) return;
  if (_lastSize != -1 && fontSize != _lastSize) {
    SetText(_lastText);
  } else if (_dirty) {
    _dirty = false;
    PlaceObjects();
  }
}

void EmojiText::ReturnShown() {
  ReturnAll(*_showImageList, _imagePoolList);
  ReturnAll(*_showButtonList, _buttonPoolList);
  ReturnAll(*_showDummyImageList, _dummyImagePoolList);
  for (auto& e : *_showEmojiList) {
    e->Used = false;
    _emojiDict[e->Key].push_back(e);
  }
  _showEmojiList->clear();
}

void EmojiText::HideUnused() {
  HideUnusedIn(_imagePoolList);
  HideUnusedIn(_buttonPoolList);
  HideUnusedIn(_dummyImagePoolList);
  for (auto& [key, list] : _emojiDict) HideUnusedIn(list);
}

void EmojiText::Attach(CacheItem& item, engine::Vector2 size, engine::Vector2 position) {
  item.owner = engine::Ref<engine::SceneObject>(sceneObject());
  item.size = size;
  item.position = position;
  engine::SceneObject* go = item.Go.get();
  if (!go) return;
  if (go->parent() != sceneObject()) go->SetParent(sceneObject(), false);
  auto* t = go->transform();
  t->localScale = {1, 1, 1};
  t->localRotation = engine::IdentityRotation();
  if (auto* rt = go->rectTransform()) {
    rt->pivot = {0, 0};
    rt->anchorMin = rt->anchorMax = {0, 0};
    rt->sizeDelta = size;
    rt->anchoredPosition = position;
  }
}

void EmojiText::Attach(CacheItem& item, const TagData& tag) {
  Attach(item, {tag.Width, tag.Height}, {tag.StartPosition.x, tag.StartPosition.y});
}

template <class Item>
void EmojiText::Request(const std::shared_ptr<Item>& item, const std::string& path) {
  item->loading = true;
  if (!Loader()) return;
  std::weak_ptr<Item> weak = item;
  Loader()(Lower(path), nullptr, [weak](std::shared_ptr<engine::Object> delivered) {
    auto it = weak.lock();
    if (!it || !it->loading) return;
    it->loading = false;
    if (!delivered) return;  // nothing to show; the item keeps no object
    engine::SceneObject* owner = it->owner.get();
    auto clone = engine::InstantiateObject(delivered, owner);
    if (!clone) return;
    it->Go = engine::Ref<engine::SceneObject>(clone);
    it->RectTrans = clone->rectTransform() ? engine::Ref<engine::RectTransform>(clone->rectTransform()) : engine::Ref<engine::RectTransform>();
    it->loaded = true;
    it->TakeControls(*clone);
    clone->SetActive(true);
    auto* label = owner ? owner->GetComponent<EmojiText>() : nullptr;
    if (it->Used && label) {
      label->Attach(*it, it->size, it->position);
    } else {
      // Given back before it came: it waits in its pool like any other unused item.
      try {
        Hide(*it);
      } catch (const std::exception& e) {
        engine::Console::Error(e.what());
      }
    }
  });
}

template <class Item>
std::shared_ptr<Item> EmojiText::GetFromPool(std::vector<std::shared_ptr<Item>>& pool, const TagData& tag) {
  for (size_t k = pool.size(); k-- > 0;) {
    std::shared_ptr<Item> item = pool[k];
    if (item->Lost()) {
      pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(k));
      continue;
    }
    if (item->Used) continue;
    item->Used = true;
    pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(k));
    Attach(*item, tag);
    return item;
  }
  auto item = std::make_shared<Item>();
  item->Used = true;
  Attach(*item, tag);  // no object yet: remembers where it goes
  Request(item, tag.GetPrefabPath());
  return item;
}

void EmojiText::LoadSprite(const std::shared_ptr<CacheImage>& item, const std::string& path) {
  // The same icon again on the same item: it already shows (or waits for) that sprite.
  if (item->spritePath == path && item->spriteRequest > 0) return;
  item->spritePath = path;
  int request = ++item->spriteRequest;
  if (!Loader()) return;
  std::weak_ptr<CacheImage> weak = item;
  Loader()(Lower(path), &engine::Sprite::StaticType(), [weak, request](std::shared_ptr<engine::Object> delivered) {
    auto it = weak.lock();
    if (!it || it->spriteRequest != request) return;  // a later icon took this item
    auto sprite = std::dynamic_pointer_cast<engine::Sprite>(delivered);
    // The same sprite again (an item back on the icon it showed) changes nothing on screen.
    if (engine::Image* img = it->Image.get()) {
      if (img->sprite != sprite) img->SetSprite(std::move(sprite));
    } else {
      it->sprite = std::move(sprite);
    }
  });
}

void EmojiText::CreateEmoji(TagData& tag) {
  auto& list = _emojiDict[tag.Id];
  auto item = GetFromPool(list, tag);
  item->Key = tag.Id;
  _showEmojiList->push_back(item);
}

void EmojiText::PlaceObjects() {
  ReturnShown();
  engine::Ref<EmojiText> self(this);
  for (auto& [index, tag] : _tagDict) {
    if (!tag.Valid) continue;
    switch (tag.Type) {
      case TagType::icon: {
        auto item = GetFromPool(_imagePoolList, tag);
        _showImageList->push_back(item);
        LoadSprite(item, tag.GetIconPath());
        break;
      }
      case TagType::button: {
        auto item = GetFromPool(_buttonPoolList, tag);
        _showButtonList->push_back(item);
        int id = tag.Id;
        item->clickAction = [self, id] {
          engine::Console::Error("OnClick:" + std::to_string(id));
          if (EmojiText* t = self.get()) t->onButtonClick.Invoke(std::to_string(id));
        };
        item->ApplyClick();
        auto sprite = std::dynamic_pointer_cast<engine::Sprite>(engine::LoadUiAsset(tag.GetIconPath(), "Sprite"));
        if (engine::Image* img = item->Image.get()) {
          if (img->sprite != sprite) img->SetSprite(std::move(sprite));
        } else {
          item->sprite = std::move(sprite);
        }
        break;
      }
      case TagType::hyperlink:
        for (const engine::Vector4& r : tag._boundList) {
          auto item = GetFromPool(_dummyImagePoolList, tag);
          _showDummyImageList->push_back(item);
          std::string populate = tag.PopulateText, shown = tag.LinkText;
          item->clickAction = [self, populate, shown] {
            engine::Console::Error("OnHyperlinkClick:" + populate);
            if (EmojiText* t = self.get()) t->onHyperlinkClick.Invoke(shown);
          };
          item->ApplyClick();
          Attach(*item, {r.z - r.x, r.w - r.y}, {r.x, r.y});
        }
        break;
      case TagType::emoji: CreateEmoji(tag); break;
    }
  }
  HideUnused();
}

template std::shared_ptr<CacheImage> EmojiText::GetFromPool(std::vector<std::shared_ptr<CacheImage>>&, const TagData&);
template std::shared_ptr<CacheButton> EmojiText::GetFromPool(std::vector<std::shared_ptr<CacheButton>>&, const TagData&);
template std::shared_ptr<CacheDummyImage> EmojiText::GetFromPool(std::vector<std::shared_ptr<CacheDummyImage>>&, const TagData&);
template std::shared_ptr<CacheEmoji> EmojiText::GetFromPool(std::vector<std::shared_ptr<CacheEmoji>>&, const TagData&);

}  // namespace EmojiText
