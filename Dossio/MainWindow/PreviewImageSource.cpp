#include "PreviewImageSource.h"

#include "Common/ImageFileFormat.h"
#include "Common/RegularFileRead.h"
#include "Extraction/DocumentReading.h"

#include <QBuffer>
#include <QFuture>
#include <QImageReader>
#include <QMutex>
#include <QPromise>
#include <QThreadPool>

namespace {

// Images above this many pixels are decoded at half, a quarter ... of their size: the preview shows
// them fitted to a pane anyway, and the image reader refuses to allocate images above 128 MB.
// Power-of-two factors let JPEG decode straight to the smaller size.
constexpr qint64 maxDecodedPixels = 24'000'000;
// Larger image files are not shown; the document reader does not read them either.
constexpr qint64 maximumFileBytes = qint64(512) * 1024 * 1024;

QImage decodeHere(const QByteArray &bytes, const QByteArray &decoder)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader imageReader(&buffer, decoder);
    imageReader.setAutoDetectImageFormat(false);
    imageReader.setAutoTransform(true);
    const QSize size = imageReader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxDecodedPixels) {
        int divisor = 2;
        while (qint64(size.width() / divisor) * (size.height() / divisor) > maxDecodedPixels)
            divisor *= 2;
        imageReader.setScaledSize(
            QSize(std::max(1, size.width() / divisor), std::max(1, size.height() / divisor)));
    }
    return imageReader.read();
}

QImage decodeInReader(const DocumentReader &reader, const QString &path)
{
    DocumentReadOptions options;
    options.previewImage = true;
    const DocumentReadResult result = reader.read(path, options, nullptr);
    return result.ok() ? QImage::fromData(result.reading->previewPNG, "PNG") : QImage();
}

} // namespace

void PreviewImageSource::load(const std::shared_ptr<const DocumentReader> &reader, const QString &path,
                              QObject *context, std::function<void(const QImage &)> done)
{
    const RegularFileRead::Snapshot file = RegularFileRead::readWhole(path, maximumFileBytes);
    const ImageFileFormat::Kind kind =
        file.ok() ? ImageFileFormat::sniff(file.bytes.left(ImageFileFormat::sniffBytes))
                  : ImageFileFormat::Kind::unknown;
    if (kind != ImageFileFormat::Kind::heif) {
        const QByteArray decoder = ImageFileFormat::qtDecoderName(kind);
        done(decoder.isEmpty() ? QImage() : decodeHere(file.bytes, decoder));
        return;
    }
    auto promise = std::make_shared<QPromise<QImage>>();
    QFuture<QImage> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, reader, path] {
        promise->addResult(reader ? decodeInReader(*reader, path) : QImage());
        promise->finish();
    });
    future.then(context, [done = std::move(done)](const QImage &image) { done(image); });
}
