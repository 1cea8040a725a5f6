// The page count a PDF declares, read from its cross-reference tables and page tree on arbitrary
// bytes: it runs on every PDF before the PDF engine opens the file, so forged numbers and unclosed
// dictionaries, strings or arrays must end in a count or nothing, never in a crash or a hang.
#include "Common/RegularFileRead.h"
#include "Extraction/PDFPageCount.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The count reads through a checked descriptor: a file in memory gives it one.
    const int descriptor = ::memfd_create("fuzz.pdf", MFD_CLOEXEC);
    if (descriptor < 0)
        return 0;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(descriptor, data + written, size - written);
        if (n <= 0)
            break;
        written += size_t(n);
    }
    if (written == size) {
        const RegularFileRead::CheckedFile file =
            RegularFileRead::CheckedFile::open(QStringLiteral("/proc/self/fd/%1").arg(descriptor));
        if (file.ok()) {
            const std::optional<qint64> count = PDFPageCount::declared(file);
            if (count && *count < 0)
                __builtin_trap();
        }
    }
    ::close(descriptor);
    return 0;
}
