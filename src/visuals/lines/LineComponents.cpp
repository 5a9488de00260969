/*
 * Makes Draw2DUILine creatable from scene data and its settings readable and writable as JSON. The
 * type goes into the component registry first; the info that comes back then collects the fields,
 * simple members through ComponentTypeBuilder and the rest as FieldInfo closures that check or
 * convert. Those closures downcast the Component unchecked, so they may run only on a
 * Draw2DUILine. Their setters store values and draw nothing.
 */
#include "visuals/lines/LineComponents.h"

#include <stdexcept>

#include "engine/core/component_fields.h"
#include "engine/ui/graphic.h"
#include "visuals/lines/Draw2DUILine.h"

void LinkLineLuaBindings();

namespace {

using engine::Component;
using engine::FieldInfo;

FieldInfo Color32Field(std::string name, engine::Color32 Draw2DUILine::*member) {
  FieldInfo f;
  f.name = name;
  f.typeName = "Color32";
  // The closure outlives this call, so it captures copies of the name and the member pointer.
  f.set = [member, name](Component& c, const nlohmann::json& j) {
    if (!j.is_array() || j.size() < 3 || j.size() > 4) throw std::runtime_error(name + " must be [r, g, b] or [r, g, b, a]");
    // Alpha starts opaque: [10, 20, 30] stores {10, 20, 30, 255}.
    uint8_t v[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < j.size(); ++i) {
      // Read as int so that 256 is rejected instead of wrapping to 0. A throw here leaves the
      // member as it was.
      int x = j.at(i).get<int>();
      if (x < 0 || x > 255) throw std::runtime_error(name + ": colour bytes are 0..255, got " + std::to_string(x));
      v[i] = static_cast<uint8_t>(x);
    }
    static_cast<Draw2DUILine&>(c).*member = {v[0], v[1], v[2], v[3]};
  };
  f.get = [member](const Component& c, nlohmann::json& j) {
    auto v = static_cast<const Draw2DUILine&>(c).*member;
    j = {v.r, v.g, v.b, v.a};
  };
  return f;
}

}  // namespace

void RegisterLineComponents() {
  static bool done = false;
  if (done) return;
  done = true;
  engine::RegisterUiComponents();
  engine::ComponentTypeInfo t;
  t.name = "Draw2DUILine";
  t.base = "Behaviour";
  t.type = typeid(Draw2DUILine);
  t.factory = [] { return std::make_shared<Draw2DUILine>(); };
  auto& info = engine::ComponentRegistry::Instance().Add(std::move(t));
  engine::ComponentTypeBuilder<Draw2DUILine>(info)
      .Field("MainLineColor", &Draw2DUILine::MainLineColor)
      .Field("widthPixels", &Draw2DUILine::widthPixels)
      .Field("heightPixels", &Draw2DUILine::heightPixels)
      .Field("AnimTime", &Draw2DUILine::AnimTime)
      .Field("NeedBaseLine", &Draw2DUILine::NeedBaseLine);

  FieldInfo points;
  points.name = "m_ListPoints";
  points.typeName = "Vector2[]";
  points.set = [](Component& c, const nlohmann::json& j) {
    // Filled aside and moved in at the end, so an exception from a bad point leaves the old list
    // in place.
    std::vector<engine::Vector2> v;
    for (const auto& p : j) {
      engine::Vector2 q;
      engine::fields::Read(p, q);
      v.push_back(q);
    }
    static_cast<Draw2DUILine&>(c).m_ListPoints = std::move(v);
  };
  points.get = [](const Component& c, nlohmann::json& j) {
    // Starting from an array makes an empty list come out as [] rather than as whatever j held.
    j = nlohmann::json::array();
    for (const auto& p : static_cast<const Draw2DUILine&>(c).m_ListPoints) j.push_back({p.x, p.y});
  };
  info.fields.push_back(std::move(points));

  FieldInfo image;
  image.name = "m_BgImage";
  image.typeName = "RawImage";
  image.set = [](Component& c, const nlohmann::json& j) {
    engine::Ref<engine::SceneObject> o;
    engine::fields::Read(j, o);
    auto& line = static_cast<Draw2DUILine&>(c);
    // An empty reference clears the image; Init then looks for a RawImage on the component's own
    // object, or creates a child with one.
    if (!o) {
      line.m_BgImage = {};
      return;
    }
    auto* raw = o->GetComponent<engine::RawImage>();
    if (!raw) throw std::runtime_error("m_BgImage: '" + o->Name() + "' has no RawImage");
    line.SetBgImage(raw);
  };
  image.get = [](const Component& c, nlohmann::json& j) {
    auto* raw = static_cast<const Draw2DUILine&>(c).m_BgImage.get();
    engine::fields::Write(j, raw ? engine::Ref<engine::SceneObject>(raw->sceneObject()) : engine::Ref<engine::SceneObject>());
  };
  info.fields.push_back(std::move(image));

  info.fields.push_back(Color32Field("BgColor", &Draw2DUILine::BgColor));
  info.fields.push_back(Color32Field("BaseLineColor", &Draw2DUILine::BaseLineColor));

  FieldInfo type;
  type.name = "DrawLineType";
  type.typeName = "int";
  type.set = [](Component& c, const nlohmann::json& j) {
    int v = j.get<int>();
    // Checked before the cast: Draw2DLine treats every value but Immediate as Anim, so a 2 would
    // animate.
    if (v != 0 && v != 1) throw std::runtime_error("DrawLineType must be 0 (Immediate) or 1 (Anim)");
    static_cast<Draw2DUILine&>(c).DrawLineType = static_cast<Draw2DUILineType>(v);
  };
  type.get = [](const Component& c, nlohmann::json& j) { j = static_cast<int>(static_cast<const Draw2DUILine&>(c).DrawLineType); };
  info.fields.push_back(std::move(type));

  LinkLineLuaBindings();
}
