#include "client/script/bounded_allocator.h"

#include <atomic>

namespace {

class BoundedAllocator final : public v8::ArrayBuffer::Allocator {
 public:
  explicit BoundedAllocator(size_t limit)
      : limit_(limit), base_(v8::ArrayBuffer::Allocator::NewDefaultAllocator()) {}

  void* Allocate(size_t length) override {
    if (!Take(length)) return nullptr;
    void* data = base_->Allocate(length);
    if (data == nullptr) Give(length);
    return data;
  }
  void* AllocateUninitialized(size_t length) override {
    if (!Take(length)) return nullptr;
    void* data = base_->AllocateUninitialized(length);
    if (data == nullptr) Give(length);
    return data;
  }
  void Free(void* data, size_t length) override {
    base_->Free(data, length);
    Give(length);
  }

 private:
  bool Take(size_t length) {
    size_t used = used_.load();
    do {
      if (length > limit_ - used) return false;
    } while (!used_.compare_exchange_weak(used, used + length));
    return true;
  }
  void Give(size_t length) { used_.fetch_sub(length); }

  const size_t limit_;
  std::unique_ptr<v8::ArrayBuffer::Allocator> base_;
  std::atomic<size_t> used_{0};
};

}  // namespace

std::unique_ptr<v8::ArrayBuffer::Allocator> NewBoundedAllocator(size_t limit_bytes) {
  return std::make_unique<BoundedAllocator>(limit_bytes);
}
