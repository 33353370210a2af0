#include "partial.h"

namespace fixture::services {

namespace {

// A page of runs, with the link to the next.
template <class T>
struct Partial {
  T value;
  const char* next;
};

}  // namespace

int Runs() {
  Partial<int> page{3, nullptr};
  return page.value;
}

}  // namespace fixture::services
