#include "Extraction/ImageDecoder.h"

#include <QBuffer>
#include <QImageIOHandler>
#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace {

using Outcome = ImageDecoder::Result::Outcome;
using ImageFileFormat::Kind;

// The largest side libheif is allowed to announce: above a 100-megapixel photo's, far below what
// would let a forged header ask for gigabytes.
constexpr int maximumHeifSide = ImageFileFormat::maximumHeifSide;

// QImageReader reports the EXIF orientation as the transformation that turns the image upright.
int exifOrientation(QImageIOHandler::Transformations transformation)
{
    switch (static_cast<int>(transformation)) {
    case QImageIOHandler::TransformationMirror:
        return 2;
    case QImageIOHandler::TransformationRotate180:
        return 3;
    case QImageIOHandler::TransformationFlip:
        return 4;
    case QImageIOHandler::TransformationFlipAndRotate90:
        return 5;
    case QImageIOHandler::TransformationRotate90:
        return 6;
    case QImageIOHandler::TransformationMirrorAndRotate90:
        return 7;
    case QImageIOHandler::TransformationRotate270:
        return 8;
    default:
        return 1;
    }
}

QImage capped(QImage image, int maximumSide)
{
    if (image.width() <= maximumSide && image.height() <= maximumSide)
        return image;
    // Smooth scaling works on 32-bit pixels: a huge grey or indexed image (a 16000-pixel scan that
    // the decoder could not shrink while decoding) would first be converted whole, at four times
    // its size. Above twice the target it is first thinned, in its own format, to twice the target.
    const int longSide = std::max(image.width(), image.height());
    if (image.depth() < 32 && longSide > 2 * maximumSide) {
        image = image.scaled(QSize(2 * maximumSide, 2 * maximumSide), Qt::KeepAspectRatio,
                             Qt::FastTransformation);
    }
    return image.scaled(QSize(maximumSide, maximumSide), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The resolution the recogniser is told must be the one of the decoded pixels.
void scaleResolution(QImage &image, int fullWidth)
{
    if (fullWidth > 0 && image.width() != fullWidth) {
        const double factor = double(image.width()) / fullWidth;
        image.setDotsPerMeterX(qRound(image.dotsPerMeterX() * factor));
        image.setDotsPerMeterY(qRound(image.dotsPerMeterY() * factor));
    }
}

ImageDecoder::Result decodedAs(QImage image, int orientation)
{
    ImageDecoder::Result result;
    result.outcome = Outcome::decoded;
    result.page = PageImage{std::move(image), orientation};
    return result;
}

ImageDecoder::Result failedAs(Outcome outcome)
{
    ImageDecoder::Result result;
    result.outcome = outcome;
    return result;
}

// The size libjpeg decodes to when asked for `target`: the full size shrunk by the smallest of its
// factors 1/8 to 8/8 that still covers the target; Qt then scales that to the target.
QSize jpegDecodedSize(const QSize &full, const QSize &target)
{
    const double shrink =
        std::min(double(full.width()) / target.width(), double(full.height()) / target.height());
    const int eighths = std::clamp(int(std::ceil(8 / shrink)), 1, 8);
    return QSize(int((qint64(full.width()) * eighths + 7) / 8),
                 int((qint64(full.height()) * eighths + 7) / 8));
}

ImageDecoder::Result decodeWithQt(const QByteArray &bytes, Kind kind, qint64 decoderBufferBytes,
                                  int maximumSide, int allocationLimitMegabytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, ImageFileFormat::qtDecoderName(kind));
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    reader.setAllocationLimit(allocationLimitMegabytes);
    if (!reader.canRead())
        return failedAs(Outcome::undecodable);
    const int orientation = exifOrientation(reader.transformation());
    const QSize fullSize = reader.size();
    const std::optional<QSize> decodedSize = ImageDecoder::cappedImageSize(fullSize, maximumSide);
    const int bitsPerPixel = QImage::toPixelFormat(reader.imageFormat()).bitsPerPixel();
    // JPEG decodes straight to a smaller size, and so do colour PNGs (Qt turns grey and indexed
    // ones into 32-bit pixels first, at four times their size: those are made smaller here). Every
    // other decoder gives the whole image, which the reader would only scale afterwards.
    const bool shrinksWhileDecoding =
        reader.supportsOption(QImageIOHandler::ScaledSize) && (kind == Kind::jpeg || bitsPerPixel >= 24);
    const bool shrinks = shrinksWhileDecoding && decodedSize && *decodedSize != fullSize;
    if (shrinks)
        reader.setScaledSize(*decodedSize);
    // What decoding holds at once: the decoder's own buffer and the image Qt allocates (at the size
    // the decoder shrinks to). Qt's allocation limit refuses too large an image as it would any
    // damage, and a decoder that cannot get its buffer fails alike: refused here with its reason.
    const QSize allocated = !shrinks             ? fullSize
                            : kind == Kind::jpeg ? jpegDecodedSize(fullSize, *decodedSize)
                                                 : *decodedSize;
    // A decoder that tells no format beforehand (WebP's) is counted at 32 bits, what it gives.
    const int countedBits = bitsPerPixel > 0 ? std::max(bitsPerPixel, 8) : 32;
    const auto megabytesAt = [&](int bits) {
        return (double(allocated.width()) * allocated.height() * bits / 8 + double(decoderBufferBytes)) /
               (1024 * 1024);
    };
    if (fullSize.isValid() && megabytesAt(countedBits) > allocationLimitMegabytes)
        return failedAs(Outcome::tooLarge);
    QImage image = reader.read();
    // Some decoders allocate 32-bit pixels whatever the file holds.
    if (image.isNull() && fullSize.isValid() && megabytesAt(32) > allocationLimitMegabytes)
        return failedAs(Outcome::tooLarge);
    if (image.isNull())
        return failedAs(Outcome::undecodable);
    // A reader that ignored the scaled size, or one that knew no size beforehand.
    image = capped(std::move(image), maximumSide);
    if (fullSize.isValid())
        scaleResolution(image, fullSize.width());
    return decodedAs(std::move(image), orientation);
}

Outcome heifFailure(const heif_error &error)
{
    if (error.code == heif_error_Unsupported_filetype || error.code == heif_error_Unsupported_feature)
        return Outcome::unsupported;
    if (error.subcode == heif_suberror_End_of_data)
        return Outcome::damaged;
    if (error.code == heif_error_Memory_allocation_error ||
        error.subcode == heif_suberror_Security_limit_exceeded)
        return Outcome::tooLarge;
    return Outcome::undecodable;
}

ImageDecoder::Result decodeHeif(const QByteArray &bytes, int maximumSide)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { heif_init(nullptr); });

    const std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                              &heif_context_free);
    if (!context)
        return failedAs(Outcome::undecodable);
    heif_context_set_maximum_image_size_limit(context.get(), maximumHeifSide);
    // Tiles in the calling thread: the reader's memory must not depend on the core count.
    heif_context_set_max_decoding_threads(context.get(), 0);
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                                  size_t(bytes.size()), nullptr);
    if (error.code != heif_error_Ok)
        return failedAs(heifFailure(error));
    heif_image_handle *rawHandle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
    if (error.code != heif_error_Ok)
        return failedAs(heifFailure(error));
    const std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(
        rawHandle, &heif_image_handle_release);
    const std::unique_ptr<heif_decoding_options, decltype(&heif_decoding_options_free)> options(
        heif_decoding_options_alloc(), &heif_decoding_options_free);
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    heif_image *rawImage = nullptr;
    error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                              options.get());
    if (error.code != heif_error_Ok)
        return failedAs(heifFailure(error));
    const std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, &heif_image_release);
    int stride = 0;
    const uint8_t *pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0 || stride < width * 3)
        return failedAs(Outcome::undecodable);
    // Wraps libheif's pixels; scaling or copying makes the image its own before they are released.
    const QImage wrapped(pixels, width, height, stride, QImage::Format_RGB888);
    QImage result = wrapped.width() > maximumSide || wrapped.height() > maximumSide
                        ? capped(wrapped, maximumSide)
                        : wrapped.copy();
    if (result.isNull())
        return failedAs(Outcome::undecodable);
    scaleResolution(result, width);
    return decodedAs(std::move(result), 1);
}

} // namespace

