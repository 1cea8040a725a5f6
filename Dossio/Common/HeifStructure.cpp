#include "Common/HeifStructure.h"

#include <QList>
#include <QSet>

#include <algorithm>
#include <optional>

namespace HeifStructure {
namespace {

// Reads big-endian numbers of the file; a read outside [0, end) fails and leaves ok() false.
class Cursor
{
public:
    Cursor(const QByteArray &bytes, qint64 at, qint64 end)
        : m_bytes(bytes)
        , m_at(at)
        , m_end(std::min<qint64>(end, bytes.size()))
    {}

    bool ok() const { return m_ok; }
    qint64 at() const { return m_at; }

    quint64 number(int width)
    {
        if (width == 0)
            return 0;
        if (!m_ok || width < 0 || width > 8 || m_at < 0 || m_end - m_at < width) {
            m_ok = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | quint8(m_bytes[m_at + i]);
        m_at += width;
        return value;
    }
    QByteArray fourCC()
    {
        if (!m_ok || m_end - m_at < 4) {
            m_ok = false;
            return {};
        }
        m_at += 4;
        return m_bytes.mid(m_at - 4, 4);
    }

private:
    const QByteArray &m_bytes;
    qint64 m_at;
    qint64 m_end;
    bool m_ok = true;
};

struct Box
{
    QByteArray type;
    qint64 payload = 0;
    qint64 end = 0;
};

bool isAllZero(const QByteArray &bytes, qint64 from, qint64 to)
{
    for (qint64 i = from; i < to; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

bool isPrintable(const QByteArray &type)
{
    return std::all_of(
        type.begin(), type.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The boxes in [begin, end), in order. A box that runs past `end` or whose header was never
// written (all zeros) makes the file truncated; one that makes no sense, malformed.
QList<Box> boxesIn(const QByteArray &bytes, qint64 begin, qint64 end, Summary &summary)
{
    QList<Box> boxes;
    qint64 at = begin;
    while (at < end && !summary.truncated && !summary.malformed) {
        if (end - at < 8 || isAllZero(bytes, at, std::min(at + 8, end))) {
            summary.truncated = true;
            break;
        }
        Cursor header(bytes, at, end);
        quint64 size = header.number(4);
        Box box;
        box.type = header.fourCC();
        if (size == 1)
            size = header.number(8);
        else if (size == 0)
            size = quint64(end - at);
        if (!header.ok()) {
            summary.truncated = true;
            break;
        }
        if (!isPrintable(box.type) || size < quint64(header.at() - at)) {
            summary.malformed = true;
            break;
        }
        if (size > quint64(end - at)) {
            summary.truncated = true;
            break;
        }
        box.payload = header.at();
        box.end = at + qint64(size);
        boxes.append(box);
        at = box.end;
    }
    return boxes;
}

struct Extent
{
    qint64 offset = 0;
    qint64 length = 0;
};

struct Item
{
    quint32 id = 0;
    QList<Extent> extents;
};

// iloc: where each item's data lies; only data in this file (construction method 0) is kept.
QList<Item> itemLocations(const QByteArray &bytes, const Box &box, Summary &summary)
{
    QList<Item> items;
    Cursor cursor(bytes, box.payload, box.end);
    const int version = int(cursor.number(1));
    cursor.number(3);
    const quint64 sizes = cursor.number(1);
    const quint64 moreSizes = cursor.number(1);
    const int offsetSize = int(sizes >> 4);
    const int lengthSize = int(sizes & 0xF);
    const int baseOffsetSize = int(moreSizes >> 4);
    const int indexSize = version >= 1 ? int(moreSizes & 0xF) : 0;
    const quint64 itemCount = cursor.number(version < 2 ? 2 : 4);
    for (quint64 i = 0; i < itemCount && cursor.ok(); ++i) {
        Item item;
        item.id = quint32(cursor.number(version < 2 ? 2 : 4));
        const int construction = version >= 1 ? int(cursor.number(2) & 0xF) : 0;
        const quint64 dataReference = cursor.number(2);
        const quint64 base = cursor.number(baseOffsetSize);
        // Extents whose fields all have no width take no bytes and all say the same; past the
        // second, which tells an item of several extents, they would only cost time and memory
        // (65,535 of them for each item of a box of a few bytes).
        const bool extentsTakeNoBytes = indexSize + offsetSize + lengthSize == 0;
        const quint64 extentCount = std::min<quint64>(cursor.number(2), extentsTakeNoBytes ? 2 : quint64(-1));
        for (quint64 e = 0; e < extentCount && cursor.ok(); ++e) {
            cursor.number(indexSize);
            const quint64 offset = cursor.number(offsetSize);
            const quint64 length = cursor.number(lengthSize);
            if (construction != 0 || dataReference != 0)
                continue;
            const quint64 start = base + offset;
            // A length of 0 means "to the end of the file".
            const quint64 stop = length == 0 ? quint64(bytes.size()) : start + length;
            if (start < base || stop < start || stop > quint64(bytes.size())) {
                summary.truncated = true;
                return items;
            }
            item.extents.append(Extent{qint64(start), qint64(stop - start)});
        }
        items.append(item);
    }
    if (!cursor.ok())
        summary.malformed = true;
    return items;
}

// iinf: the ids of the coded HEVC pictures ("hvc1"); the item count goes into the summary.
QSet<quint32> hevcItems(const QByteArray &bytes, const Box &box, Summary &summary)
{
    QSet<quint32> ids;
    Cursor cursor(bytes, box.payload, box.end);
    const int version = int(cursor.number(1));
    cursor.number(3);
    summary.itemCount = qint64(cursor.number(version == 0 ? 2 : 4));
    if (!cursor.ok()) {
        summary.malformed = true;
        return ids;
    }
    for (const Box &entry : boxesIn(bytes, cursor.at(), box.end, summary)) {
        if (entry.type != "infe")
            continue;
        Cursor fields(bytes, entry.payload, entry.end);
        const int entryVersion = int(fields.number(1));
        fields.number(3);
        if (entryVersion < 2)
            continue;
        const quint32 id = quint32(fields.number(entryVersion == 2 ? 2 : 4));
        fields.number(2);
        if (fields.fourCC() == "hvc1" && fields.ok())
            ids.insert(id);
    }
    return ids;
}

// iref: the largest number of pictures a derived image ("dimg") is made of.
void derivations(const QByteArray &bytes, const Box &box, Summary &summary)
{
    Cursor cursor(bytes, box.payload, box.end);
    const int version = int(cursor.number(1));
    cursor.number(3);
    if (!cursor.ok()) {
        summary.malformed = true;
        return;
    }
    for (const Box &reference : boxesIn(bytes, cursor.at(), box.end, summary)) {
        if (reference.type != "dimg")
            continue;
        Cursor fields(bytes, reference.payload, reference.end);
        fields.number(version == 0 ? 2 : 4);
        const quint64 count = fields.number(2);
        if (fields.ok())
            summary.largestTileCount = std::max(summary.largestTileCount, qint64(count));
    }
}

// The NAL length field size that every HEVC configuration (hvcC) in iprp/ipco declares; nothing
// when there is none or they differ.
std::optional<int> nalLengthSize(const QByteArray &bytes, const Box &iprp, Summary &summary)
{
    std::optional<int> size;
    bool mixed = false;
    for (const Box &container : boxesIn(bytes, iprp.payload, iprp.end, summary)) {
        if (container.type != "ipco")
            continue;
        for (const Box &property : boxesIn(bytes, container.payload, container.end, summary)) {
            if (property.type != "hvcC")
                continue;
            Cursor fields(bytes, property.payload + 21, property.end);
            const int length = int(fields.number(1) & 0x3) + 1;
            if (!fields.ok() || (size && *size != length))
                mixed = true;
            size = length;
        }
    }
    return mixed ? std::nullopt : size;
}

// A coded picture is a chain of length-prefixed NAL units. A NAL unit is never empty and never
// ends in a zero byte (H.265, 7.4.2), so zeros where one stands are bytes never written.
bool endsInUnwrittenBytes(const QByteArray &bytes, const Extent &extent, int lengthSize)
{
    qint64 at = extent.offset;
    const qint64 end = extent.offset + extent.length;
    while (at < end) {
        Cursor cursor(bytes, at, end);
        const quint64 length = cursor.number(lengthSize);
        if (!cursor.ok())
            return isAllZero(bytes, at, end);
        if (length == 0)
            return true;
        if (length > quint64(end - cursor.at()))
            return false; // left to the decoder
        at = cursor.at() + qint64(length);
        if (bytes[at - 1] == 0)
            return true;
    }
    return false;
}

} // namespace

Summary inspect(const QByteArray &bytes)
{
    Summary summary;
    const QList<Box> top = boxesIn(bytes, 0, bytes.size(), summary);
    if (summary.truncated || summary.malformed)
        return summary;
    const auto meta = std::find_if(top.begin(), top.end(), [](const Box &box) { return box.type == "meta"; });
    if (meta == top.end()) {
        summary.malformed = true;
        return summary;
    }
    // meta is a full box: its children follow the version and flags.
    QList<Item> items;
    QSet<quint32> pictures;
    std::optional<int> lengthSize;
    for (const Box &box : boxesIn(bytes, meta->payload + 4, meta->end, summary))
        if (box.type == "iloc")
            items = itemLocations(bytes, box, summary);
        else if (box.type == "iinf")
            pictures = hevcItems(bytes, box, summary);
        else if (box.type == "iref")
            derivations(bytes, box, summary);
        else if (box.type == "iprp")
            lengthSize = nalLengthSize(bytes, box, summary);
    if (summary.truncated || summary.malformed || !lengthSize)
        return summary;
    for (const Item &item : items) {
        if (item.extents.size() != 1 || !pictures.contains(item.id))
            continue;
        if (endsInUnwrittenBytes(bytes, item.extents.constFirst(), *lengthSize)) {
            summary.truncated = true;
            break;
        }
    }
    return summary;
}

} // namespace HeifStructure
