// Base of every asset (texture, clip, mesh, prefab, ...), the type descriptors that loads ask
// for, and the engine's memory account of live assets and open bundles.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/object.h"

namespace engine {

// A type a load can ask for. Every asset type derives from the root "Object", so asking for the
// root matches any asset.
struct AssetType {
  std::string_view name;
  const AssetType* base = nullptr;

  bool IsA(const AssetType& other) const {
    for (const AssetType* t = this; t; t = t->base)
      if (t == &other) return true;
    return false;
  }
  // The root type: the engine's base object type.
  static const AssetType& Object();
  // By name ("Texture", "Sprite", "TextAsset", ...), for scripts that pass a type by name.
  static const AssetType* Find(std::string_view name);
};

class Asset : public Object {
 public:
  explicit Asset(std::string name = {});
  ~Asset() override;

  virtual const AssetType& Type() const = 0;
  std::string_view TypeName() const override { return Type().name; }
  bool IsA(const AssetType& type) const { return Type().IsA(type); }

  // Bytes this asset holds (pixels, samples, vertex data, file bytes), as counted in the account.
  int64_t MemorySize() const { return memory_; }

 protected:
  // Keeps the account in step with what the asset holds; call whenever the payload changes size.
  void SetMemorySize(int64_t bytes);
  // Destroyed assets drop their payload at once, so the account falls even if handles remain.
  void OnDestroyNow() override;
  virtual void ReleasePayload() {}

 private:
  int64_t memory_ = 0;
};

template <class T>
std::shared_ptr<T> AssetCast(const std::shared_ptr<Asset>& a) {
  if (!a || !a->IsA(T::StaticType())) return nullptr;
  return std::static_pointer_cast<T>(a);
}

// The engine's own account of memory: "engine-reserved" for the watchdog.
namespace memory {
int64_t AssetBytes();
int64_t BundleBytes();
inline int64_t ReservedBytes() { return AssetBytes() + BundleBytes(); }
int LiveAssetCount();
// Open bundles report their own footprint (manifest and index) here.
void AddBundleBytes(int64_t delta);
}  // namespace memory

}  // namespace engine
