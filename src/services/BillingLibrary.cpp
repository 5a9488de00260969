/*
 * Provides the current billing library and a simulated store that stands in until another is set.
 * Each request reads its settings and outcome at once, then schedules the answer on the store's
 * own thread after a delay. There Raise picks the current listener and posts the event to the
 * frame thread's mailbox. Set the listener before the answers fall due, or they are lost.
 */
#include "services/BillingLibrary.h"

#include <atomic>
#include <mutex>

namespace services {

namespace {
std::unique_ptr<BillingLibrary>& Slot() {
  static std::unique_ptr<BillingLibrary> lib = std::make_unique<SimulatedStore>();
  return lib;
}
}  // namespace

BillingLibrary& BillingLibrary::Current() { return *Slot(); }
void BillingLibrary::Set(std::unique_ptr<BillingLibrary> library) {
  // The previous library is destroyed here, so a reference obtained from Current must not be kept
  // across this call.
  Slot() = library ? std::move(library) : std::make_unique<SimulatedStore>();
}

std::string Inventory::ToString() const {
  std::string s = "Inventory{";
  for (size_t i = 0; i < products.size(); ++i) s += (i ? "," : "") + products[i].Sku;
  return s + "}";
}

// State shared by the caller and the store's thread. The thread is declared last and so is
// destroyed first, while the members its tasks reach still exist.
struct SimulatedStore::Core {
  std::mutex mutex;
  std::weak_ptr<BillingListener> listener;
  std::atomic<int> purchases{0};
  std::atomic<int> orders{0};
  OutcomeSequence query{"Store.Query", "ok"}, purchase{"Store.Purchase", "ok"};
  engine::CallbackThread thread;

  // From the store's thread to the frame thread, to whichever listener is set by then.
  template <class F>
  void Raise(F event) {
    std::weak_ptr<BillingListener> l;
    {
      // The lock covers only the copy of the pointer; the listener is called later, without it.
      std::lock_guard lock(mutex);
      l = listener;
    }
    engine::MainThreadMailbox::Default().Post([l, event] {
      // A listener that has died since the event was posted is skipped.
      if (auto target = l.lock()) event(*target);
    });
  }
};

SimulatedStore::SimulatedStore() : core_(std::make_shared<Core>()) {}
SimulatedStore::~SimulatedStore() = default;

void SimulatedStore::SetListener(std::weak_ptr<BillingListener> listener) {
  std::lock_guard lock(core_->mutex);
  core_->listener = std::move(listener);
}

int SimulatedStore::purchaseRequests() const { return core_->purchases.load(); }

void SimulatedStore::Init() {
  // Any value other than "supported" leads to the not-supported answer.
  const bool supported = Setting("Store.Billing", "supported") == "supported";
  // Tasks take a bare pointer: a shared one could make the last reference end on the store's own
  // thread, which would then destroy itself.
  Core* core = core_.get();
  core_->thread.Schedule(SettingNumber("Store.Delay", 0.5), [core, supported] {
    if (supported) core->Raise([](BillingListener& l) { l.OnBillingSupported(); });
    else core->Raise([](BillingListener& l) { l.OnBillingNotSupported("billing is not available on this device"); });
  });
}

void SimulatedStore::QueryInventory() {
  // The outcome is drawn at the call, so outcomes follow the order of requests.
  const bool ok = core_->query.Next() == "ok";
  Inventory inv;
  for (const auto& sku : SettingList("Store.Inventory", kDefaultInventory)) inv.products.push_back({sku, sku, "6.00"});
  Core* core = core_.get();
  core_->thread.Schedule(SettingNumber("Store.Delay", 0.5), [core, ok, inv] {
    if (ok) core->Raise([inv](BillingListener& l) { l.OnQueryInventorySucceeded(inv); });
    else core->Raise([](BillingListener& l) { l.OnQueryInventoryFailed("the store did not answer"); });
  });
}

void SimulatedStore::PurchaseProduct(const std::string& sku, const std::string&) {
  core_->purchases.fetch_add(1);
  const std::string outcome = core_->purchase.Next();
  // A failing purchase uses up an order number too: if the first fails, the next success is
  // order-2.
  Purchase p{sku, "order-" + std::to_string(core_->orders.fetch_add(1) + 1), ""};
  p.Receipt = "receipt:" + p.OrderId + ":" + sku;
  Core* core = core_.get();
  const double delay = SettingNumber("Store.Delay", 0.5);
  if (outcome == "fail") {
    core_->thread.Schedule(delay, [core] { core->Raise([](BillingListener& l) { l.OnPurchaseFailed(6, "payment declined"); }); });
    return;
  }
  core_->thread.Schedule(delay, [core, p] { core->Raise([p](BillingListener& l) { l.OnPurchaseSucceded(p); }); });
  // The repeat carries the same order id. With a delay of 0.5 the two successes are due at 0.5 and
  // 1.0 seconds.
  if (outcome == "twice")
    core_->thread.Schedule(delay * 2, [core, p] { core->Raise([p](BillingListener& l) { l.OnPurchaseSucceded(p); }); });
}

}  // namespace services
