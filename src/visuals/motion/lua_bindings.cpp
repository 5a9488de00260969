// Lua registration of the motion and effect components.
#include <optional>
#include <vector>

#include "engine/lua/registry.h"
#include "visuals/motion/Flowlight.h"
#include "visuals/motion/MotionTweens.h"
#include "visuals/motion/SelfEffects.h"
#include "visuals/motion/ShadowRenderer.h"

namespace {

// Scripts get the matrix as 16 numbers, row by row.
std::vector<float> MatrixRows(const engine::Matrix4x4& m) {
  // GLM indexes by column first, so m[col][row] with the row in the outer loop turns its
  // column-major storage into row-major output. A translation along x, held in m[3][0], comes out
  // at index 3 of the vector, not at index 12.
  std::vector<float> out;
  out.reserve(16);
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 4; ++col) out.push_back(m[col][row]);
  return out;
}

}  // namespace

// The macro supplies r and the function LuaBind_Motion, whose address LinkMotionLuaBindings takes
// below, so the argument Motion and that name must change together.
LUA_BINDINGS(Motion) {
  using engine::Behaviour;
  using engine::Vector3;

  // The quoted names are what scripts use and are independent of the C++ members, so renaming a
  // member must leave its string alone or existing scripts break.
  r.Class<UpDownMove>("UpDownMove")
      .Base<Behaviour>()
      .Field("offPoint", &UpDownMove::offPoint)
      .Field("moveTime", &UpDownMove::moveTime);
  r.Class<UpDownSelfMove>("UpDownSelfMove")
      .Base<Behaviour>()
      .Field("m_time", &UpDownSelfMove::m_time)
      .Field("m_offset", &UpDownSelfMove::m_offset);
  r.Class<RLMoveSelf>("RLMoveSelf")
      .Base<Behaviour>()
      .Field("m_time", &RLMoveSelf::m_time)
      .Field("m_offset", &RLMoveSelf::m_offset);
  r.Class<RoundMoveSelf>("RoundMoveSelf")
      .Base<Behaviour>()
      .Field("m_time", &RoundMoveSelf::m_time)
      .Field("m_offsetz", &RoundMoveSelf::m_offsetz)
      .Field("delTime", &RoundMoveSelf::delTime);
  r.Class<RoundXMoveSelf>("RoundXMoveSelf")
      .Base<Behaviour>()
      .Field("m_time", &RoundXMoveSelf::m_time)
      .Field("m_offsetx", &RoundXMoveSelf::m_offsetx)
      .Field("delTime", &RoundXMoveSelf::delTime);
  r.Class<ScaleAction>("ScaleAction")
      .Base<Behaviour>()
      .Field("scale", &ScaleAction::scale)
      .Field("moveTime", &ScaleAction::moveTime)
      .Method("Reset", &ScaleAction::Reset);
  r.Class<SelectAnimal>("SelectAnimal")
      .Base<Behaviour>()
      .Field("delyTime", &SelectAnimal::delyTime)
      .Field("scale", &SelectAnimal::scale)
      .Field("moveSmallTime", &SelectAnimal::moveSmallTime)
      .Field("moveBigTime", &SelectAnimal::moveBigTime)
      .Method("StartSmallAction", &SelectAnimal::StartSmallAction)
      .Method("StartBigAction", &SelectAnimal::StartBigAction)
      .Method("Reset", &SelectAnimal::Reset);

  // Update reads speed and pause on every call, so script changes apply from the next one.
  // initRoate is in degrees and is overwritten by Awake; a later write changes the pose ResetEuler
  // returns to, and ResetEuler works while paused too.
  r.Class<RotateSelf>("RotateSelf")
      .Base<Behaviour>()
      .Field("speed", &RotateSelf::speed)
      .Field("initRoate", &RotateSelf::initRoate)
      .Field("pause", &RotateSelf::pause)
      .Method("ResetEuler", &RotateSelf::ResetEuler);
  // Start copies maiColor into the material once; setting it after that leaves the tint as it was.
  r.Class<ChangeColorSelf>("ChangeColorSelf").Base<Behaviour>().Field("maiColor", &ChangeColorSelf::maiColor);
  // The delay is handed to the routine in Start, so a script has to set it before then.
  r.Class<AutoDesotry>("AutoDesotry").Base<Behaviour>().Field("destroyTimer", &AutoDesotry::destroyTimer);
  r.Class<MultiHaptic>("MultiHaptic")
      .Base<Behaviour>()
      .Method("HapticLight", &MultiHaptic::HapticLight)
      .Method("HapticMedium", &MultiHaptic::HapticMedium)
      .Method("HapticHeavy", &MultiHaptic::HapticHeavy);

  // The four rates are bound with getters alone and come back as copies, while the plain fields
  // are bound through member pointers.
  r.Class<Flowlight>("Flowlight")
      .Base<Behaviour>()
      .Field("shader", &Flowlight::shader)
      .Field("color", &Flowlight::color)
      .Field("power", &Flowlight::power)
      .Field("speed", &Flowlight::speed)
      .Field("largeWidth", &Flowlight::largeWidth)
      .Field("littleWidth", &Flowlight::littleWidth)
      .Field("length", &Flowlight::length)
      .Field("skewRadio", &Flowlight::skewRadio)
      .Field("moveTime", &Flowlight::moveTime)
      .Field("endMoveTime", &Flowlight::endMoveTime)
      .Property("widthRate", [](const Flowlight& f) { return f.widthRate; })
      .Property("heightRate", [](const Flowlight& f) { return f.heightRate; })
      .Property("xOffsetRate", [](const Flowlight& f) { return f.xOffsetRate; })
      .Property("yOffsetRate", [](const Flowlight& f) { return f.yOffsetRate; })
      .Method("SetShader", &Flowlight::SetShader)
      .Method("OnWaitAnim", &Flowlight::OnWaitAnim, {"time"});

  // LightDir is one static value behind every shadow: setting it from any script moves them all at
  // their next Refresh. The two UpdateShadowMatrix entries share a name and differ in their
  // argument lists.
  r.Class<ShadowRenderer>("ShadowRenderer")
      .Base<Behaviour>()
      .StaticProperty("LightDir", [] { return ShadowRenderer::LightDir; },
                      [](const Vector3& v) { ShadowRenderer::LightDir = v; })
      .Static("UpdateShadowMatrix", [](const Vector3& n, float d, float pointFlag) {
         // Uses LightDir as it stands at the call. With normal (0,1,0), D 0, flag 0 and light
         // (0,-1,0), the point (2,5,3) becomes (-2,0,-3,-1), which is (2,0,3) after the divide by
         // w.
         return MatrixRows(ShadowRenderer::UpdateShadowMatrix(n, d, pointFlag));
       }, {"planeNormal", "D", "pointFlag"})
      .Static("UpdateShadowMatrix", [](const Vector3& n, float d, const Vector3& light, float pointFlag) {
         // Leaves LightDir untouched. A point light at (0,10,0) over the plane y = 0 sends (1,5,0)
         // to (10,0,0,5), so x lands at 2; callers must divide by w.
         return MatrixRows(ShadowRenderer::UpdateShadowMatrix(n, d, light, pointFlag));
       }, {"planeNormal", "D", "lightDir", "pointFlag"});
  // Refresh reads these fields anew and also runs in LateUpdate, so scripts need to call it only
  // when the shadow must be current sooner. shadowObject is null until a Refresh has found
  // something to draw.
  r.Class<PlanarShadow>("PlanarShadow")
      .Base<Behaviour>()
      .Field("planeNormal", &PlanarShadow::planeNormal)
      .Field("planeD", &PlanarShadow::planeD)
      .Field("pointLight", &PlanarShadow::pointLight)
      .Field("shadowColor", &PlanarShadow::shadowColor)
      .Field("lift", &PlanarShadow::lift)
      .Property("shadowObject", [](const PlanarShadow& p) { return p.shadowObject(); })
      .Method("Refresh", &PlanarShadow::Refresh);
}

// Referenced by RegisterMotionComponents so the registration above is linked.
void LinkMotionLuaBindings() { (void)&LuaBind_Motion; }
