/*
 * Measures how far the process's peak resident memory rises, by resetting the kernel's high-water
 * mark and then reading it twice through /proc.
 */
#include "PeakMemory.h"

#include <QByteArray>
#include <QFile>
#include <QList>

namespace DossioTest {

std::optional<qint64> peakMemoryBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return std::nullopt;
}

bool resetPeakMemory()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

// The reset has to come before the first reading, or an earlier, higher peak would hide later
// growth; the members' declaration order guarantees this.
PeakMemoryGrowth::PeakMemoryGrowth()
    : m_measured(resetPeakMemory())
    , m_before(peakMemoryBytes())
{}

qint64 PeakMemoryGrowth::bytes() const
{
    const std::optional<qint64> after = peakMemoryBytes();
    return m_measured && m_before && after ? *after - *m_before : 0;
}

} // namespace DossioTest
