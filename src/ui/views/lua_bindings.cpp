// Lua registration of PageView and PageViewAutoSize.
#include "engine/lua/function.h"
#include "engine/lua/registry.h"
#include "engine/ui/scroll_rect.h"
#include "ui/views/PageView.h"
#include "ui/views/PageViewAutoSize.h"
#include "ui/views/ViewsComponents.h"

namespace {

namespace lua = engine::lua;

// The script function behind OnPageChanged, kept so that reading the property gives it back.
struct ScriptPageChanged {
  // The property getter reads this member back after finding the struct through target(), so it
  // stays public and unwrapped.
  lua::Function f;
  void operator()(int index) const { f.Call(index); }
};

// Pairs with HostRef: scripts trade in plain pointers while the view's field keeps a Ref.
engine::RectTransform* Raw(const engine::Ref<engine::RectTransform>& r) { return r.get(); }
// A null pointer becomes an empty Ref, so assigning null to content clears it.
engine::Ref<engine::RectTransform> HostRef(engine::RectTransform* t) {
  return t ? engine::Ref<engine::RectTransform>(t) : engine::Ref<engine::RectTransform>();
}

// Scripts forward their drag events; a missing event stands for an empty one.
engine::PointerEventData& EventOr(engine::PointerEventData* d, engine::PointerEventData& fallback) {
  // The result may refer to the caller's fallback, so that object has to outlive the use of the
  // returned reference.
  return d ? *d : fallback;
}

}  // namespace

LUA_BINDINGS(UiViews) {
  r.Class<PageView>("PageView")
      .Base<engine::Behaviour>()
      .Method("AnimPageTo", [](PageView& p, int index) { p.AnimPageTo(index); }, {"index"})
      .Method("pageTo", [](PageView& p, int index) { p.pageTo(index); }, {"index"})
      .Method("OnBeginDrag", [](PageView& p, engine::PointerEventData* d) {
         // Lives for this call only; it must be declared outside the EventOr expression because
         // OnBeginDrag may receive a reference to it.
         engine::PointerEventData none;
         p.OnBeginDrag(EventOr(d, none));
       }, {"eventData"})
      .Method("OnEndDrag", [](PageView& p, engine::PointerEventData* d) {
         engine::PointerEventData none;
         p.OnEndDrag(EventOr(d, none));
       }, {"eventData"})
      .Field("currentPageIndex", &PageView::currentPageIndex)
      .Property("OnPageChanged",
                [](const PageView& p) {
                  // target() gives null unless the stored callable is exactly a ScriptPageChanged,
                  // so a handler set from C++ reads as an empty function.
                  auto* script = p.OnPageChanged.target<ScriptPageChanged>();
                  return script ? script->f : lua::Function();
                },
                [](PageView& p, lua::Function f) {
                  // An empty function clears the callback instead of being wrapped; a wrapper
                  // would make OnPageChanged test as set with nothing behind it.
                  if (!f) {
                    p.OnPageChanged = nullptr;
                    return;
                  }
                  // Stored as the named struct rather than a lambda, because the getter can only
                  // recover the script function by that type.
                  p.OnPageChanged = ScriptPageChanged{std::move(f)};
                })
      .Property("content", [](const PageView& p) { return Raw(p.content); },
                [](PageView& p, engine::RectTransform* t) { p.content = HostRef(t); })
      .Field("smooting", &PageView::smooting)
      .Field("sensitivity", &PageView::sensitivity);

  // The quoted names are the ones scripts use, so spellings such as "ReferesAutoSize" and
  // "accouny" have to stay even if the C++ members are renamed.
  r.Class<PageViewAutoSize>("PageViewAutoSize")
      .Base<engine::Behaviour>()
      .Method("SetXY", [](PageViewAutoSize& a, int x, int y) { a.SetXY(x, y); }, {"x", "y"})
      .Method("ReferesAutoSize", [](PageViewAutoSize& a) { a.ReferesAutoSize(); })
      .Field("offsetX", &PageViewAutoSize::offsetX)
      .Field("offsetY", &PageViewAutoSize::offsetY)
      .Field("accountx", &PageViewAutoSize::accountx)
      .Field("accouny", &PageViewAutoSize::accouny)
      .Property("content", [](const PageViewAutoSize& a) { return Raw(a.content); },
                [](PageViewAutoSize& a, engine::RectTransform* t) { a.content = HostRef(t); });
}

// Referenced by the registration so the bindings above are linked.
void LinkUiViewsLuaBindings() { (void)&LuaBind_UiViews; }
