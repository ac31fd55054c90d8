// TPersistent and the owning collection template: the base of every group of the
// document model and of the configuration objects that copy with Assign.
#pragma once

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

// Ordered list that owns items of one class T (derived from TCollectionItem).
template <class T>
class TOwnedCollection : public TPersistent {
 public:
  // Appends a new item in its default state and returns it.
  T& Add() {
    auto item = std::make_unique<T>();
    item->collection_ = this;
    items_.push_back(std::move(item));
    return *items_.back();
  }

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
    Clear();
    for (const auto& item : other->items_) Add().Assign(*item);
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

  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace orvik
