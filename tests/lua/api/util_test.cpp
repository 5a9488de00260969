/*
 * Checks conversions, hashing, file access, child cloning, platform paths and address rewriting in
 * Util, then the binary layout of ByteBuffer. There is no shared fixture: a test that changes the
 * platform profile, the phone bridge or the run settings puts them back itself, or later tests
 * would see its values. A change of profile is followed by ResetCaches, so that paths are worked
 * out from the new one. Most expected values are literals, so a change in rounding, byte order or
 * format shows up here.
 */
#include "lua/api/Util.h"

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "engine/core/scene_json.h"
#include "engine/platform/phone_bridge.h"
#include "engine/platform/platform.h"
#include "lua/api/ByteBuffer.h"
#include "support/temp_dir.h"
#include "shell/AppConst.h"
#include "util/log/LogSystem.h"

namespace {

using LuaFramework::ByteBuffer;
using LuaFramework::Util;

TEST(Util, ConversionsAndTextTable) {
  EXPECT_EQ(Util::Uid("a_b_c"), "c");
  EXPECT_EQ(Util::Uid("abc"), "abc");
  EXPECT_EQ(Util::TransUnit(9999), "9999");
  EXPECT_EQ(Util::TransUnit(10000), "1.00万");
  // The units are 10^4 and 10^8, shown with two decimals: 123456789 / 10^8 is 1.2345..., hence
  // 1.23, while 9999 stays below the first unit.
  EXPECT_EQ(Util::TransUnit(123456789), "1.23亿");
  EXPECT_FLOAT_EQ(Util::Float("3.14159"), 3.14f);
  EXPECT_FLOAT_EQ(Util::Float("2.125"), 2.12f) << "a midpoint goes to the even digit";
  // Halves go to the even neighbour, so 2.5 falls and 3.5 rises.
  EXPECT_EQ(Util::Int(2.5), 2);
  EXPECT_EQ(Util::Int(3.5), 4);
  EXPECT_EQ(Util::Int(" 42 "), 42);
  EXPECT_THROW(Util::Int("4.2"), std::invalid_argument);
  EXPECT_EQ(Util::Long("-9000000000"), -9000000000LL);
  EXPECT_EQ(Util::md5(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Util::md5("中文"), "a7bac2239fcdcb3a067903d8077c4a07");
  // The upper bound is exclusive, so 5 must not appear; equal bounds give that one value.
  for (int i = 0; i < 100; ++i) {
    int r = Util::Random(3, 5);
    EXPECT_TRUE(r == 3 || r == 4);
  }
  EXPECT_EQ(Util::Random(7, 7), 7);
  // The unit is milliseconds since the Unix epoch; a count in seconds would be about a thousand
  // times too small to pass.
  EXPECT_GT(Util::GetTime(), 1700000000000LL);
}

TEST(Util, FilesLoadQuietlyWhenAskedAndMd5FileNamesItsFailure) {
  testing_support::TempDir dir;
  const uint8_t data[] = {1, 2, 3};
  Util::createFile(dir.str(), "a.bin", data);
  EXPECT_EQ(Util::loadFile(dir.str(), "a.bin", false), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_TRUE(Util::loadFile(dir.str(), "missing.bin", false).empty());
  EXPECT_EQ(Util::md5file((dir / "a.bin").string()), Util::md5(std::string("\x01\x02\x03")));
  try {
    Util::md5file((dir / "missing").string());
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("md5file() fail, error:", 0), 0u);
  }
  testing_support::WriteFile(dir / "bom.txt", "\xEF\xBB\xBFhello");
  EXPECT_EQ(Util::GetFileText((dir / "bom.txt").string()), "hello");
}

TEST(Util, CreateChildKeepsTheFirstChildAndNamesCopies) {
  engine::Engine engine(std::make_shared<engine::VirtualClock>());
  auto parent = engine::SceneObject::Create("List");
  auto tmpl = engine::SceneObject::Create("Item");
  tmpl->SetParent(parent.get());
  // The count includes the template as child 0, so 3 makes two copies, numbered 1 and 2.
  Util::CreateChild(parent->transform(), tmpl.get(), 3);
  ASSERT_EQ(parent->transform()->childCount(), 3);
  EXPECT_EQ(parent->transform()->GetChild(1)->sceneObject()->Name(), "Item1");
  EXPECT_EQ(parent->transform()->GetChild(2)->sceneObject()->Name(), "Item2");
  // Zero removes the copies at once, with no engine step in between.
  Util::CreateChild(parent->transform(), tmpl.get(), 0);
  ASSERT_EQ(parent->transform()->childCount(), 1);
  EXPECT_FALSE(parent->transform()->GetChild(0)->sceneObject()->activeSelf()) << "child 0 is kept, deactivated";
  EXPECT_EQ(Util::Child(parent->transform(), "Item", true)->sceneObject(), tmpl.get());
  EXPECT_EQ(Util::Child(parent->transform(), "Item", false), nullptr) << "inactive ones only when asked";
  Util::SetLayer(parent->transform(), "UI");
  EXPECT_EQ(tmpl->layer(), 5);
}

TEST(Util, PlatformFactsAndPermissions) {
  auto profile = engine::Platform::Current();
  auto p = profile;
  p.platform = engine::RuntimePlatform::Android;
  p.dataPath = "/data/app/base.apk";
  p.persistentDataPath = "/data/user/0/pet/files";
  p.reachability = engine::NetworkReachability::ReachableViaCarrierDataNetwork;
  engine::Platform::Set(p);
  Util::ResetCaches();
  EXPECT_EQ(Util::AppContentPath(), "jar:file:///data/app/base.apk!/assets/");
  EXPECT_EQ(Util::DataPath(), "/data/user/0/pet/files/");
  EXPECT_TRUE(Util::NetAvailable());
  EXPECT_FALSE(Util::IsWifi());
  auto bridge = std::make_unique<engine::SimulatedPhoneBridge>();
  // The bridge is moved away below, so this pointer is how the test still reads its records. It
  // must not be used once Set(nullptr) has dropped the bridge.
  auto* sim = bridge.get();
  sim->granted.insert("android.permission.INTERNET");
  engine::PhoneBridge::Set(std::move(bridge));
  Util::CallAndroidExe();
  ASSERT_EQ(sim->requested.size(), 8u);
  EXPECT_EQ(sim->requested.front(), "android.permission.ACCESS_NETWORK_STATE");
  EXPECT_EQ(sim->requested.back(), "android.permission.GET_TASKS");
  engine::PhoneBridge::Set(nullptr);
  engine::Platform::Set(profile);
  Util::ResetCaches();
}

TEST(Util, ParseIPRewritesBehindASynthesisedPrefixOnly) {
  // The probe resolves as an IPv6-only network's DNS64 would answer it: behind the NAT64 prefix.
  LuaFramework::RunSettings::Set("ParseIPHost", "64:ff9b::c000:aa");
  EXPECT_EQ(Util::ParseIP("10.1.2.3"), "64:ff9b::a01:203");
  LuaFramework::RunSettings::Set("ParseIPHost", "127.0.0.1");
  EXPECT_EQ(Util::ParseIP("10.1.2.3"), "10.1.2.3") << "an IPv4 network keeps the address";
  LuaFramework::RunSettings::Set("ParseIPHost", "");
  EXPECT_EQ(Util::ParseIP("10.1.2.3"), "10.1.2.3") << "a failed lookup keeps it too";
  LuaFramework::RunSettings::Clear();
}

TEST(ByteBuffer, RoundTripsAndRefusesTheWrongDirection) {
  ByteBuffer w;
  w.WriteByte(7);
  w.WriteShort(0x0102);
  w.WriteInt(-2);
  w.WriteLong(0x0102030405060708LL);
  w.WriteFloat(1.5f);
  w.WriteDouble(-0.25);
  // WriteString puts out the characters alone, while ReadString expects a two-byte length first,
  // so the length 3 is written by hand.
  w.WriteShort(3);
  w.WriteString("pet");
  auto bytes = w.ToBytes();
  ASSERT_EQ(bytes.size(), 1u + 2 + 4 + 8 + 4 + 8 + 2 + 3);
  EXPECT_EQ(bytes[1], 0x02) << "integers are little-endian";
  // Offset 15 follows 1 + 2 + 4 + 8 bytes; 1.5f is 3F C0 00 00 with the high byte first.
  EXPECT_EQ(bytes[15], 0x3F) << "floats are big-endian";
  ByteBuffer r(bytes);
  EXPECT_EQ(r.ReadByte(), 7);
  EXPECT_EQ(r.ReadShort(), 0x0102);
  EXPECT_EQ(r.ReadInt(), -2);
  EXPECT_EQ(r.ReadLong(), 0x0102030405060708LL);
  EXPECT_FLOAT_EQ(r.ReadFloat(), 1.5f);
  EXPECT_DOUBLE_EQ(r.ReadDouble(), -0.25);
  EXPECT_EQ(r.ReadString(), "pet");
  EXPECT_THROW(r.ReadByte(), engine::IOError);
  // A buffer made from bytes only reads, and a default one only writes.
  EXPECT_THROW(r.WriteByte(1), engine::NotSupportedError);
  EXPECT_THROW(w.ReadByte(), engine::NotSupportedError);
}

}  // namespace
