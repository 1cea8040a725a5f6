// The image structure checks (format, completeness, decoding bounds) on arbitrary bytes: they run
// on every image file before any decoder does.
#include "Common/HeifStructure.h"
#include "Common/ImageFileFormat.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const ImageFileFormat::Kind kind = ImageFileFormat::sniff(bytes.left(ImageFileFormat::sniffBytes));
    (void)ImageFileFormat::inspect(kind, bytes);
    const HeifStructure::Summary summary = HeifStructure::inspect(bytes);
    if (summary.itemCount < 0 || summary.largestTileCount < 0)
        __builtin_trap();
    return 0;
}
