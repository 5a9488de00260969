/*
 * Follows a purchase from BuyItem through a simulated billing library to the word its callback
 * receives. The library is a process-wide object which the component listens to, and frames must
 * be stepped for the store's replies to arrive. The product list is static as well, so it is
 * cleared around each test and sometimes filled by hand to skip the inventory query. Outside iOS
 * none of this path is used and the callback is answered at once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "engine/core/console.h"
#include "engine/core/engine.h"
#include "engine/platform/mailbox.h"
#include "engine/platform/platform.h"
#include "services/OpenIAPMananger.h"
#include "shell/AppConst.h"

namespace {

using LuaFramework::RunSettings;
using services::BillingLibrary;
using services::OpenIAPMananger;
using services::SimulatedStore;

class Purchases : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Console::SetSink([](engine::LogType, std::string_view) {});
    saved_ = engine::Platform::Current();
    // Work queued by an earlier test is thrown away before this engine begins to drain the
    // mailbox.
    engine::MainThreadMailbox::Default().Clear();
    engine::DrainMailboxEachFrame(engine_);
    OpenIAPMananger::skuList.clear();
  }
  void TearDown() override {
    // The component goes before the library it listens to is removed.
    root_.reset();
    BillingLibrary::Set(nullptr);
    engine::MainThreadMailbox::Default().Clear();
    RunSettings::Clear();
    engine::Platform::Set(saved_);
    OpenIAPMananger::skuList.clear();
  }
  // Platform, library and settings must be in place before the component is added. Calling it
  // again in one test replaces both the store and the scene object, so pointers from the earlier
  // call are no longer valid.
  OpenIAPMananger* Start(engine::RuntimePlatform platform) {
    engine::Platform::Current().platform = platform;
    auto store = std::make_unique<SimulatedStore>();
    // The raw pointer is taken before ownership moves to BillingLibrary, and lets tests count
    // requests for as long as that store stays installed.
    store_ = store.get();
    BillingLibrary::Set(std::move(store));
    root_ = engine::SceneObject::Create("Shop");
    overlay_ = engine::SceneObject::Create("Loading");
    overlay_->transform()->SetParent(root_->transform());
    overlay_->SetActive(false);
    auto* iap = root_->AddComponent<OpenIAPMananger>();
    iap->SetloadingNode(overlay_.get());
    Frame();
    return iap;
  }
  void Frame(int n = 1) {
    // Each frame is 0.125 s, so Frame(8) is one second and Frame(20) is 2.5.
    for (int i = 0; i < n; ++i) engine_.Step(0.125);
  }
  std::function<void(const std::string&)> Record() {
    return [this](const std::string& w) { words_.push_back(w); };
  }

  engine::Engine engine_{std::make_shared<engine::VirtualClock>()};
  engine::PlatformProfile saved_;
  engine::SceneObjectPtr root_, overlay_;
  SimulatedStore* store_ = nullptr;
  std::vector<std::string> words_;
};

TEST_F(Purchases, OutsideIosEveryProductSucceedsAtOnceWithoutAStore) {
  auto* iap = Start(engine::RuntimePlatform::Android);
  iap->BuyItem("anything.at.all", Record());
  EXPECT_EQ(words_, std::vector<std::string>{"Success"});
  Frame(20);
  // A store is installed and given time, yet receives no request: the success came from the
  // platform check alone.
  EXPECT_EQ(store_->purchaseRequests(), 0);
  EXPECT_TRUE(OpenIAPMananger::skuList.empty()) << "no store was asked";
  EXPECT_FALSE(iap->buysSuccssAction);
}

TEST_F(Purchases, OnIosTheInventoryDecides) {
  RunSettings::Set("Store.Inventory", "food.small, food.large");
  // Outcomes are used up one per purchase that reaches the store: food.large takes "ok" and the
  // later food.small takes "fail".
  RunSettings::Set("Store.Purchase", "ok,fail");
  auto* iap = Start(engine::RuntimePlatform::IOS);
  iap->BuyItem("food.small", Record());  // before the inventory has come
  Frame(20);                             // billing supported, then the inventory
  ASSERT_EQ(OpenIAPMananger::skuList.size(), 2u);
  iap->BuyItem("Food.Small", Record());  // ids are case-sensitive
  iap->BuyItem("food.large", Record());
  EXPECT_TRUE(overlay_->activeSelf()) << "the overlay shows while the store works";
  Frame(8);
  EXPECT_FALSE(overlay_->activeSelf());
  iap->BuyItem("food.small", Record());
  Frame(8);
  // In order: no inventory yet gives fail3, an id missing from the list gives fail2, the store's
  // success gives Success and its refusal fail1. The first two stop before the store, so it sees
  // only two requests.
  EXPECT_EQ(words_, (std::vector<std::string>{"fail3", "fail2", "Success", "fail1"}));
  EXPECT_EQ(store_->purchaseRequests(), 2);
  EXPECT_FALSE(overlay_->activeSelf());
}

TEST_F(Purchases, ARepeatedStoreEventPaysOnce) {
  RunSettings::Set("Store.Purchase", "twice");
  auto* iap = Start(engine::RuntimePlatform::IOS);
  Frame(20);
  // No inventory is set, so the store's own default list is used; at() throws if that list did not
  // arrive.
  iap->BuyItem(OpenIAPMananger::skuList.at(0).Sku, Record());
  Frame(20);
  EXPECT_EQ(words_, std::vector<std::string>{"Success"});
}

TEST_F(Purchases, WithoutBillingOrAfterTheComponentIsGoneNothingIsReported) {
  RunSettings::Set("Store.Billing", "unsupported");
  auto* iap = Start(engine::RuntimePlatform::IOS);
  Frame(20);
  iap->BuyItem("pethost.food.small", Record());
  EXPECT_EQ(words_, std::vector<std::string>{"fail3"});

  RunSettings::Set("Store.Billing", "supported");
  words_.clear();
  // Filling the list by hand gets BuyItem past the inventory check without running frames, so the
  // purchase is still open when the object is destroyed.
  OpenIAPMananger::skuList = {{"food", "food", "1"}};
  iap = Start(engine::RuntimePlatform::IOS);
  iap->BuyItem("food", Record());
  engine::DestroyImmediate(root_.get());  // the store answers a component that is gone
  root_.reset();
  Frame(20);
  EXPECT_TRUE(words_.empty());
}

// A billing library that hands its events to the host on the wrong thread.
class OffThreadLibrary final : public BillingLibrary {
 public:
  void SetListener(std::weak_ptr<services::BillingListener> l) override { listener = std::move(l); }
  void Init() override {}
  void QueryInventory() override {}
  // Only counts the request and sends no reply; the test plays the store and calls the listener
  // itself.
  void PurchaseProduct(const std::string&, const std::string&) override { ++purchases; }
  std::weak_ptr<services::BillingListener> listener;
  int purchases = 0;
};

TEST_F(Purchases, EventsOffTheMainThreadAreRefused) {
  auto* iap = Start(engine::RuntimePlatform::IOS);
  auto lib = std::make_unique<OffThreadLibrary>();
  auto* fake = lib.get();
  BillingLibrary::Set(std::move(lib));
  iap->SetEnabled(false);  // subscribe again, to the new library
  iap->SetEnabled(true);
  OpenIAPMananger::skuList = {{"food", "food", "1"}};
  iap->BuyItem("food", Record());
  ASSERT_EQ(fake->purchases, 1);
  auto listener = fake->listener.lock();
  ASSERT_TRUE(listener);
  // Joining at once means the call has ended before words_ is checked, so the empty list shows a
  // refusal and not a delay.
  std::thread([&] { listener->OnPurchaseSucceded({"food", "o1", "r1"}); }).join();
  EXPECT_TRUE(words_.empty());
  // The same event then succeeds on the main thread, so the refused one did not use up the waiting
  // callback.
  listener->OnPurchaseSucceded({"food", "o1", "r1"});
  EXPECT_EQ(words_, std::vector<std::string>{"Success"});
}

}  // namespace
