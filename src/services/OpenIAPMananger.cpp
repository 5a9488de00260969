/*
 * Connects script purchases to the billing library and its events back to the scripts. On iOS,
 * Start initialises the library, a "supported" event queries the inventory, and the answer fills
 * skuList, which BuyItem consults before it starts a purchase. Events come in through a Relay
 * registered while the component is enabled. Every iOS purchase outcome ends in OnPurchaseResult,
 * which hands one word to the single callback held in buysSuccssAction.
 */
#include "services/OpenIAPMananger.h"

#include "engine/core/console.h"
#include "engine/platform/platform.h"

namespace services {

namespace {

// Events reach the component only while it is alive and enabled.
class Relay final : public BillingListener {
 public:
  explicit Relay(engine::Ref<OpenIAPMananger> target) : target_(std::move(target)) {}
  void OnBillingSupported() override { With([&](auto& m) { m.OnBillingSupported(); }); }
  void OnBillingNotSupported(const std::string& e) override { With([&](auto& m) { m.OnBillingNotSupported(e); }); }
  void OnQueryInventorySucceeded(const Inventory& i) override { With([&](auto& m) { m.OnQueryInventorySucceeded(i); }); }
  void OnQueryInventoryFailed(const std::string& e) override { With([&](auto& m) { m.OnQueryInventoryFailed(e); }); }
  void OnPurchaseSucceded(const Purchase& p) override { With([&](auto& m) { m.OnPurchaseSucceded(p); }); }
  void OnPurchaseFailed(int c, const std::string& e) override { With([&](auto& m) { m.OnPurchaseFailed(c, e); }); }
  void OnConsumePurchaseSucceeded(const Purchase& p) override { With([&](auto& m) { m.OnConsumePurchaseSucceeded(p); }); }
  void OnConsumePurchaseFailed(const std::string& e) override { With([&](auto& m) { m.OnConsumePurchaseFailed(e); }); }
  void OnTransactionRestored(const std::string& s) override { With([&](auto& m) { m.OnTransactionRestored(s); }); }
  void OnRestoreSucceeded() override { With([&](auto& m) { m.OnRestoreSucceeded(); }); }
  void OnRestoreFailed(const std::string& e) override { With([&](auto& m) { m.OnRestoreFailed(e); }); }

