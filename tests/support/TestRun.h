#pragma once

namespace DossioTest {

// Takes GoogleTest's arguments and runs the tests they select; what a test program's main()
// returns. A test that skips (ffmpeg, Tesseract or root missing) passes, except with CI=true in the
// environment: CI installs every tool the tests use, so there a skip is a test that did not run,
// and it fails the program with a line naming the test and its reason.
int runAllTests(int &argc, char **argv);

} // namespace DossioTest
