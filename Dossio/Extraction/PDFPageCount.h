#pragma once

#include "Common/RegularFileRead.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <optional>

// The number of pages a PDF's page tree declares, read before the PDF engine opens the file:
// opening a document of a million pages, the engine parses for many seconds before the first page
// (9 s of CPU for one of a page object each). A document of more pages than any receipt or invoice
// is refused instead, with its own reason. In the reader only: it reads the document's bytes.
namespace PDFPageCount {

// Documents of more pages are not read. The largest real documents have a few thousand pages,
// which open in hundredths of a second; this many open in about a second.
constexpr qint64 maximumPageCount = 100000;

// The /Count of the catalog's page tree, found through a classic cross-reference table (and the
// tables it follows by /Prev): the tree's own entry, never one in a dictionary, array, string or
// comment inside it. A count too large for 64 bits is the largest number. Nothing when the file
// keeps its cross-references or those objects in compressed streams, or when the structure cannot
// be followed (a table whose numbers point past the end of the file among them): the engine then
// decides alone.
std::optional<qint64> declared(const RegularFileRead::CheckedFile &file);
// The same count, read the same way from the bytes of a whole file held in memory.
std::optional<qint64> declared(QByteArrayView bytes);

} // namespace PDFPageCount
