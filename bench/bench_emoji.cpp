// Rich text: a chat line with ten inline tags (icons, emoji, buttons, a link) against the same
// words without tags, through the same label: assignment, mesh build and object placement from
// warm pools. The goal is at most 1.5 times the plain line.
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "engine/assets/sprite.h"
#include "engine/assets/texture.h"
#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/ui/canvas.h"
#include "ui/emoji/EmojiText.h"

namespace {

using namespace engine;
using Label = EmojiText::EmojiText;

struct Chat {
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::unique_ptr<Engine> engine = std::make_unique<Engine>(clock);
  SceneObjectPtr pool, labelObject, image, button, link;
  std::shared_ptr<Sprite> sprite = std::make_shared<Sprite>(std::make_shared<Texture2D>(4, 4), Rect{0, 0, 4, 4});
  Label* label = nullptr;
  VertexHelper vh;

  Chat() {
    Console::SetEnabled(false);  // the placement's path log line would dominate
    EmojiText::RegisterEmojiComponents();
    pool = SceneObject::Create("EmojiTextPool", true);
    for (const char* kind : {"Image", "Button", "DummyImage", "Emoji"}) SceneObject::Create(kind, true)->SetParent(pool.get(), false);
    image = Template("Image", true, false);
    button = Template("Button", true, true);
    link = Template("Link", false, true);
    Label::SetAssetLoad([this](const std::string& path, const AssetType* type, std::function<void(std::shared_ptr<Object>)> done) {
      if (type) return done(sprite);
      if (path.ends_with("button.prefab")) return done(button);
      if (path.ends_with("dummyimage.prefab")) return done(link);
      done(image);  // icons and faces alike
    });
    labelObject = SceneObject::Create("Chat", true);
    labelObject->rectTransform()->sizeDelta = {600, 120};
    label = labelObject->AddComponent<Label>();
    label->fontSize = 24;
  }
  ~Chat() {
    Label::SetAssetLoad({});
    Label::ResetPools();
    Console::SetEnabled(true);
  }
  SceneObjectPtr Template(const std::string& name, bool img, bool btn) {
    auto o = SceneObject::Create(name, true);
    if (img) o->AddComponent<Image>();
    else o->AddComponent<EmojiText::DummyImage>();
    if (btn) o->AddComponent<Button>();
    o->SetActive(false);
    return o;
  }
  // What a frame does for a new chat line: assign, build the mesh, place the objects.
  void Show(const std::string& text) {
    label->SetText(text);
    label->OnPopulateMesh(vh, labelObject->rectTransform()->rect());
    label->Update();
  }
};

const char* kWords[] = {"小猫 pays", "for fish", "and milk", "with", "gold", "then", "says hi", "to", "everyone", "in the guild"};
const char* kTags[] = {"<t=1,1>", "<t=2,3>", "<t=1,2>", "<t=3,5>", "<t=2,3>", "<t=1,1>", "<t=2,8>", "<t=3,6>", "<t=1,4>",
                       "<t=4,Mimi,ffcc00>"};

std::string Line(bool tags, int variant) {
  std::string s = variant ? "A " : "B ";  // two lines in turn, so every assignment lays out anew
  for (int i = 0; i < 10; ++i) {
    s += kWords[i];
    s += ' ';
    if (tags) s += kTags[i];
  }
  return s;
}

void Run(benchmark::State& state, bool tags) {
  Chat chat;
  std::string lines[2] = {Line(tags, 0), Line(tags, 1)};
  chat.Show(lines[1]);  // warm pools and glyphs
  int k = 0;
  for (auto _ : state) {
    chat.Show(lines[k ^= 1]);
    benchmark::DoNotOptimize(chat.vh.vertices().data());
  }
  if (tags && chat.label->shownImages().size() + chat.label->shownEmojis().size() + chat.label->shownButtons().size() != 9)
    state.SkipWithError("the tagged line did not place its nine objects");
}

void BM_ChatLineTagged(benchmark::State& state) { Run(state, true); }
void BM_ChatLinePlain(benchmark::State& state) { Run(state, false); }

// A plain text label given `lines` in turn.
void PlainText(benchmark::State& state, Chat& chat, const std::string (&lines)[2]) {
  auto o = SceneObject::Create("Plain", true);
  o->rectTransform()->sizeDelta = {600, 120};
  auto* text = o->AddComponent<Text>();
  text->fontSize = 24;
  int k = 0;
  for (auto _ : state) {
    text->SetText(lines[k ^= 1]);
    text->OnPopulateMesh(chat.vh, o->rectTransform()->rect());
    benchmark::DoNotOptimize(chat.vh.vertices().data());
  }
}

// The tagged line's laid-out string (placeholders already in), as the label hands it on.
void LaidOut(Chat& chat, std::string (&laidOut)[2]) {
  chat.Show(Line(true, 0));
  for (int v = 0; v < 2; ++v) {
    chat.label->SetText(Line(true, v));
    laidOut[v] = chat.label->text();
  }
}

// The label's own share: the tagged line against a plain text label given the laid-out string,
// so both build the same vertices.
void BM_LabelPlainText(benchmark::State& state) {
  Chat chat;
  std::string laidOut[2];
  LaidOut(chat, laidOut);
  PlainText(state, chat, laidOut);
}

// The floor the vertex rule sets: the laid-out string (311 UTF-16 units, four vertices each)
// against the plain words (76 units), both through a plain text label, no tag work at all.
void BM_PlainWords(benchmark::State& state) {
  Chat chat;
  std::string words[2] = {Line(false, 0), Line(false, 1)};
  PlainText(state, chat, words);
}

}  // namespace

BENCHMARK(BM_ChatLineTagged)->Name("chat_line/ours");
BENCHMARK(BM_ChatLinePlain)->Name("chat_line/peer");
BENCHMARK(BM_ChatLineTagged)->Name("label_overhead/ours");
BENCHMARK(BM_LabelPlainText)->Name("label_overhead/peer");
BENCHMARK(BM_LabelPlainText)->Name("vertex_floor/ours");
BENCHMARK(BM_PlainWords)->Name("vertex_floor/peer");

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("chat_line: a line with 10 tags costs 1/ratio times the plain words (goal: ratio >= 0.67)\n"
              "label_overhead: the same vertices through a plain text label, so 1/ratio is the tags' parse and placement\n"
              "vertex_floor: the laid-out string against the plain words through a plain text label: what the\n"
              "  placeholders' units cost before any tag work, a bound on chat_line\n");
  benchmark::Shutdown();
  return 0;
}
