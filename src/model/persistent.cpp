// Base assignment error and run-time class names for TPersistent.
#include "model/persistent.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

namespace orvik {

// Uses the dynamic type, so a derived object reports its own name. For example,
// orvik::TOwnedCollection<orvik::TNVECollectionItem> becomes TOwnedCollection.
std::string TPersistent::ClassName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  // A nonzero status falls back to the mangled name, so the result is never empty.
  std::string name = (status == 0 && demangled != nullptr) ? demangled : mangled;
  std::free(demangled);
  // Template arguments are cut before searching for the namespace, because they contain "::"
  // themselves.
  if (const auto lt = name.find('<'); lt != std::string::npos) name.erase(lt);
  if (const auto colon = name.rfind("::"); colon != std::string::npos) name.erase(0, colon + 2);
  return name;
}

void TPersistent::Assign(const TPersistent& source) {
  throw EAssignError("Cannot assign a " + source.ClassName() + " to a " + ClassName());
}

}  // namespace orvik
