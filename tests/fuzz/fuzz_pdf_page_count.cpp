// The page count a PDF declares, read from its cross-reference tables and page tree on arbitrary
// bytes: it runs on every PDF before the PDF engine opens the file, so forged numbers and unclosed
// dictionaries, strings or arrays must end in a count or nothing, never in a crash or a hang. The
// bytes in memory are read by the same code as a file is.
#include "Extraction/PDFPageCount.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::optional<qint64> count = PDFPageCount::declared(QByteArrayView(data, qsizetype(size)));
    if (count && *count < 0)
        __builtin_trap();
    return 0;
}
