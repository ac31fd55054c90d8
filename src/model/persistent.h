// TPersistent, the value-group base TGroup and the owning collection template: the bases of
// every group of the document model and of the configuration objects that copy with Assign.
#pragma once

#include <concepts>
#include <memory>
#include <string>
#include <vector>

#include "model/errors.h"

namespace orvik {

class TPersistent {
 public:
  TPersistent() = default;
  TPersistent(const TPersistent&) = delete;
  TPersistent& operator=(const TPersistent&) = delete;
  virtual ~TPersistent() = default;

  // Copies source into this object. The base fails with
  // "Cannot assign a <source class> to a <this class>" and changes nothing.
  virtual void Assign(const TPersistent& source);

  // Unqualified class name, as the assignment error shows it.
  std::string ClassName() const;
};

class TCollectionItem : public TPersistent {
 public:
  // The collection that owns this item (null for a free-standing item).
  const TPersistent* Collection() const { return collection_; }

 private:
  template <class T>
  friend class TOwnedCollection;
  const TPersistent* collection_ = nullptr;
};

// Base of a document group whose members are values and owned collections: the compiler
// writes its copy, and Assign is that copy when the source is a Derived (the base error, with
// nothing changed, otherwise). Base is TPersistent for a group, TCollectionItem for an item.
// The bases themselves stay non-copyable, since configuration objects and engine entries
// derive from them and hold owners; a group's copy leaves its base as constructed, so a
// copied item belongs to no collection until one adopts it, and an assigned item stays in
// its own.
template <class Derived, class Base = TPersistent>
class TGroup : public Base {
 public:
  void Assign(const TPersistent& source) override {
    const auto* other = dynamic_cast<const Derived*>(&source);
    if (other == nullptr) {
      TPersistent::Assign(source);
      return;
    }
    static_cast<Derived&>(*this) = *other;
  }

 protected:
  TGroup() = default;
  TGroup(const TGroup&) : Base() {}
  TGroup& operator=(const TGroup&) { return *this; }
};

// Ordered list that owns items of one class T (derived from TCollectionItem). When T is
// copyable the collection is too: a copy owns copies of the items, which know the new
// collection as theirs.
template <class T>
class TOwnedCollection : public TPersistent {
 public:
  TOwnedCollection() = default;
  TOwnedCollection(const TOwnedCollection& other)
    requires std::copy_constructible<T>
      : TPersistent() {
    items_.reserve(other.items_.size());
    for (const auto& item : other.items_) Adopt(std::make_unique<T>(*item));
  }
  TOwnedCollection& operator=(const TOwnedCollection& other)
    requires std::copy_constructible<T>
  {
    if (this != &other) *this = TOwnedCollection(other);
    return *this;
  }
  TOwnedCollection(TOwnedCollection&& other) noexcept : TPersistent() { Take(other); }
  TOwnedCollection& operator=(TOwnedCollection&& other) noexcept {
    if (this != &other) Take(other);
    return *this;
  }

  // Appends a new item in its default state and returns it.
  T& Add() { return Adopt(std::make_unique<T>()); }

  // 0-based access; an index outside 0 .. Count - 1 raises EListError.
  T& Items(int index) { return *items_.at(CheckIndex(index)); }
  const T& Items(int index) const { return *items_.at(CheckIndex(index)); }
  T& operator[](int index) { return Items(index); }
  const T& operator[](int index) const { return Items(index); }
  // Storing an item copies it into the existing index-th item.
  void SetItems(int index, const T& value) { Items(index).Assign(value); }

  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }

  void Assign(const TPersistent& source) override {
    const auto* other = dynamic_cast<const TOwnedCollection<T>*>(&source);
    if (other == nullptr) {
      TPersistent::Assign(source);
      return;
    }
    if (other == this) return;
    if constexpr (std::copy_constructible<T>) {
      *this = *other;
    } else {
      Clear();
      for (const auto& item : other->items_) Add().Assign(*item);
    }
  }

  // Range-for over the items.
  class Iterator {
   public:
    using Inner = typename std::vector<std::unique_ptr<T>>::const_iterator;
    explicit Iterator(Inner it) : it_(it) {}
    T& operator*() const { return **it_; }
    T* operator->() const { return it_->get(); }
    Iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator==(const Iterator& o) const { return it_ == o.it_; }

   private:
    Inner it_;
  };
  Iterator begin() const { return Iterator(items_.cbegin()); }
  Iterator end() const { return Iterator(items_.cend()); }

 private:
  std::size_t CheckIndex(int index) const {
    if (index < 0 || index >= Count())
      throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return static_cast<std::size_t>(index);
  }

  T& Adopt(std::unique_ptr<T> item) {
    item->collection_ = this;
    items_.push_back(std::move(item));
    return *items_.back();
  }

  // Takes the items of other, which is left empty.
  void Take(TOwnedCollection& other) noexcept {
    items_ = std::move(other.items_);
    other.items_.clear();
    for (auto& item : items_) item->collection_ = this;
  }

  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace orvik
