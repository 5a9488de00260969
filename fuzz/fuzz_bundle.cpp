// Bundles from content: any bytes must open and load or fail with a clear error, never crash.
// Every input is tried twice: as a whole bundle, and (first byte = kind) as one asset's blob, so
// the decoders are reached without the bundle's checksums in the way.
#include <cstddef>
#include <cstdint>
#include <span>

#include "engine/assets/asset_bundle.h"
#include "engine/assets/asset_decode.h"
#include "engine/assets/bundle_format.h"
#include "engine/assets/texture.h"
#include "engine/core/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine;
  static const bool quiet = [] {
    Console::SetSink([](LogType, std::string_view) {});
    AssetSystem::SetWorkerCount(0);
    return true;
  }();
  (void)quiet;

  std::string error;
  auto bundle = AssetBundle::LoadFromStream(
      std::make_unique<MemoryStream>(std::vector<uint8_t>(data, data + size), false), &error, "fuzz");
  if (!bundle && error.empty()) __builtin_trap();  // a failure always says why
  if (bundle) {
    auto names = bundle->GetAllAssetNames();
    for (const auto& s : bundle->GetAllScenePaths()) names.push_back(s);
    for (const auto& n : names) {
      auto a = bundle->LoadAsset(n);
      if (a && !a->IsA(*bundle->TypeOf(n))) __builtin_trap();
      if (a && bundle->LoadAsset(n) != a) __builtin_trap();  // the same object while it lives
    }
    bundle->Unload(true);
  }
  AssetSystem::UnloadUnusedAssets();

  if (size >= 1) {
    auto kind = static_cast<bundle::AssetKind>(data[0] % bundle::kMaxKind + 1);
    auto sibling = [](std::string_view, const AssetType& t) -> std::shared_ptr<Asset> {
      if (&t == &Texture2D::StaticType()) return std::make_shared<Texture2D>(4, 4);
      return nullptr;
    };
    try {
      auto a = DecodeAsset(kind, std::span<const uint8_t>(data + 1, size - 1), "blob", sibling);
      if (!a || !a->IsA(bundle::TypeOfKind(kind))) __builtin_trap();
    } catch (const std::runtime_error&) {  // decoders report bad data only this way
    }
  }
  return 0;
}
