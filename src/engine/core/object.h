// Base of every engine object (scene object, component, asset) and the weak handle to it.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace engine {

class Object : public std::enable_shared_from_this<Object> {
 public:
  explicit Object(std::string name = {});
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  int GetInstanceID() const { return instance_id_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }
  bool IsDestroyed() const { return destroyed_; }
  // The engine type name scripts and error messages see ("SceneObject", "Texture", ...).
  virtual std::string_view TypeName() const { return "Object"; }

  // Destroys now: runs the type's tear-down, marks the object dead, detaches it from its owner.
  // Idempotent. Called by DestroyImmediate and by the end-of-frame destruction step.
  void DestroyNow();

  static int LiveObjectCount();

 protected:
  // Type-specific tear-down (components get their destroyed call, objects destroy their children).
  virtual void OnDestroyNow() {}

 private:
  std::string name_;
  int instance_id_;
  bool destroyed_ = false;
  bool destroying_ = false;
};

using ObjectPtr = std::shared_ptr<Object>;

// A weak handle: empty once the object is destroyed or released by its owner.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(const std::shared_ptr<T>& p) : ptr_(p) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) : ptr_(other.weak()) {}
  // From a raw pointer to an object already owned by a shared_ptr.
  explicit Ref(T* raw) {
    if (raw) ptr_ = std::static_pointer_cast<T>(raw->shared_from_this());
  }

  T* get() const {
    T* p = ptr_.lock().get();
    return (p && !p->IsDestroyed()) ? p : nullptr;
  }
  std::shared_ptr<T> lock() const {
    auto p = ptr_.lock();
    if (p && p->IsDestroyed()) return nullptr;
    return p;
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool alive() const { return get() != nullptr; }
  void reset() { ptr_.reset(); }
  const std::weak_ptr<T>& weak() const { return ptr_; }

  // Equality the way scripts see it: two dead handles are equal, as is a dead handle and null.
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.get() == nullptr; }

 private:
  std::weak_ptr<T> ptr_;
};

template <class T>
Ref<T> MakeRef(T* raw) { return Ref<T>(raw); }

// End-of-frame destruction through the running engine (at once when no engine runs).
void Destroy(Object* obj);
void DestroyImmediate(Object* obj);

}  // namespace engine
