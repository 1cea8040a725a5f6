#pragma once

#include <QByteArray>
#include <QSize>
#include <QStringList>

#include <optional>

// Which image format a file holds, told by its first bytes (never by its name), whether its bytes
// reach the end that format marks, and whether decoding it would take far more than any real
// document. Decoders are only ever given the format found here, so a file cannot pick a decoder by
// its content that we do not mean to run (an SVG named ".png" would otherwise reach the SVG reader,
// which follows links to other files). Pure functions; any thread.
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
    // Text markup whose root is no SVG drawing (a web page, other XML).
    markup,
    // A PDF document (no image: read as a PDF, whatever its name).
    pdf,
};

// The file-name extensions (lower case, without the dot) of the image formats the document reader
// decodes, for the open dialog's filter.
const QStringList &readableExtensions();

// How many leading bytes sniff() looks at (fewer are fine: it then knows less). Enough for a PDF
// header after leading junk, which PDF readers accept within the first kilobyte, and for the XML
// declaration, comments and document type before a drawing's root element.
constexpr int sniffBytes = 1024;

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

// The limits below that a file's structure can go beyond, each refused with its own reason.
enum class StructureLimit { jpegScans, heifTiles, heifItems, tiffStrips };

struct Inspection
{
    Completeness completeness = Completeness::complete;
    // The limit beyond which decoding would ask far more work than any real image needs, when the
    // file goes beyond one; the file is then not decoded.
    std::optional<StructureLimit> exceededLimit;
    // Memory the decoder holds besides the pixels it gives, whatever size it decodes to: a JPEG of
    // several scans (progressive, or one scan per component) keeps every coefficient of the whole
    // image, 128 bytes per block of 8 x 8 pixels of each component, before it gives out a line; a
    // JPEG of one scan decodes a row of blocks at a time (0 here).
    qint64 decoderBufferBytes = 0;
    // The size the header declares, where the inspection reads it (JPEG, BMP); else invalid.
    QSize declaredSize;
};

// More scans than any encoder writes: libjpeg's progressive mode writes 10, other encoders a few
// dozen at most; libjpeg-turbo's own fuzzers refuse more than 100. Each scan is a pass over every
// block of the image, so a file of thousands of empty scans decodes for minutes.
constexpr int maximumJpegScans = 100;
// The most pixels Qt's BMP decoder decodes: it refuses larger images, so as not to allocate what a
// forged header asks for.
constexpr qint64 maximumBmpPixels = qint64(16384) * 16384;
// The largest side of a HEIF image that is decoded at all (libheif refuses larger ones).
constexpr int maximumHeifSide = 20000;
// The most tiles a HEIF grid within that side needs: iPhones tile at 512 pixels, and this allows
// tiles half as large. libheif spends seconds on each thousand items before it decodes anything.
constexpr int maximumHeifTiles = ((maximumHeifSide + 255) / 256) * ((maximumHeifSide + 255) / 256);
// Its items: the tiles of the image and of as large an auxiliary image (depth, alpha), plus a few.
constexpr int maximumHeifItems = 2 * maximumHeifTiles + 64;
// The most strips (or tiles) the first directory of a TIFF may name: a 100-megapixel scan stored a
// row per strip has about 12,000. Beyond this the inspection does not list them.
constexpr qint64 maximumTiffStrips = 1'000'000;

// Follows the file's structure: JPEG segments (the frame header for decoderBufferBytes) and scans
// to the end-of-image marker, PNG chunks to IEND, GIF blocks to the trailer, the RIFF chunks of
// WebP, the strips or tiles of the first TIFF directory, the pixel rows a BMP header announces, the
// boxes and coded pictures of HEIF. Decoders of these formats read a cut-off file as a whole image
// with the rest blank, or fail in the same way as for any damage; this tells the two apart. Zeros
// where the format cannot have them (a download that reserved the file's size first) count as
// missing bytes.
Inspection inspect(Kind kind, const QByteArray &bytes);
Completeness completeness(Kind kind, const QByteArray &bytes);

} // namespace ImageFileFormat
