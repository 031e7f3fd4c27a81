#pragma once
// A recording layer over the simulated emulator's image sync: counts the calls, remembers what
// each covered, and passes each on to the system (or fails it with a chosen errno).
#include <cstddef>
#include <vector>

#include "ports/rom_image.h"

namespace velda::test {

struct ImageSyncs {
  struct Call {
    void* data;
    std::size_t size;
  };
  std::vector<Call> calls;
  int failWith = 0;  // the errno every sync gives, 0 for the system's answer

  ImageSync Layer() {
    return [this](void* data, std::size_t size) {
      calls.push_back({data, size});
      return failWith != 0 ? failWith : SyncMapping(data, size);
    };
  }
};

}  // namespace velda::test
