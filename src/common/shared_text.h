#pragma once
// An immutable text shared by reference: copies hold the same bytes, and
// the last one to go frees them. A camera's name is kept once however many
// tables and samples carry it, and a sample copied from the state while the
// state is locked stays valid after the lock is released: the state may
// drop its reference, never change the bytes.

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace common {

class SharedText {
 public:
  // The empty text, which holds no memory.
  SharedText() noexcept = default;
  // Copies of the bytes; implicit, as a text is a value like std::string.
  SharedText(std::string_view text) : block_(text.empty() ? nullptr : Block::Make(text)) {}
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
  SharedText(const char* text) : SharedText(std::string_view(text)) {}

  SharedText(const SharedText& other) noexcept : block_(other.block_) {
    if (block_ != nullptr) block_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  SharedText(SharedText&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  SharedText& operator=(SharedText other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~SharedText() {
    if (block_ != nullptr && block_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) Block::Free(block_);
  }

  std::string_view view() const noexcept {
    return block_ == nullptr ? std::string_view() : std::string_view(block_->bytes(), block_->size);
  }
  operator std::string_view() const noexcept { return view(); }
  std::string str() const { return std::string(view()); }
  size_t size() const noexcept { return block_ == nullptr ? 0 : block_->size; }
  bool empty() const noexcept { return block_ == nullptr; }

  // How many copies hold these bytes (0 for the empty text). Exact only
  // while no other thread copies or drops one.
  size_t holders() const noexcept { return block_ == nullptr ? 0 : block_->holders.load(std::memory_order_relaxed); }

  // Below 0, 0 or above 0, as std::string::compare; copies that share
  // their bytes are equal without comparing them.
  int compare(const SharedText& other) const noexcept {
    return block_ == other.block_ ? 0 : view().compare(other.view());
  }

  // Copies that share their bytes are equal without comparing them.
  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.block_ == b.block_ || a.view() == b.view();
  }
  friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const SharedText& a, const char* b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const SharedText& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend std::string operator+(std::string a, const SharedText& b) { return a.append(b.view()); }
  friend std::string operator+(const SharedText& a, std::string_view b) { return a.str().append(b); }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text) { return out << text.view(); }

 private:
  // The count and the length, the bytes right after them: one allocation.
  struct Block {
    std::atomic<uint32_t> holders;
    uint32_t size;

    const char* bytes() const noexcept { return reinterpret_cast<const char*>(this + 1); }

    static Block* Make(std::string_view text) {
      // Lines and labels here are at most 64 KiB; anything near 4 GiB is a
      // fault of the caller, not input to handle.
      if (text.size() > UINT32_MAX) {
        std::fputs("common::SharedText: a text of 4 GiB or more\n", stderr);
        std::abort();
      }
      void* memory = ::operator new(sizeof(Block) + text.size());
      Block* block = new (memory) Block{{1}, static_cast<uint32_t>(text.size())};
      std::memcpy(static_cast<char*>(memory) + sizeof(Block), text.data(), text.size());
      return block;
    }
    static void Free(Block* block) noexcept {
      block->~Block();
      ::operator delete(block);
    }
  };

  Block* block_ = nullptr;
};

}  // namespace common
