// The legacy X11 title property of the tool's windows.
#pragma once

#include <QString>

class QApplication;

namespace platform {

// Keeps WM_NAME of every top-level window equal to its title under any
// locale. Qt hands the window system its title as UTF-8 bytes but labels
// them with the locale's character set, so under a locale such as
// zh_CN.GBK the old property reads as garbage (_NET_WM_NAME, which is
// always UTF-8, is right). After Qt has set a title, the property is set
// again from the title itself: as STRING or COMPOUND_TEXT when the locale
// can express it, as UTF8_STRING otherwise. Does nothing on window systems
// other than X11.
void KeepLegacyWindowTitles(QApplication& AApplication);

// What the legacy title property of the X11 window `AWindow` holds, read as
// text; empty when it cannot be read or there is no X11 display.
QString LegacyWindowTitle(unsigned long AWindow);

}  // namespace platform
