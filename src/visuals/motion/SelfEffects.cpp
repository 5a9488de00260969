#include "visuals/motion/SelfEffects.h"

#include <glm/gtc/quaternion.hpp>

#include "engine/core/engine.h"
#include "engine/render/renderer.h"

using namespace engine;

void RotateSelf::Awake() { initRoate = glm::degrees(glm::eulerAngles(transform()->localRotation)); }

void RotateSelf::Update() {
  if (pause) return;
  Transform* t = transform();
  t->localRotation = t->localRotation * glm::angleAxis(glm::radians(speed), Vector3(0, 1, 0));
}

void RotateSelf::ResetEuler() { transform()->localRotation = Quaternion(glm::radians(initRoate)); }

void ChangeColorSelf::Start() {
  auto* r = GetComponent<Renderer>();
  if (!r) return;
  // Its own copy, so other objects sharing the material keep their colour.
  auto shared = r->sharedMaterial();
  auto own = shared ? std::make_shared<Material>(*shared)
                    : std::make_shared<Material>(std::make_shared<Shader>("Unlit/Texture"), "Unlit/Texture");
  own->SetColor(maiColor);
  if (r->sharedMaterials.empty()) r->sharedMaterials.push_back(own);
  else r->sharedMaterials[0] = own;
}

namespace {

// Owned by no behaviour: the destruction is due even if the component goes first.
Routine DestroyObjectLater(Ref<SceneObject> target, double seconds) {
  co_await Seconds(seconds);
  if (SceneObject* o = target.get()) Destroy(o);
}

}  // namespace

void AutoDesotry::Start() {
  Engine* e = Engine::Current();
  if (!e) return;
  e->routines().Start(nullptr, DestroyObjectLater(Ref<SceneObject>(sceneObject()), destroyTimer));
}
