/*
 * Hashes segments in step with their equality, brings segment lists into canonical form and
 * renders them as readable text.
 */
#include "TokenSegment.h"

#include <QStringList>

size_t qHash(const TokenSegment &segment, size_t seed) noexcept
{
    return qHashMulti(seed, static_cast<int>(segment.kind), segment.value);
}

TokenSegmentList normalizedSegments(const TokenSegmentList &segments)
{
    TokenSegmentList result;
    result.reserve(segments.size());
    for (const TokenSegment &segment : segments) {
        if (segment.isToken()) {
            result.append(segment);
        } else if (!segment.value.isEmpty()) {
            // Empty texts are skipped before this test, so they do not stop a merge: "a", "", "b",
            // token X becomes "ab", token X. Tokens are kept even with an empty name and are not
            // merged.
            if (!result.isEmpty() && result.constLast().isText())
                result.last().value += segment.value;
            else
                result.append(segment);
        }
    }
    return result;
}

QString describeSegments(const TokenSegmentList &segments)
{
    QStringList parts;
    for (const TokenSegment &segment : segments)
        parts.append(segment.isToken() ? QStringLiteral("token(%1)").arg(segment.value)
                                       : QStringLiteral("text(\"%1\")").arg(segment.value));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
