// The one load entry: the file type chooses the loader.
#include "core/settings.h"
#include "loaders/loaders.h"

namespace velda {
namespace {

struct TypedLoader {
  char fileType;
  Loader load;
};

// A row a file type; a format of its own adds one.
constexpr TypedLoader kLoaders[] = {
    {BinaryFile, LoadBinary},
    {IntelHexFile, LoadIntelHex},
    {MotorolaHexFile, LoadMotorolaHex},
};

}  // namespace

Loader LoaderOf(char fileType) {
  for (const TypedLoader& typed : kLoaders)
    if (typed.fileType == fileType) return typed.load;
  return LoadBinary;
}

LoadOutcome LoadFile(LoadWorld& world, const std::string& fileName, std::int32_t offset) {
  return LoaderOf(world.settings.FileType)(world, fileName, offset);
}

}  // namespace velda
