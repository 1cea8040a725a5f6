#pragma once

#include <QByteArray>
#include <QStringList>

// Which image format a file holds, told by its first bytes (never by its name), and whether its
// bytes reach the end that format marks. Decoders are only ever given the format found here, so a
// file cannot pick a decoder by its content that we do not mean to run (an SVG named ".png" would
// otherwise reach the SVG reader, which follows links to other files). Pure functions; any thread.
namespace ImageFileFormat {

enum class Kind {
    unknown,
    png,
    jpeg,
    gif,
    bmp,
    tiff,
    webp,
    // HEIC/HEIF (decoded with libheif, in the document reader only).
    heif,
    // Formats recognised only to be refused with their own reason.
    svg,
    jpeg2000,
};

// The file-name extensions (lower case, without the dot) of the image formats the document reader
// decodes, for the open dialog's filter.
const QStringList &readableExtensions();

// How many leading bytes sniff() looks at (fewer are fine: it then knows less).
constexpr int sniffBytes = 64;

Kind sniff(const QByteArray &head);

// Qt's name of the decoder for the formats Qt decodes here ("png", "jpeg", "gif", "bmp", "tiff",
// "webp"); empty for every other kind.
QByteArray qtDecoderName(Kind kind);

enum class Completeness {
    // The structure reaches the format's end marker (or the format has no such check).
    complete,
    // The bytes stop before the end the structure announces: a cut-off file or one still being
    // written.
    truncated,
    // The structure cannot be followed; the decoder decides whether it reads.
    malformed,
};

// Follows the file's structure (JPEG segments and scans to the end-of-image marker, PNG chunks to
// IEND, the RIFF size of WebP, the strips or tiles of the first TIFF directory, the size in a BMP
// header). Decoders of these formats read a cut-off file as a whole image with the rest blank, or
// fail in the same way as for any damage; this tells the two apart.
Completeness completeness(Kind kind, const QByteArray &bytes);

} // namespace ImageFileFormat
