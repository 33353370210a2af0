#pragma once

namespace fixture {

// What a listing read before it stopped.
template <class T>
struct Partial {
  T value;
  bool complete;
};

}  // namespace fixture
