#pragma once

#include "Common/ImageFileFormat.h"
#include "Extraction/TextRecognizer.h"

#include <QByteArray>
#include <QSize>

#include <optional>

// Decodes the first image of an image file's bytes for recognition, in the document reader. Only
// the formats named in ImageFileFormat are decoded, each with its own decoder and never with one
// the content picks: PNG, JPEG, GIF, BMP, TIFF and WebP with Qt's readers, HEIC/HEIF with libheif.
// Safe on any thread; keeps nothing between calls.
namespace ImageDecoder {

struct Result
{
    enum class Outcome {
        decoded,
        // A drawing (SVG), not a scan or photo.
        drawing,
        unsupported,
        // Cut off or still being written.
        damaged,
        undecodable,
        // Decoding it would take more memory than one image may have (its pixels and what its
        // decoder holds besides), or its decoder refuses an image of that size.
        tooLarge,
        // Its structure goes beyond one of the limits of ImageFileFormat (exceededLimit tells
        // which); refused before decoding.
        excessive,
        // Markup that is no drawing (a web page).
        notImage,
    };
    Outcome outcome = Outcome::undecodable;
    std::optional<ImageFileFormat::StructureLimit> exceededLimit;
    std::optional<PageImage> page;
};

// The image at most maximumSide pixels on its long side (aspect kept; the resolution it reports
// scaled alike). HEIC/HEIF images come upright (libheif applies their rotation and mirroring),
// others with their EXIF orientation. allocationLimitMegabytes bounds what decoding one image
// holds; it is checked before decoding, from the size the file declares. JPEG and colour PNG decode
// straight to the smaller size (for a picture of a few thousand pixels, a fraction of the whole
// image), except that a JPEG of several scans holds every coefficient of its full size meanwhile;
// other formats decode whole, and are then made smaller.
Result decodeFirstImage(const QByteArray &bytes, int maximumSide, int allocationLimitMegabytes);

// The size an image of `size` is decoded at; nothing for an unknown or empty size.
std::optional<QSize> cappedImageSize(const QSize &size, int maximumSide);

} // namespace ImageDecoder
