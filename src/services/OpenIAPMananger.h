// The scripts' entry to in-app purchase. Outside iOS every purchase reports "Success" at once; on
// iOS the product must be in the store's inventory, and the store's events decide.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "services/BillingLibrary.h"

namespace services {

enum class PurchaseResult { Product_Info_Error = 1, Product_Null_Error = 2, Purchase_Fail = 3, Purchase_Success = 4 };

class OpenIAPMananger : public engine::Behaviour {
 public:
  std::string_view TypeName() const override { return "OpenIAPMananger"; }
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void OnDestroy() override;

  void BuyItem(const std::string& sku, std::function<void(const std::string&)> funs);
  void OnPurchaseResult(PurchaseResult result, const std::string& receipt, const std::string& sku,
                        const std::string& orderId);
  void SetloadingNode(engine::SceneObject* obj) { loadingGame = engine::Ref<engine::SceneObject>(obj); }
  void ShowLoading();
  void RemoveLoading();

  // The billing library's events (frame thread).
  void OnBillingSupported();
  void OnBillingNotSupported(const std::string& error);
  void OnQueryInventorySucceeded(const Inventory& inventory);
  void OnQueryInventoryFailed(const std::string& error);
  void OnPurchaseSucceded(const Purchase& purchase);
  void OnPurchaseFailed(int errorCode, const std::string& error);
  void OnConsumePurchaseSucceeded(const Purchase& purchase);
  void OnConsumePurchaseFailed(const std::string& error);
  void OnTransactionRestored(const std::string& sku);
  void OnRestoreSucceeded();
  void OnRestoreFailed(const std::string& error);

  static const char* ResultWord(PurchaseResult result);

  static inline engine::Ref<OpenIAPMananger> instance;
  static inline std::vector<ProductDetails> skuList;
  std::function<void(const std::string&)> buysSuccssAction;
  engine::Ref<engine::SceneObject> loadingGame;

 private:
  std::shared_ptr<BillingListener> relay_;  // forwards the library's events while enabled
  bool initialised_ = false;
};

// The iOS store-kit route: an entry point that does nothing yet.
class StoreKitMgr {
 public:
  static StoreKitMgr& Instance() {
    static StoreKitMgr mgr;
    return mgr;
  }
  void GoStoreKit() {}
};

}  // namespace services
