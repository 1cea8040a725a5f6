#pragma once

#include <QtGlobal>

#include <optional>

namespace DossioTest {

// The most memory this process has held since resetPeakMemory (its "VmHWM"), in bytes.
std::optional<qint64> peakMemoryBytes();

// Makes the memory held now the peak (Linux: writing 5 to clear_refs).
bool resetPeakMemory();

// How far the process's peak memory rises from its construction on: for checking that a reply a
// client refuses is not held meanwhile. Where the peak cannot be reset or read, it reads 0 (the
// servers' counts of what they sent still tell).
class PeakMemoryGrowth final
{
public:
    PeakMemoryGrowth();
    qint64 bytes() const;

private:
    bool m_measured;
    std::optional<qint64> m_before;
};

} // namespace DossioTest
