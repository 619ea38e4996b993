#include "MemoAccessible.h"

namespace platform {

void RegisterMemoAccessible() {}

}  // namespace platform
