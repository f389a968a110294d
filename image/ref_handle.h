#pragma once
#include <utility>

namespace vesko {

// Owning handle to a record with an intrusive count in its `refCount` member.
// Taking a handle adds 1; dropping it subtracts 1 and destroys the record when
// the count falls from 1 to 0; dropping a handle that finds 0 does nothing.
template <typename T>
class RefHandle {
 public:
  RefHandle() = default;
  explicit RefHandle(T* p) : p_(p) { if (p_) ++p_->refCount; }
  RefHandle(const RefHandle& o) : RefHandle(o.p_) {}
  RefHandle(RefHandle&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  RefHandle& operator=(RefHandle o) noexcept { std::swap(p_, o.p_); return *this; }
  ~RefHandle() { reset(); }

  void reset() {
    T* p = std::exchange(p_, nullptr);
    if (p && p->refCount != 0 && --p->refCount == 0) delete p;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

}  // namespace vesko
