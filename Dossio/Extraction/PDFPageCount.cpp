#include "Extraction/PDFPageCount.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cctype>

namespace PDFPageCount {
namespace {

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

qsizetype skipSpaces(const QByteArray &bytes, qsizetype at)
{
    while (at < bytes.size() && isSpace(bytes[at]))
        ++at;
    return at;
}

// A non-negative integer at `at` (after white space); `at` moves past it.
std::optional<qint64> integerAt(const QByteArray &bytes, qsizetype &at)
{
    at = skipSpaces(bytes, at);
    const qsizetype start = at;
    qint64 value = 0;
    while (at < bytes.size() && isDigit(bytes[at]) && at - start < 18)
        value = value * 10 + (bytes[at++] - '0');
    if (at == start)
        return std::nullopt;
    return value;
}

// The value of `/Key` in a dictionary's text: a number, or the object number of a reference
// ("12 0 R").
std::optional<qint64> valueOf(const QByteArray &dictionary, const QByteArray &key, bool reference)
{
    qsizetype at = 0;
    for (;;) {
        at = dictionary.indexOf(key, at);
        if (at < 0)
            return std::nullopt;
        at += key.size();
        // "/Count" must not be the start of a longer name.
        if (at < dictionary.size() && (std::isalnum(static_cast<unsigned char>(dictionary[at])) != 0))
            continue;
        qsizetype position = at;
        const std::optional<qint64> number = integerAt(dictionary, position);
        if (!number)
            return std::nullopt;
        if (!reference)
            return number;
        if (!integerAt(dictionary, position))
            return std::nullopt;
        position = skipSpaces(dictionary, position);
        if (position < dictionary.size() && dictionary[position] == 'R')
            return number;
        return std::nullopt;
    }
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

// The classic table at `offset`: its subsections (the entries are not read) and its trailer.
std::optional<Section> sectionAt(const RegularFileRead::CheckedFile &file, qint64 offset)
{
    QByteArray head = file.readAt(offset, 64);
    qsizetype at = skipSpaces(head, 0);
    if (!head.mid(at).startsWith("xref"))
        return std::nullopt;
    qint64 position = offset + at + 4;
    Section section;
    for (int i = 0; i < maximumSubsections; ++i) {
        head = file.readAt(position, 64);
        qsizetype local = skipSpaces(head, 0);
        if (head.mid(local).startsWith("trailer")) {
            section.trailer = file.readAt(position + local, windowBytes);
            return section;
        }
        const std::optional<qint64> first = integerAt(head, local);
        const std::optional<qint64> count = integerAt(head, local);
        if (!first || !count)
            return std::nullopt;
        // The line ends after the count; each entry is 20 bytes.
        while (local < head.size() && head[local] != '\n' && head[local] != '\r')
            ++local;
        while (local < head.size() && (head[local] == '\n' || head[local] == '\r'))
            ++local;
        section.subsections.append({*first, *count, position + local});
        position += local + *count * 20;
    }
    return std::nullopt;
}

// The offset the newest of the tables gives object `number` (in use, "n"), if any.
std::optional<qint64> objectOffset(const RegularFileRead::CheckedFile &file, const QList<Section> &sections,
                                   qint64 number)
{
    for (const Section &section : sections) {
        for (const Subsection &subsection : section.subsections) {
            if (number < subsection.first || number >= subsection.first + subsection.count)
                continue;
            const QByteArray entry = file.readAt(subsection.entriesAt + (number - subsection.first) * 20, 20);
            if (entry.size() < 18 || entry[17] != 'n')
                return std::nullopt;
            qsizetype at = 0;
            return integerAt(entry, at);
        }
    }
    return std::nullopt;
}

// The text of object `number`, after its "N G obj" up to its "endobj" (or at most maximumBytes).
QByteArray objectText(const RegularFileRead::CheckedFile &file, const QList<Section> &sections, qint64 number,
                      qsizetype maximumBytes)
{
    const std::optional<qint64> offset = objectOffset(file, sections, number);
    if (!offset)
        return {};
    QByteArray text = file.readAt(*offset, windowBytes);
    qsizetype at = 0;
    if (integerAt(text, at) != number || !integerAt(text, at))
        return {};
    at = skipSpaces(text, at);
    if (!text.mid(at).startsWith("obj"))
        return {};
    // A page tree node lists its kids before its count, as many as it has pages when it has no
    // nodes below it: read on until the object ends.
    qsizetype end = text.indexOf("endobj", at);
    while (end < 0 && text.size() < maximumBytes) {
        const QByteArray more = file.readAt(*offset + text.size(), text.size());
        if (more.isEmpty())
            break;
        const qsizetype searchFrom = std::max<qsizetype>(at, text.size() - 5);
        text += more;
        end = text.indexOf("endobj", searchFrom);
    }
    return text.mid(at + 3, end < 0 ? -1 : end - at - 3);
}

} // namespace

std::optional<qint64> declared(const RegularFileRead::CheckedFile &file)
{
    const qint64 size = file.identity().size;
    const qint64 tailAt = std::max<qint64>(0, size - 1024);
    const QByteArray tail = file.readAt(tailAt, 1024);
    qsizetype at = tail.lastIndexOf("startxref");
    if (at < 0)
        return std::nullopt;
    at += 9;
    std::optional<qint64> offset = integerAt(tail, at);
    QList<Section> sections;
    std::optional<qint64> root;
    while (offset && sections.size() < maximumSections) {
        std::optional<Section> section = sectionAt(file, *offset);
        if (!section)
            return std::nullopt;
        if (!root)
            root = valueOf(section->trailer, "/Root", true);
        offset = valueOf(section->trailer, "/Prev", false);
        sections.append(std::move(*section));
    }
    if (!root)
        return std::nullopt;
    const std::optional<qint64> pages =
        valueOf(objectText(file, sections, *root, windowBytes), "/Pages", true);
    if (!pages)
        return std::nullopt;
    return valueOf(objectText(file, sections, *pages, maximumPageTreeBytes), "/Count", false);
}

} // namespace PDFPageCount
