#include "WindowTitles.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#ifdef EMAIL_HAVE_X11
#include <QtGui/qguiapplication_platform.h>
// Xlib's headers define macros such as None and Bool; they come last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace platform {

namespace {

#ifdef EMAIL_HAVE_X11
Display* X11Display() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr) return nullptr;
  auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->display() : nullptr;
}

void SetLegacyTitle(Display* ADisplay, Window AWindow, const QString& ATitle) {
  QByteArray utf8 = ATitle.toUtf8();
  char* list[] = {utf8.data()};
  XTextProperty property{};
  // STRING or COMPOUND_TEXT where every character converts, which every
  // reader understands; UTF8_STRING otherwise.
  int result = Xutf8TextListToTextProperty(ADisplay, list, 1, XStdICCTextStyle, &property);
  if (result != Success) {
    if (property.value != nullptr) XFree(property.value);
    property = XTextProperty{};
    result = Xutf8TextListToTextProperty(ADisplay, list, 1, XUTF8StringStyle, &property);
  }
  if (result == Success) XSetWMName(ADisplay, AWindow, &property);
  if (property.value != nullptr) XFree(property.value);
  XFlush(ADisplay);
}
#endif

// Sets the legacy title again after Qt has set it: when the native window
// is made (its id changes), when the title changes, and when it is shown.
class TLegacyTitleFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* AObject, QEvent* AEvent) override {
    const QEvent::Type type = AEvent->type();
    if (type != QEvent::WinIdChange && type != QEvent::WindowTitleChange && type != QEvent::Show) {
      return false;
    }
#ifdef EMAIL_HAVE_X11
    auto* widget = qobject_cast<QWidget*>(AObject);
    if (widget == nullptr || !widget->isWindow() || !widget->testAttribute(Qt::WA_WState_Created))
      return false;
    if (Display* display = X11Display()) {
      SetLegacyTitle(display, static_cast<Window>(widget->winId()), widget->windowTitle());
    }
#else
    Q_UNUSED(AObject);
#endif
    return false;
  }
};

}  // namespace

void KeepLegacyWindowTitles(QApplication& AApplication) {
#ifdef EMAIL_HAVE_X11
  if (X11Display() == nullptr) return;
  AApplication.installEventFilter(new TLegacyTitleFilter(&AApplication));
#else
  Q_UNUSED(AApplication);
#endif
}

QString LegacyWindowTitle(unsigned long AWindow) {
#ifdef EMAIL_HAVE_X11
  Display* display = X11Display();
  if (display == nullptr) return {};
  XTextProperty property{};
  if (XGetWMName(display, static_cast<Window>(AWindow), &property) == 0) return {};
  char** list = nullptr;
  int count = 0;
  QString title;
  if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && count > 0) {
    title = QString::fromUtf8(list[0]);
  }
  if (list != nullptr) XFreeStringList(list);
  if (property.value != nullptr) XFree(property.value);
  return title;
#else
  Q_UNUSED(AWindow);
  return {};
#endif
}

}  // namespace platform
