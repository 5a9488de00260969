// What checking a signed file list costs a client: reading "_list.sig" and verifying it over a
// 10 000-entry "_list" (ours), beside hashing that list alone with SHA-512 (peer), which any
// check of the list's bytes must do. The goal is verify / hash <= 1.1 (the ratio line prints
// hash / verify, so >= 0.91).
#include <benchmark/benchmark.h>
#include <nettle/sha2.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "update/FileItem.h"
#include "update/FileList.h"
#include "update/ListSignature.h"

namespace {

using BundleSolution::ListKeyPair;
using BundleSolution::ListKeys;
using BundleSolution::ListSignature;

struct Fixture {
  std::string list;
  std::string sigText;
  ListKeyPair keys;
  Fixture() {
    std::vector<BundleSolution::FileItem> items;
    for (int i = 0; i < 10000; ++i) {
      char hash[33];
      std::snprintf(hash, sizeof hash, "%08x%08x%08x%08x", i * 2654435761u, i * 40503u, ~i * 97u, i);
      items.emplace_back("bundles/area" + std::to_string(i % 40) + "/asset_" + std::to_string(i) + ".bundle",
                         int64_t{1000} + i * 37, hash);
    }
    list = BundleSolution::FileList::ToText(items);
    ListKeys::Generate(keys);
    sigText = ListSignature::Sign(keys.secretKey, list, "1.0.42", 1766650000).ToText();
  }
};

const Fixture& TheFixture() {
  static Fixture f;
  return f;
}

void VerifyOurs(benchmark::State& state) {
  const Fixture& f = TheFixture();
  for (auto _ : state) {
    const ListSignature sig = ListSignature::Parse(f.sigText);
    const bool ok = sig.Verify(f.keys.publicKey, f.list);
    if (!ok) state.SkipWithError("the signature does not verify");
    benchmark::DoNotOptimize(ok);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.list.size()));
}

void HashPeer(benchmark::State& state) {
  const Fixture& f = TheFixture();
  std::array<uint8_t, SHA512_DIGEST_SIZE> digest{};
  for (auto _ : state) {
    sha512_ctx ctx;
    sha512_init(&ctx);
    sha512_update(&ctx, f.list.size(), reinterpret_cast<const uint8_t*>(f.list.data()));
    sha512_digest(&ctx, digest.size(), digest.data());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.list.size()));
}

BENCHMARK(VerifyOurs)->Name("list_10000_verify/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(HashPeer)->Name("list_10000_verify/peer")->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("list of %zu bytes\n", TheFixture().list.size());
  bench::PeerRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
