// A text label with inline tags "<t=type,...>" for currency icons, emoji, small buttons and
// coloured hyperlinks. Each tag becomes a placeholder the layout reserves room for; after the
// mesh build the label places pooled UI objects over the placeholders and click areas over every
// line of a link. The pools are shared by all labels and live for the process.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/math.h"
#include "engine/ui/controls.h"
#include "engine/ui/text.h"

namespace engine {
class AssetType;
class Sprite;
}  // namespace engine

namespace EmojiText {

enum class TagType { icon = 1, emoji = 2, button = 3, hyperlink = 4 };

// One tag of the current text.
struct TagData {
  TagType Type = TagType::icon;
  int Id = 0;
  int Size = 0;
  std::string PopulateText;  // what replaces the tag in the laid-out string
  int Length = 0;            // UTF-16 units of PopulateText
  int _startIndex = 0;       // UTF-16 index of PopulateText in the laid-out string
  float Width = 0, Height = 0;
  engine::Vector3 StartPosition{0, 0, 0};
  bool Valid = false;
  std::vector<engine::Vector4> _boundList;  // link rectangles: min x, min y, max x, max y
  std::string LinkText;                     // a link's shown text, for click handlers

  // From the tag's inner text ("1,5", "4,name,ff0000") at font size `size`; throws
  // std::invalid_argument naming what is wrong.
  static TagData Create(std::string_view inner, int size);
  static TagData Create(std::u16string_view inner, int size);
  // Create into an existing record, reusing its strings' storage; throws as Create does.
  static void Fill(TagData& t, std::string_view inner, int size);
  std::string GetPrefabPath() const;
  std::string GetIconPath() const;
};

// A pooled object. `Go` is empty until its template arrives (or when it could not be loaded).
struct CacheItem {
  virtual ~CacheItem() = default;
  bool Used = false;
  engine::Ref<engine::SceneObject> Go;
  engine::Ref<engine::RectTransform> RectTrans;
  engine::Ref<engine::SceneObject> poolParent;  // found by name on first hide
  bool loading = false;  // the template was asked for and has not arrived
  bool loaded = false;   // the template arrived and was cloned
  // Where the object goes once it arrives: the label that holds it and the tag's box.
  engine::Ref<engine::SceneObject> owner;
  engine::Vector2 size{0, 0}, position{0, 0};
  // The object came and has since been destroyed (with its label, say): it cannot be reused.
  bool Lost() const { return loaded && !Go; }
  virtual const char* PoolParentPath() const = 0;
  // Finds the kind's controls on a freshly cloned object and gives them what waited for them.
  virtual void TakeControls(engine::SceneObject&) {}
};

// The kinds with a button: the click handler is kept so an object that arrives late gets it.
struct ClickItem : CacheItem {
  engine::Ref<engine::Button> Button;
  std::function<void()> clickAction;
  // Replaces the button's click listeners by clickAction.
  void ApplyClick();
};

struct CacheImage : CacheItem {
  engine::Ref<engine::Image> Image;
  std::shared_ptr<engine::Sprite> sprite;  // kept until the image exists
  int spriteRequest = 0;                   // only the latest sprite load lands
  std::string spritePath;                  // of the latest sprite load
  const char* PoolParentPath() const override { return "EmojiTextPool/Image"; }
  void TakeControls(engine::SceneObject& o) override;
};

struct CacheButton : ClickItem {
  engine::Ref<engine::Image> Image;
  std::shared_ptr<engine::Sprite> sprite;  // kept until the image exists
  const char* PoolParentPath() const override { return "EmojiTextPool/Button"; }
  void TakeControls(engine::SceneObject& o) override;
};

struct CacheDummyImage : ClickItem {
  const char* PoolParentPath() const override { return "EmojiTextPool/DummyImage"; }
  void TakeControls(engine::SceneObject& o) override;
};

struct CacheEmoji : CacheItem {
  int Key = 0;
  const char* PoolParentPath() const override { return "EmojiTextPool/Emoji"; }
};

// A graphic that draws nothing but takes pointer raycasts: the hyperlink's click area.
class DummyImage : public engine::Graphic {
 public:
  std::string_view TypeName() const override { return "DummyImage"; }
  void OnPopulateMesh(engine::VertexHelper& vh, const engine::RectTransform::RectF&) override { vh.Clear(); }
};

// How templates and sprites are loaded: the script-facing resource manager's LoadAsset with the
// path and type (null: the template's own type); `done` gets the first delivered object or null.
using EmojiAssetLoad = std::function<void(const std::string& path, const engine::AssetType* type,
                                          std::function<void(std::shared_ptr<engine::Object>)> done)>;

class EmojiText : public engine::Text {
 public:
  static constexpr float ICON_SCALE = 1.2f;
  static constexpr float EMOJI_SCALE = 2.0f;
  static constexpr float BUTTON_SCALE = 2.0f;
  // Chat text comes from other players: more tags than this, or a tag longer than this, is an
  // error rather than hundreds of pooled objects or a layout-sized link.
  static constexpr int kMaxTags = 64;
  static constexpr size_t kMaxTagUnits = 256;

