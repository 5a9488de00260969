/*
 * Registers the motion and effect components under the names that scene data uses, each with the
 * members a scene may set. The UI and render components are registered first, and the Lua bindings
 * are linked last. The field names repeat the members' own spelling, odd ones included, and scenes
 * refer to them by it, so renaming one here breaks existing data.
 */
#include "visuals/motion/MotionComponents.h"

#include "engine/core/component_fields.h"
#include "engine/render/skinned_mesh_renderer.h"
#include "engine/ui/graphic.h"
#include "visuals/motion/Flowlight.h"
#include "visuals/motion/MotionTweens.h"
#include "visuals/motion/SelfEffects.h"
#include "visuals/motion/ShadowRenderer.h"

void LinkMotionLuaBindings();

void RegisterMotionComponents() {
  static bool done = false;
  // A second call would otherwise add every type again.
  if (done) return;
  done = true;
  // RegisterLineComponents calls this as well, so it has to tolerate repeated calls.
  engine::RegisterUiComponents();
  engine::RegisterRenderComponents();
  using engine::RegisterComponent;

  // On objects that move, Start replaces moveTime with a random 0.5 to 0.9 seconds, so the scene's
  // value does not survive it.
  RegisterComponent<UpDownMove>("UpDownMove", "Behaviour")
      .Field("offPoint", &UpDownMove::offPoint)
      .Field("moveTime", &UpDownMove::moveTime);
  // m_offset runs along local z here, but along local x in RLMoveSelf.
  RegisterComponent<UpDownSelfMove>("UpDownSelfMove", "Behaviour")
      .Field("m_time", &UpDownSelfMove::m_time)
      .Field("m_offset", &UpDownSelfMove::m_offset);
  RegisterComponent<RLMoveSelf>("RLMoveSelf", "Behaviour")
      .Field("m_time", &RLMoveSelf::m_time)
      .Field("m_offset", &RLMoveSelf::m_offset);
  // delTime holds back the first leg only; the later legs follow without a pause.
  RegisterComponent<RoundMoveSelf>("RoundMoveSelf", "Behaviour")
      .Field("m_time", &RoundMoveSelf::m_time)
      .Field("m_offsetz", &RoundMoveSelf::m_offsetz)
      .Field("delTime", &RoundMoveSelf::delTime);
  RegisterComponent<RoundXMoveSelf>("RoundXMoveSelf", "Behaviour")
      .Field("m_time", &RoundXMoveSelf::m_time)
      .Field("m_offsetx", &RoundXMoveSelf::m_offsetx)
      .Field("delTime", &RoundXMoveSelf::delTime);
  RegisterComponent<ScaleAction>("ScaleAction", "Behaviour")
      .Field("scale", &ScaleAction::scale)
      .Field("moveTime", &ScaleAction::moveTime);
  // Has no Start of its own: the pulse begins when StartSmallAction or StartBigAction is called.
  RegisterComponent<SelectAnimal>("SelectAnimal", "Behaviour")
      .Field("delyTime", &SelectAnimal::delyTime)
      .Field("scale", &SelectAnimal::scale)
      .Field("moveSmallTime", &SelectAnimal::moveSmallTime)
      .Field("moveBigTime", &SelectAnimal::moveBigTime);

  RegisterComponent<RotateSelf>("RotateSelf", "Behaviour")
      .Field("speed", &RotateSelf::speed)
      .Field("initRoate", &RotateSelf::initRoate)
      .Field("pause", &RotateSelf::pause);
  RegisterComponent<ChangeColorSelf>("ChangeColorSelf", "Behaviour").Field("maiColor", &ChangeColorSelf::maiColor);
  RegisterComponent<AutoDesotry>("AutoDesotry", "Behaviour").Field("destroyTimer", &AutoDesotry::destroyTimer);
  RegisterComponent<MultiHaptic>("MultiHaptic", "Behaviour");

  // The four texture rates are left out because Awake derives them from the sprite. SetShader
  // clamps skewRadio to 0..1 and length to 0..0.5, and a sweep resets moveTime and overwrites
  // endMoveTime.
  RegisterComponent<Flowlight>("Flowlight", "Behaviour")
      .Field("shader", &Flowlight::shader)
      .Field("color", &Flowlight::color)
      .Field("power", &Flowlight::power)
      .Field("speed", &Flowlight::speed)
      .Field("largeWidth", &Flowlight::largeWidth)
      .Field("littleWidth", &Flowlight::littleWidth)
      .Field("length", &Flowlight::length)
      .Field("skewRadio", &Flowlight::skewRadio)
      .Field("moveTime", &Flowlight::moveTime)
      .Field("endMoveTime", &Flowlight::endMoveTime);

  RegisterComponent<ShadowRenderer>("ShadowRenderer", "Behaviour");
  RegisterComponent<PlanarShadow>("PlanarShadow", "Behaviour")
      .Field("planeNormal", &PlanarShadow::planeNormal)
      .Field("planeD", &PlanarShadow::planeD)
      .Field("pointLight", &PlanarShadow::pointLight)
      .Field("shadowColor", &PlanarShadow::shadowColor)
      .Field("lift", &PlanarShadow::lift);

  LinkMotionLuaBindings();
}
