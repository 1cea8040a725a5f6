#pragma once

#include <QByteArray>

// The box structure of a HEIF/HEIC file (ISO base media file format), followed as far as telling
// whether the file is whole and what decoding it would take, before any decoder parses it. Pure
// function; any thread.
namespace HeifStructure {

struct Summary
{
    // Boxes or item data reach past the end of the file, or stop where the bytes were never
    // written (zeros where a box or a coded picture must go on).
    bool truncated = false;
    // The structure cannot be followed; the decoder decides whether the file reads.
    bool malformed = false;
    // Items the file declares (pictures, tiles, metadata).
    qint64 itemCount = 0;
    // The most pictures one derived image (a grid) is put together from.
    qint64 largestTileCount = 0;
};

Summary inspect(const QByteArray &bytes);

} // namespace HeifStructure
