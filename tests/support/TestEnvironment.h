#pragma once

#include <QString>

namespace DossioTest {

// Before the application object exists: headless platform, private home and config folders,
// so no test ever reads or writes the developer's own settings or application data.
void prepareProcessEnvironment();

// After the application object exists: fixed names, C locale, test-mode settings.
void prepareApplication();

// A fresh folder of the test process's own, removed at exit.
QString testRootPath();
// The path of `name` in that folder.
QString testFile(const QString &name);

} // namespace DossioTest
