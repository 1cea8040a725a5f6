#pragma once

#include <QString>
#include <QtGlobal>

#include <chrono>

namespace DossioTest {

// How long tests wait, in one place. A wait for a result returns as soon as the result is there,
// so it waits generously: a passing run is no slower for it, and a busy machine (CI shares its
// cores) does not turn it red. A time limit a test sets on work it does not test (the wall time of
// a reader that reads a fixture) is raised the same way. DOSSIO_TEST_TIME_SCALE (a number, at
// least 1) multiplies both, for a machine slower still.
inline double timeScale()
{
    bool ok = false;
    const double scale = qEnvironmentVariable("DOSSIO_TEST_TIME_SCALE").toDouble(&ok);
    return ok && scale >= 1 ? scale : 1.0;
}

// `budget`, raised by timeScale().
inline std::chrono::milliseconds scaled(std::chrono::milliseconds budget)
{
    return std::chrono::milliseconds(qint64(double(budget.count()) * timeScale()));
}

// What a wait for a result allows by default: long enough for any machine that runs the suite at
// all, far shorter than CTest's own timeout of a program.
inline std::chrono::milliseconds resultWait()
{
    return scaled(std::chrono::minutes(2));
}

// What a wait for a whole batch of documents allows (hundreds read in sanitized reader processes,
// or a few recognised one after another), where one result would take resultWait(): two hundred
// read on two cores that two other programs keep busy take some twenty minutes.
inline std::chrono::milliseconds batchWait()
{
    return scaled(std::chrono::minutes(30));
}

// resultWait() in milliseconds, for the Qt calls that take an int (QTest::qWaitFor,
// QTest::qWaitForWindowActive, QProcess::waitForFinished, QLocalSocket::waitForConnected...).
inline int resultWaitMs()
{
    return int(resultWait().count());
}

} // namespace DossioTest