  std::string_view TypeName() const override { return "EmojiText"; }

  // The text assignment: parses the tags (throws std::invalid_argument on a bad tag and then
  // changes nothing) and shows the laid-out string.
  void SetText(std::string value);
  // The raw text of the last assignment.
  const std::string& lastText() const { return _lastText; }
  // Preferred width and height of the current text at the label's size, in UI units.
  engine::Vector2 GetTextRealWidthAndHeight();

  void CreateEmoji(TagData& tag);
  template <class Item>
  std::shared_ptr<Item> GetFromPool(std::vector<std::shared_ptr<Item>>& pool, const TagData& tag);

  // Raised when a hyperlink's click area is clicked, with the link's shown text, and when a
  // button is clicked, with its number as text.
  engine::Event<const std::string&> onHyperlinkClick;
  engine::Event<const std::string&> onButtonClick;

  const std::map<int, TagData>& tags() const { return _tagDict; }
  const std::vector<std::shared_ptr<CacheImage>>& shownImages() const { return *_showImageList; }
  const std::vector<std::shared_ptr<CacheButton>>& shownButtons() const { return *_showButtonList; }
  const std::vector<std::shared_ptr<CacheDummyImage>>& shownDummyImages() const { return *_showDummyImageList; }
  const std::vector<std::shared_ptr<CacheEmoji>>& shownEmojis() const { return *_showEmojiList; }

  static void SetAssetLoad(EmojiAssetLoad load);
  // The shared pools, for inspection; ResetPools forgets every item (tests, a fresh boot).
  static const std::vector<std::shared_ptr<CacheImage>>& imagePool() { return _imagePoolList; }
  static const std::vector<std::shared_ptr<CacheDummyImage>>& dummyImagePool() { return _dummyImagePoolList; }
  static const std::map<int, std::vector<std::shared_ptr<CacheEmoji>>>& emojiPools() { return _emojiDict; }
  static void ResetPools();

  EmojiText();
  ~EmojiText() override;
  void Update() override;
  void OnPopulateMesh(engine::VertexHelper& vh, const engine::RectTransform::RectF& rect) override;

 private:
  // Builds the laid-out string (empty when there are no tags) and the tag map from valid UTF-8;
  // throws on a bad tag.
  using TagNode = std::map<int, TagData>::node_type;
  static void Parse(std::string_view text, int size, std::map<int, TagData>& tags, std::string& out, std::vector<TagNode>& spare);
  void PlaceObjects();
  void ReturnShown();
  void HideUnused();
  void Attach(CacheItem& item, const TagData& tag);
  void Attach(CacheItem& item, engine::Vector2 size, engine::Vector2 position);
  template <class Item>
  void Request(const std::shared_ptr<Item>& item, const std::string& path);
  void LoadSprite(const std::shared_ptr<CacheImage>& item, const std::string& path);

  static inline std::vector<std::shared_ptr<CacheImage>> _imagePoolList;
  static inline std::vector<std::shared_ptr<CacheButton>> _buttonPoolList;
  static inline std::vector<std::shared_ptr<CacheDummyImage>> _dummyImagePoolList;
  static inline std::map<int, std::vector<std::shared_ptr<CacheEmoji>>> _emojiDict;

  std::unique_ptr<std::vector<std::shared_ptr<CacheImage>>> _showImageList;
  std::unique_ptr<std::vector<std::shared_ptr<CacheButton>>> _showButtonList;
  std::unique_ptr<std::vector<std::shared_ptr<CacheDummyImage>>> _showDummyImageList;
  std::unique_ptr<std::vector<std::shared_ptr<CacheEmoji>>> _showEmojiList;
  std::map<int, TagData> _tagDict;
  std::vector<TagNode> _spareTags;  // entries of earlier texts, reused by the next parse
  std::string _lastText;
  int _lastSize = -1;
  bool _dirty = false;
  engine::UIVertex m_TempVerts[4];
};

// Registers EmojiText and DummyImage by type name (idempotent) and links their Lua bindings.
// `load` is how the labels reach the resource manager; without one no template arrives.
void RegisterEmojiComponents(EmojiAssetLoad load = {});

}  // namespace EmojiText