 private:
  template <class F>
  void With(F f) {
    // The component's fields are used without locks, so events from other threads are dropped, not
    // queued.
    if (!engine::MainThreadMailbox::Default().OnDrainThread()) {
      engine::Console::Error("billing event off the main thread ignored");
      return;
    }
    // Holds the component for the length of the call; once it is gone, lock gives nothing and the
    // event is lost.
    if (auto m = target_.lock()) f(*m);
  }
  engine::Ref<OpenIAPMananger> target_;
};

}  // namespace

// These words are what the BuyItem callback receives. The last return covers a value outside the
// enum.
const char* OpenIAPMananger::ResultWord(PurchaseResult result) {
  switch (result) {
    case PurchaseResult::Product_Info_Error: return "fail3";
    case PurchaseResult::Product_Null_Error: return "fail2";
    case PurchaseResult::Purchase_Fail: return "fail1";
    case PurchaseResult::Purchase_Success: return "Success";
  }
  return "fail1";
}

void OpenIAPMananger::OnEnable() {
  engine::Console::Log("OpenIAPMananger enabled");
  // The relay refers back to the component only through an engine::Ref that must be locked for
  // each event.
  relay_ = std::make_shared<Relay>(engine::Ref<OpenIAPMananger>(this));
  BillingLibrary::Current().SetListener(relay_);
}

void OpenIAPMananger::OnDisable() {
  engine::Console::Log("OpenIAPMananger disabled");
  BillingLibrary::Current().SetListener({});
  relay_.reset();
}

void OpenIAPMananger::Start() {
  engine::Console::Log("OpenIAPMananger started");
  instance = engine::Ref<OpenIAPMananger>(this);
  // Only iOS asks a store; the answer fills the inventory.
  if (engine::Platform::IsIOS() && !initialised_) {
    // Stays set for the component's lifetime, so a repeated Start does not initialise the library
    // again.
    initialised_ = true;
    BillingLibrary::Current().Init();
  }
}

// A purchase still pending here gets no answer: its callback is dropped without being called.
void OpenIAPMananger::OnDestroy() { buysSuccssAction = nullptr; }

// Outside iOS no store is involved, and the callback gets "Success" before BuyItem returns. On
// iOS, the two failures found here also answer before it returns; otherwise the answer waits for a
// store event.
void OpenIAPMananger::BuyItem(const std::string& sku, std::function<void(const std::string&)> funs) {
  if (!engine::Platform::IsIOS()) {
    if (funs) funs("Success");
    return;
  }
  buysSuccssAction = std::move(funs);
  // An empty list means that no inventory has arrived or that it held no products, reported as
  // "fail3". A filled list without this sku gives "fail2".
  if (skuList.empty()) {
    OnPurchaseResult(PurchaseResult::Product_Info_Error, "", sku, "");
    return;
  }
  for (const auto& p : skuList) {
    if (p.Sku == sku) {
      // Shown before the purchase starts, so that a result arriving during the call can still hide
      // it; the other order would leave it on screen.
      ShowLoading();
      BillingLibrary::Current().PurchaseProduct(sku, "");
      return;
    }
  }
  OnPurchaseResult(PurchaseResult::Product_Null_Error, "", sku, "");
}

static void OnPurchaseResultLog(PurchaseResult result, const std::string& receipt) {
  switch (result) {
    case PurchaseResult::Product_Info_Error: engine::Console::Log("购买失败，商品信息有误"); break;
    case PurchaseResult::Product_Null_Error: engine::Console::Log("购买失败，无此商品"); break;
    case PurchaseResult::Purchase_Fail: engine::Console::Log("购买失败，请重新购买"); break;
    case PurchaseResult::Purchase_Success: engine::Console::Log("购买成功，receipt：" + receipt); break;
  }
}

// Also runs for failures found before any loading object was shown, so hiding must be harmless
// when it is already hidden.
void OpenIAPMananger::OnPurchaseResult(PurchaseResult result, const std::string& receipt, const std::string&,
                                       const std::string&) {
  RemoveLoading();
  OnPurchaseResultLog(result, receipt);
  // Cleared before the call: a store event that comes again later must not pay twice.
  auto callback = std::move(buysSuccssAction);
  // A moved-from std::function has no specified content, so it is emptied explicitly. Because this
  // comes before the call, a callback that starts another BuyItem keeps its new entry.
  buysSuccssAction = nullptr;
  if (callback) callback(ResultWord(result));
}

void OpenIAPMananger::ShowLoading() {
  // With no loading object assigned, or one already gone, showing and hiding do nothing.
  if (auto* o = loadingGame.get()) o->SetActive(true);
}

void OpenIAPMananger::RemoveLoading() {
  if (auto* o = loadingGame.get()) o->SetActive(false);
}

void OpenIAPMananger::OnBillingSupported() {
  engine::Console::Log("Billing supported");
  // This query is what leads to a filled skuList; until it succeeds, BuyItem on iOS answers
  // "fail3".
  BillingLibrary::Current().QueryInventory();
}
void OpenIAPMananger::OnBillingNotSupported(const std::string& error) {
  engine::Console::Log("Billing not supported: " + error);
}
void OpenIAPMananger::OnQueryInventorySucceeded(const Inventory& inventory) {
  engine::Console::Log("Query inventory succeeded: " + inventory.ToString());
  // Replaces the whole list, so products missing from the newest inventory can no longer be
  // bought.
  skuList = inventory.GetAllAvailableSkus();
}
// skuList keeps what an earlier query delivered.
void OpenIAPMananger::OnQueryInventoryFailed(const std::string& error) {
  engine::Console::Log("Query inventory failed: " + error);
}
// With no callback pending, a success event only hides the loading object and writes the log.
void OpenIAPMananger::OnPurchaseSucceded(const Purchase& purchase) {
  OnPurchaseResult(PurchaseResult::Purchase_Success, purchase.Receipt, purchase.Sku, purchase.OrderId);
}
// The code and message are dropped; whatever the cause, the callback gets "fail1".
void OpenIAPMananger::OnPurchaseFailed(int, const std::string&) { OnPurchaseResult(PurchaseResult::Purchase_Fail, "", "", ""); }
// Consume and restore events are only logged; they leave skuList and the pending callback as they
// are.
void OpenIAPMananger::OnConsumePurchaseSucceeded(const Purchase& purchase) {
  engine::Console::Log("Consume purchase succeded: " + purchase.ToString());
}
void OpenIAPMananger::OnConsumePurchaseFailed(const std::string& error) {
  engine::Console::Log("Consume purchase failed: " + error);
}
void OpenIAPMananger::OnTransactionRestored(const std::string& sku) { engine::Console::Log("Transaction restored: " + sku); }
void OpenIAPMananger::OnRestoreSucceeded() { engine::Console::Log("Transactions restored successfully"); }
void OpenIAPMananger::OnRestoreFailed(const std::string& error) { engine::Console::Log("Transaction restore failed: " + error); }

}  // namespace services
