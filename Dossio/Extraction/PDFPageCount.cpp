#include "Extraction/PDFPageCount.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <functional>
#include <limits>
#include <vector>

namespace PDFPageCount {
namespace {

// The bytes the count is read from: how many there are, and up to `count` of them from `offset`
// (fewer at the end, none outside them). Each read is a small window, except the page tree's root.
struct Source
{
    qint64 size = 0;
    std::function<QByteArray(qint64 offset, qsizetype count)> readAt;
};

// What is read around one object or keyword: enough for a catalog or a page tree's dictionary.
constexpr qsizetype windowBytes = 4096;
// The most of the page tree's root that is read: its kids are 8 to 12 bytes each, and a tree of
// a million pages may list them all there.
constexpr qsizetype maximumPageTreeBytes = 16 * 1024 * 1024;
// Cross-reference tables followed through /Prev at most (incremental updates).
constexpr int maximumSections = 32;
// Subsections of one table at most.
constexpr int maximumSubsections = 4096;

bool isSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isDelimiter(char c)
{
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

qsizetype skipSpaces(const QByteArray &bytes, qsizetype at)
{
    while (at < bytes.size() && isSpace(bytes[at]))
        ++at;
    return at;
}

// The digits from `begin` to `end` as a number; nothing when there are none or anything else is
// there. A number too large for 64 bits is the largest one: no offset or count in a real file is
// near it, so it is refused (or counts as too many pages) where it is used.
std::optional<qint64> digitsValue(const QByteArray &bytes, qsizetype begin, qsizetype end)
{
    if (begin >= end)
        return std::nullopt;
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    qint64 value = 0;
    for (qsizetype at = begin; at < end; ++at) {
        if (!isDigit(bytes[at]))
            return std::nullopt;
        const int digit = bytes[at] - '0';
        value = value > (largest - digit) / 10 ? largest : value * 10 + digit;
    }
    return value;
}

// A non-negative integer at `at` (after white space); `at` moves past it.
std::optional<qint64> integerAt(const QByteArray &bytes, qsizetype &at)
{
    at = skipSpaces(bytes, at);
    const qsizetype start = at;
    while (at < bytes.size() && isDigit(bytes[at]))
        ++at;
    return digitsValue(bytes, start, at);
}

// The tokens of the object syntax, as far as skipping a value needs them. `end` is the end of the
// bytes read, where more of the file may follow; `malformed` is what no dictionary holds.
enum class TokenKind {
    end,
    malformed,
    dictionaryStart,
    dictionaryEnd,
    arrayStart,
    arrayEnd,
    name,
    string,
    // A number, a keyword ("R", "true", "null") or a brace.
    other,
};

struct Token
{
    TokenKind kind = TokenKind::end;
    qsizetype begin = 0;
    qsizetype end = 0;
};

// White space and comments (to the end of their line).
qsizetype skipSpacesAndComments(const QByteArray &bytes, qsizetype at)
{
    for (;;) {
        at = skipSpaces(bytes, at);
        if (at >= bytes.size() || bytes[at] != '%')
            return at;
        while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r')
            ++at;
    }
}

// Where the literal string opening at `at` ends: its parentheses balance, and a backslash takes the
// byte after it literally. -1 when the bytes end first.
qsizetype literalStringEnd(const QByteArray &bytes, qsizetype at)
{
    qsizetype depth = 0;
    for (; at < bytes.size(); ++at)
        if (bytes[at] == '\\')
            ++at;
        else if (bytes[at] == '(')
            ++depth;
        else if (bytes[at] == ')' && --depth == 0)
            return at + 1;
    return -1;
}

qsizetype regularEnd(const QByteArray &bytes, qsizetype at)
{
    while (at < bytes.size() && !isSpace(bytes[at]) && !isDelimiter(bytes[at]))
        ++at;
    return at;
}

Token nextToken(const QByteArray &bytes, qsizetype &at)
{
    at = skipSpacesAndComments(bytes, at);
    const qsizetype begin = at;
    const auto token = [&](TokenKind kind, qsizetype end) {
        at = end;
        return Token{kind, begin, end};
    };
    if (at >= bytes.size())
        return token(TokenKind::end, at);
    const char first = bytes[at];
    // "<<" and ">>" may be split where the bytes read end.
    const bool last = at + 1 >= bytes.size();
    const bool doubled = !last && bytes[at + 1] == first;
    switch (first) {
    case '<': {
        if (doubled)
            return token(TokenKind::dictionaryStart, at + 2);
        const qsizetype close = bytes.indexOf('>', at);
        return close < 0 ? token(TokenKind::end, bytes.size()) : token(TokenKind::string, close + 1);
    }
    case '>':
        if (last)
            return token(TokenKind::end, bytes.size());
        return doubled ? token(TokenKind::dictionaryEnd, at + 2) : token(TokenKind::malformed, at + 1);
    case '(': {
        const qsizetype close = literalStringEnd(bytes, at);
        return close < 0 ? token(TokenKind::end, bytes.size()) : token(TokenKind::string, close);
    }
    case ')':
        return token(TokenKind::malformed, at + 1);
    case '[':
        return token(TokenKind::arrayStart, at + 1);
    case ']':
        return token(TokenKind::arrayEnd, at + 1);
    case '{':
    case '}':
        return token(TokenKind::other, at + 1);
    case '/':
        return token(TokenKind::name, regularEnd(bytes, at + 1));
    default:
        return token(TokenKind::other, regularEnd(bytes, at));
    }
}

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A name token without its slash, its "#xx" escapes decoded.
QByteArray nameOf(const QByteArray &bytes, const Token &token)
{
    QByteArray name;
    for (qsizetype at = token.begin + 1; at < token.end; ++at) {
        if (bytes[at] == '#' && at + 2 < token.end && isHexDigit(bytes[at + 1]) &&
            isHexDigit(bytes[at + 2])) {
            name += QByteArray::fromHex(bytes.mid(at + 1, 2));
            at += 2;
        } else {
            name += bytes[at];
        }
    }
    return name;
}

enum class Skipped { done, end, malformed };

// Moves `at` past the dictionary or array whose opening token `opening` was just read, however
// deeply others nest in it.
Skipped skipNested(const QByteArray &bytes, qsizetype &at, TokenKind opening)
{
    // Whether each open level is a dictionary (else an array).
    std::vector<bool> dictionaries{opening == TokenKind::dictionaryStart};
    while (!dictionaries.empty()) {
        const Token token = nextToken(bytes, at);
        switch (token.kind) {
        case TokenKind::end:
            return Skipped::end;
        case TokenKind::malformed:
            return Skipped::malformed;
        case TokenKind::dictionaryStart:
        case TokenKind::arrayStart:
            dictionaries.push_back(token.kind == TokenKind::dictionaryStart);
            break;
        case TokenKind::dictionaryEnd:
        case TokenKind::arrayEnd:
            if (dictionaries.back() != (token.kind == TokenKind::dictionaryEnd))
                return Skipped::malformed;
            dictionaries.pop_back();
            break;
        case TokenKind::name:
        case TokenKind::string:
        case TokenKind::other:
            break;
        }
    }
    return Skipped::done;
}

// A dictionary entry's value as far as it is wanted: a non-negative integer, or the object number
// of a reference ("12 0 R").
struct Value
{
    qint64 number = 0;
    bool reference = false;
};

struct Lookup
{
    std::optional<Value> value;
    // False when the bytes end before the dictionary does; `value` is then what came before.
    bool complete = true;
};

// The value of `key` among the own entries of the dictionary that opens at `at` (not those of a
// dictionary, array or string inside it). Nothing when the key is missing or holds anything else.
// Reading stops at the dictionary's end or at what no dictionary holds; a key given twice has its
// last value.
Lookup lookUp(const QByteArray &bytes, qsizetype at, const QByteArray &key)
{
    Lookup found;
    const auto ended = [&found] {
        found.complete = false;
        return found;
    };
    const Token opening = nextToken(bytes, at);
    if (opening.kind == TokenKind::end)
        return ended();
    if (opening.kind != TokenKind::dictionaryStart)
        return found;
    for (;;) {
        const Token name = nextToken(bytes, at);
        if (name.kind == TokenKind::end)
            return ended();
        if (name.kind != TokenKind::name)
            return found;
        const bool wanted = nameOf(bytes, name) == key;
        const Token value = nextToken(bytes, at);
        // A number or name that reaches the end of the bytes may go on after it.
        if (value.kind == TokenKind::end || value.end >= bytes.size())
            return ended();
        std::optional<Value> read;
        switch (value.kind) {
        case TokenKind::dictionaryStart:
        case TokenKind::arrayStart: {
            const Skipped skipped = skipNested(bytes, at, value.kind);
            if (skipped == Skipped::end)
                return ended();
            if (skipped == Skipped::malformed)
                return found;
            break;
        }
        case TokenKind::name:
        case TokenKind::string:
            break;
        case TokenKind::other: {
            const std::optional<qint64> number = digitsValue(bytes, value.begin, value.end);
            if (!number)
                break;
            read = Value{*number, false};
            // "N G R" is a reference; a number followed by anything else stands alone.
            qsizetype after = at;
            const Token generation = nextToken(bytes, after);
            if (generation.kind == TokenKind::end)
                return ended();
            if (!digitsValue(bytes, generation.begin, generation.end))
                break;
            const Token keyword = nextToken(bytes, after);
            if (keyword.kind == TokenKind::end || keyword.end >= bytes.size())
                return ended();
            if (keyword.kind == TokenKind::other &&
                bytes.mid(keyword.begin, keyword.end - keyword.begin) == "R") {
                read->reference = true;
                at = after;
            }
            break;
        }
        case TokenKind::end:
        case TokenKind::malformed:
        case TokenKind::dictionaryEnd:
        case TokenKind::arrayEnd:
            return found;
        }
        if (wanted)
            found.value = read;
    }
}

// The number of a looked-up value when it is a reference (`reference`) or an integer (otherwise).
std::optional<qint64> numberOf(const std::optional<Value> &value, bool reference)
{
    if (!value || value->reference != reference)
        return std::nullopt;
    return value->number;
}

struct Subsection
{
    qint64 first = 0;
    qint64 count = 0;
    qint64 entriesAt = 0;
};

struct Section
{
    QList<Subsection> subsections;
    QByteArray trailer;
};

// The classic table at `offset`: its subsections (the entries are not read) and its trailer. Every
// position it finds lies within the file: each was read from it, or its entries were checked to
// end before the file does, so no sum or product of forged numbers can overflow.
std::optional<Section> sectionAt(const Source &source, qint64 offset)
{
    const qint64 size = source.size;
    if (offset < 0 || offset >= size)
        return std::nullopt;
    QByteArray head = source.readAt(offset, 64);
    qsizetype at = skipSpaces(head, 0);
    if (!head.mid(at).startsWith("xref"))
        return std::nullopt;
    qint64 position = offset + at + 4;
    Section section;
    for (int i = 0; i < maximumSubsections; ++i) {
        head = source.readAt(position, 64);
        qsizetype local = skipSpaces(head, 0);
        if (head.mid(local).startsWith("trailer")) {
            section.trailer = source.readAt(position + local, windowBytes);
            return section;
        }
        const std::optional<qint64> first = integerAt(head, local);
        const std::optional<qint64> count = integerAt(head, local);
        if (!first || !count)
            return std::nullopt;
        // The line ends after the count; each entry is 20 bytes, and all of them are in the file.
        while (local < head.size() && head[local] != '\n' && head[local] != '\r')
            ++local;
        while (local < head.size() && (head[local] == '\n' || head[local] == '\r'))
            ++local;
        const qint64 entriesAt = position + local;
        if (entriesAt > size || *count > (size - entriesAt) / 20)
            return std::nullopt;
        section.subsections.append({*first, *count, entriesAt});
        position = entriesAt + *count * 20;
    }
    return std::nullopt;
}

// The offset the newest of the tables gives object `number` (in use, "n"), if any.
std::optional<qint64> objectOffset(const Source &source, const QList<Section> &sections, qint64 number)
{
    for (const Section &section : sections) {
        for (const Subsection &subsection : section.subsections) {
            if (number < subsection.first || number - subsection.first >= subsection.count)
                continue;
            const QByteArray entry =
                source.readAt(subsection.entriesAt + (number - subsection.first) * 20, 20);
            if (entry.size() < 18 || entry[17] != 'n')
                return std::nullopt;
            qsizetype at = 0;
            return integerAt(entry, at);
        }
    }
    return std::nullopt;
}

// The number of `key` in the dictionary of object `number` (after its "N G obj"), as numberOf
// gives it, reading at most maximumBytes of the object.
std::optional<qint64> objectValue(const Source &source, const QList<Section> &sections, qint64 number,
                                  const QByteArray &key, bool reference, qsizetype maximumBytes)
{
    const std::optional<qint64> offset = objectOffset(source, sections, number);
    if (!offset || *offset >= source.size)
        return std::nullopt;
    QByteArray text = source.readAt(*offset, std::min(windowBytes, maximumBytes));
    qsizetype at = 0;
    if (integerAt(text, at) != number || !integerAt(text, at))
        return std::nullopt;
    at = skipSpaces(text, at);
    if (!text.mid(at).startsWith("obj"))
        return std::nullopt;
    at += 3;
    // Twice as much each time.
    const auto readOn = [&] {
        const QByteArray more =
            source.readAt(*offset + text.size(), std::min(text.size(), maximumBytes - text.size()));
        text += more;
        return !more.isEmpty();
    };
    // A page tree node lists its kids before its count, as many as it has pages when it has no
    // nodes below it: read on until the object ends,
    qsizetype searchFrom = at;
    while (text.indexOf("endobj", searchFrom) < 0 && text.size() < maximumBytes) {
        searchFrom = std::max(at, text.size() - 5);
        if (!readOn())
            break;
    }
    // and further when an "endobj" in a string came before the end of the dictionary.
    Lookup found = lookUp(text, at, key);
    while (!found.complete && text.size() < maximumBytes && readOn())
        found = lookUp(text, at, key);
    return numberOf(found.value, reference);
}

// What declared() says of a file or of bytes in memory: both read through this.
std::optional<qint64> declaredIn(const Source &source)
{
    const qint64 size = source.size;
    const qint64 tailAt = std::max<qint64>(0, size - 1024);
    const QByteArray tail = source.readAt(tailAt, 1024);
    qsizetype at = tail.lastIndexOf("startxref");
    if (at < 0)
        return std::nullopt;
    at += 9;
    std::optional<qint64> offset = integerAt(tail, at);
    QList<Section> sections;
    std::optional<qint64> root;
    while (offset && sections.size() < maximumSections) {
        std::optional<Section> section = sectionAt(source, *offset);
        if (!section)
            return std::nullopt;
        // The trailer's dictionary follows its keyword.
        const qsizetype dictionaryAt = qsizetype(qstrlen("trailer"));
        if (!root)
            root = numberOf(lookUp(section->trailer, dictionaryAt, "Root").value, true);
        offset = numberOf(lookUp(section->trailer, dictionaryAt, "Prev").value, false);
        sections.append(std::move(*section));
    }
    if (!root)
        return std::nullopt;
    const std::optional<qint64> pages = objectValue(source, sections, *root, "Pages", true, windowBytes);
    if (!pages)
        return std::nullopt;
    return objectValue(source, sections, *pages, "Count", false, maximumPageTreeBytes);
}

} // namespace

std::optional<qint64> declared(const RegularFileRead::CheckedFile &file)
{
    return declaredIn({file.identity().size,
                       [&file](qint64 offset, qsizetype count) { return file.readAt(offset, count); }});
}

std::optional<qint64> declared(QByteArrayView bytes)
{
    return declaredIn(
        {bytes.size(),
         [bytes](qint64 offset, qsizetype count) {
             if (offset < 0 || offset >= bytes.size() || count <= 0)
                 return QByteArray();
             return bytes.sliced(offset, std::min<qint64>(count, bytes.size() - offset)).toByteArray();
         }});
}

} // namespace PDFPageCount
