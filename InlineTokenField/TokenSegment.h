#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

// One element of a token field's content: literal text (spaces included, exactly as typed) or a
// token, whose name is also the label drawn on its chip.
struct TokenSegment
{
    enum class Kind { Text, Token };

    Kind kind = Kind::Text;
    QString value;

    static TokenSegment text(const QString &text) { return {Kind::Text, text}; }
    static TokenSegment token(const QString &name) { return {Kind::Token, name}; }

    bool isText() const { return kind == Kind::Text; }
    bool isToken() const { return kind == Kind::Token; }

    bool operator==(const TokenSegment &) const = default;
};

using TokenSegmentList = QList<TokenSegment>;

size_t qHash(const TokenSegment &segment, size_t seed = 0) noexcept;

// The canonical form of a list: adjacent texts merged, empty texts dropped. Lists the
// field reports are always in this form; lists handed to it need not be.
TokenSegmentList normalizedSegments(const TokenSegmentList &segments);

// For test failure messages.
QString describeSegments(const TokenSegmentList &segments);