namespace ImageDecoder {

Result decodeFirstImage(const QByteArray &bytes, int maximumSide, int allocationLimitMegabytes)
{
    const Kind kind = ImageFileFormat::sniff(bytes.left(ImageFileFormat::sniffBytes));
    switch (kind) {
    case Kind::svg:
        return failedAs(Outcome::drawing);
    case Kind::markup:
        return failedAs(Outcome::notImage);
    case Kind::unknown:
    case Kind::jpeg2000:
    case Kind::pdf:
        return failedAs(Outcome::unsupported);
    default:
        break;
    }
    const ImageFileFormat::Inspection inspection = ImageFileFormat::inspect(kind, bytes);
    if (inspection.exceededLimit) {
        Result excessive = failedAs(Outcome::excessive);
        excessive.exceededLimit = inspection.exceededLimit;
        return excessive;
    }
    if (inspection.completeness == ImageFileFormat::Completeness::truncated)
        return failedAs(Outcome::damaged);
    if (kind == Kind::heif)
        return decodeHeif(bytes, maximumSide);
    if (kind == Kind::bmp && qint64(inspection.declaredSize.width()) * inspection.declaredSize.height() >
                                 ImageFileFormat::maximumBmpPixels)
        return failedAs(Outcome::tooLarge);
    return decodeWithQt(bytes, kind, inspection.decoderBufferBytes, maximumSide, allocationLimitMegabytes);
}

std::optional<QSize> cappedImageSize(const QSize &size, int maximumSide)
{
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    if (size.width() <= maximumSide && size.height() <= maximumSide)
        return size;
    QSize result = size.scaled(QSize(maximumSide, maximumSide), Qt::KeepAspectRatio);
    return result.expandedTo(QSize(1, 1));
}

} // namespace ImageDecoder
