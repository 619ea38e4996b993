/*
 * Enters the folder before constructing the form, publishes it as Form1, and returns it even when
 * exposure times out.
 */
#include "FormSupport.h"

namespace testsupport {

std::unique_ptr<TForm1> MakeForm(const QString& AFolder) {
  QDir::setCurrent(AFolder);
  auto form = std::make_unique<TForm1>();
  Form1 = form.get();
  form->show();
  if (!QTest::qWaitForWindowExposed(form.get())) qWarning("window not exposed");
  return form;
}

}  // namespace testsupport
