#pragma once

#include "TokenSegment.h"

#include <QStringList>

// Conversions between a segment list and a plain text in which tokens are written in square
// brackets, e.g. "[Date] - [Vendor]".
namespace TokenTemplate {

// Bracketed names that are not among `tokens` stay literal text, brackets included. A name runs
// from a "[" to the first "]" after it. The result holds no empty and no adjacent text segments.
TokenSegmentList parseTemplate(const QString &text, const QStringList &tokens);

// Tokens become "[name]", text is copied unchanged; literal brackets are not escaped.
QString serializeTemplate(const TokenSegmentList &segments);

} // namespace TokenTemplate
