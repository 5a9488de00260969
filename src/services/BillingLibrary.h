// The in-app billing library as the host reaches it: initialisation, the inventory query, a
// purchase by product id, and its events. The events are raised on the frame thread: the
// library's own thread posts them through the main-thread mailbox.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/platform/mailbox.h"
#include "services/ServiceSettings.h"

namespace services {

struct ProductDetails {
  std::string Sku;
  std::string Title;
  std::string Price;
};

struct Purchase {
  std::string Sku;
  std::string OrderId;
  std::string Receipt;
  std::string ToString() const { return "Purchase{sku=" + Sku + ", orderId=" + OrderId + "}"; }
};

struct Inventory {
  std::vector<ProductDetails> products;
  std::vector<ProductDetails> GetAllAvailableSkus() const { return products; }
  std::string ToString() const;
};

class BillingListener {
 public:
  virtual ~BillingListener() = default;
  virtual void OnBillingSupported() = 0;
  virtual void OnBillingNotSupported(const std::string& error) = 0;
  virtual void OnQueryInventorySucceeded(const Inventory& inventory) = 0;
  virtual void OnQueryInventoryFailed(const std::string& error) = 0;
  virtual void OnPurchaseSucceded(const Purchase& purchase) = 0;
  virtual void OnPurchaseFailed(int errorCode, const std::string& error) = 0;
  virtual void OnConsumePurchaseSucceeded(const Purchase& purchase) = 0;
  virtual void OnConsumePurchaseFailed(const std::string& error) = 0;
  virtual void OnTransactionRestored(const std::string& sku) = 0;
  virtual void OnRestoreSucceeded() = 0;
  virtual void OnRestoreFailed(const std::string& error) = 0;
};

class BillingLibrary {
 public:
  virtual ~BillingLibrary() = default;
  // Events go to the listener while it lives; one listener at a time (null removes it).
  virtual void SetListener(std::weak_ptr<BillingListener> listener) = 0;
  // Answers with OnBillingSupported or OnBillingNotSupported.
  virtual void Init() = 0;
  virtual void QueryInventory() = 0;
  virtual void PurchaseProduct(const std::string& sku, const std::string& developerPayload) = 0;

  static BillingLibrary& Current();
  // Null puts a fresh simulation back.
  static void Set(std::unique_ptr<BillingLibrary> library);
};

// The simulated store, configured by the run settings:
//   Store.Billing     supported | unsupported
//   Store.Query       ok | fail, one per query
//   Store.Inventory   the product ids on sale (comma-separated)
//   Store.Purchase    ok | fail | twice, one per purchase ("twice": the store repeats its success)
//   Store.Delay       seconds before each answer (0.5)
class SimulatedStore final : public BillingLibrary {
 public:
  static constexpr const char* kDefaultInventory = "pethost.food.small,pethost.food.large,pethost.removeads";

  SimulatedStore();
  ~SimulatedStore() override;
  void SetListener(std::weak_ptr<BillingListener> listener) override;
  void Init() override;
  void QueryInventory() override;
  void PurchaseProduct(const std::string& sku, const std::string& developerPayload) override;

  int purchaseRequests() const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace services
