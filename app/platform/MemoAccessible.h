// The panes as editable text objects for assistive technology.
#pragma once

namespace platform {

// Installs the factory that gives every TMemo its accessible interface
// (once per process; later calls do nothing).
void RegisterMemoAccessible();

}  // namespace platform
