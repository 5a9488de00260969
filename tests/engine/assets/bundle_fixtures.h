// Shared fixtures of the asset tests: a bundle of every asset kind and a console capture.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/assets/bundle_writer.h"
#include "engine/assets/mesh.h"
#include "engine/assets/texture.h"
#include "engine/core/console.h"
#include "engine/core/stream.h"

namespace engine::testing_assets {

// The data size 4 is two samples of two bytes, and the byte rate 0x3E80 is 8000 × 2 = 16000.
// Samples are little-endian: 0x4000 is 16384 / 32768 = 0.5, and 0xC000 is -16384, giving -0.5.
inline std::vector<uint8_t> TinyWav() {
  // Mono 16-bit, 8 kHz, two samples: 0.5 and -0.5.
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                            1,   0,   1,   0,   0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0,
                            'd', 'a', 't', 'a', 4, 0, 0, 0, 0x00, 0x40, 0x00, 0xC0};
  return b;
}

// Opaque black where x + y is even and white where it is odd, so (0, 0) is black and (1, 0) white.
inline std::shared_ptr<Texture2D> Checker(int w, int h) {
  auto t = std::make_shared<Texture2D>(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      t->SetPixel(x, y, (x + y) % 2 ? Color32{255, 255, 255, 255} : Color32{0, 0, 0, 255});
  return t;
}

// One entry of every kind; the names are the asset paths the content tool would use.
inline BundleWriter SampleWriter(const std::string& name = "ui/common") {
  BundleWriter w(name);
  w.AddDependency("shared/fonts");
  w.AddText("Assets/_Resource/Config/BuildConfig.txt", R"({"appVer": "1.0.0", "resVer": "7"})");
  w.AddTexture("Assets/UI/atlas.png", *Checker(8, 4), true);
  w.AddTexture("Assets/UI/raw.tex", *Checker(3, 3), false);
  // The sprite finds its texture by entry name, so renaming the atlas means changing this text and
  // the material below. The rect stays inside the 8×4 atlas: 2 + 4 = 6 across and 0 + 4 = 4 up.
  w.AddJson("Assets/UI/button.sprite", bundle::AssetKind::Sprite,
            R"({"texture": "Assets/UI/atlas.png", "rect": [2, 0, 4, 4], "pivot": [0, 1], "border": [1, 1, 1, 1], "pixelsPerUnit": 50})");
  w.AddJson("Assets/UI/gray.mat", bundle::AssetKind::Material,
            R"({"shader": "Custom/UI-Gray", "floats": {"_OriWigth": 320}, "ints": {"_Mode": 2},
                "colors": {"_Color": [1, 0.5, 0, 1]}, "vectors": {"_CullRect": [1, 2, 3, 4]},
                "textures": {"_MainTex": "Assets/UI/atlas.png"}, "keywords": ["GRAY_ON"], "renderQueue": 3000})");
  w.AddJson("Assets/Shaders/CullRect.shader", bundle::AssetKind::Shader, R"({"name": "UI/CullRect", "source": "void main(){}"})");
  Mesh m;
  // Vertices go in first, because SetTriangles throws for an index the mesh has no vertex for.
  m.SetVertices({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
  m.SetTriangles(0, {0, 1, 2});
  w.AddMesh("Assets/Models/tri.mesh", m);
  std::vector<uint8_t> font = {0, 1, 0, 0, 'f', 'o', 'n', 't'};
  w.Add("Assets/Fonts/ui.ttf", bundle::AssetKind::Font, font);
  // Compression is asked for explicitly here, so that the sample has a deflated entry among the
  // others.
  w.Add("Assets/Sounds/click.wav", bundle::AssetKind::AudioClip, TinyWav(), bundle::Compression::Deflate);
  w.AddJson("Assets/UI/Panel.prefab", bundle::AssetKind::Prefab,
            R"({"name": "Panel", "components": [{"type": "RectTransform", "fields": {}}],
                "children": [{"name": "Close", "components": [{"type": "Button"}]}]})");
  w.AddJson("Assets/Scenes/Main.scene", bundle::AssetKind::Scene, R"({"roots": [{"name": "UIRoot"}, {"name": "Camera"}]})");
  return w;
}

inline std::vector<uint8_t> SampleBundle(const std::string& name = "ui/common") { return SampleWriter(name).Finish(); }

// Collects console errors while alive and keeps them off the terminal.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    // The listener holds this object's address, so a capture has to stay where it was constructed
    // until its destructor runs.
    id_ = Console::AddListener([this](std::string_view msg, std::string_view, LogType t) {
      if (t == LogType::Error) errors.emplace_back(msg);
    });
    // The empty sink silences every log type, while only errors are recorded; a warning raised
    // during a capture leaves no trace.
    Console::SetSink([](LogType, std::string_view) {});
  }
  ~ConsoleCapture() {
    // The listener goes first, since it writes into a vector that dies with this object. The sink
    // is reset to null and not to an earlier one, so keep one capture alive at a time.
    Console::RemoveListener(id_);
    Console::SetSink(nullptr);
  }
  // Matches a substring of any recorded error, so tests can check the telling part of a message
  // without repeating it whole.
  bool Has(const std::string& part) const {
    return std::any_of(errors.begin(), errors.end(), [&](const std::string& e) { return e.find(part) != std::string::npos; });
  }
  std::vector<std::string> errors;

 private:
  int id_;
};

}  // namespace engine::testing_assets
