#pragma once

#include "QtGTestPrinters.h"
#include "TokenSegment.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>

#include <gtest/gtest.h>

// Prints segment lists readably in assertion failures.
inline void PrintTo(const TokenSegmentList &segments, std::ostream *out)
{
    *out << describeSegments(segments).toStdString();
}

inline void PrintTo(const TokenSegment &segment, std::ostream *out)
{
    *out << describeSegments({segment}).toStdString();
}

namespace TokenFieldTest {

inline TokenSegment text(const char *value)
{
    return TokenSegment::text(QString::fromUtf8(value));
}

inline TokenSegment token(const char *name)
{
    return TokenSegment::token(QString::fromUtf8(name));
}

// Runs the event loop once, so work deferred to the next turn happens.
inline void nextTurn()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace TokenFieldTest
