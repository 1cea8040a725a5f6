/*
 * Parses bracketed template text into segments in one pass from left to right, and writes segments
 * back as such text. Literal text collects in a pending string until a known token or the end
 * flushes it, which keeps neighbouring texts merged.
 */
#include "TokenTemplate.h"

#include <QSet>

namespace TokenTemplate {

TokenSegmentList parseTemplate(const QString &text, const QStringList &tokens)
{
    const QSet<QString> known(tokens.cbegin(), tokens.cend());
    TokenSegmentList result;
    QString pending;
    qsizetype index = 0;
    while (index < text.size()) {
        const QChar character = text.at(index);
        if (character != QLatin1Char('[')) {
            pending += character;
            ++index;
            continue;
        }
        const qsizetype close = text.indexOf(QLatin1Char(']'), index + 1);
        if (close < 0) {
            // With no "]" ahead, no later "[" can be closed either, so the rest is text.
            pending += text.mid(index);
            break;
        }
        const QString name = text.mid(index + 1, close - index - 1);
        if (known.contains(name)) {
            if (!pending.isEmpty()) {
                result.append(TokenSegment::text(pending));
                pending.clear();
            }
            result.append(TokenSegment::token(name));
        } else {
            // The whole bracketed stretch is consumed: with "Date" known, "[a[Date]" reads the
            // name "a[Date" and stays text throughout.
            pending += text.mid(index, close - index + 1);
        }
        index = close + 1;
    }
    if (!pending.isEmpty())
        result.append(TokenSegment::text(pending));
    return result;
}

QString serializeTemplate(const TokenSegmentList &segments)
{
    QString result;
    for (const TokenSegment &segment : segments)
        if (segment.isToken())
            result += QLatin1Char('[') + segment.value + QLatin1Char(']');
        else
            result += segment.value;
    return result;
}

} // namespace TokenTemplate
