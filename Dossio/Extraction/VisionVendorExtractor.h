#pragma once

#include "Extraction/TextRecognizer.h"

#include <QImage>
#include <QSize>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

class QPdfDocument;

// Text recognition of the first page of a PDF or of an image, and the best vendor line among the
// recognised lines. Holds only its (stateless) recogniser; safe to use from several threads.
class VisionVendorExtractor final
{
public:
    struct VendorCandidate
    {
        QString text;
        double score = 0;

        bool operator==(const VendorCandidate &) const = default;
    };

    // Tesseract with its measured settings.
    VisionVendorExtractor();
    explicit VisionVendorExtractor(std::shared_ptr<const TextRecognizer> recognizer);

    // One recognition run on the first page: nothing when there is no page image or the recognition
    // fails. The full text and the vendor line can both be read from the same result.
    std::optional<QList<TextObservation>> recognizeFirstPage(const QString &filePath) const;

    // The recognised text of the first page, or "" on any failure.
    QString recognizedText(const QString &filePath) const;
    // The best vendor line of the first page, or nothing.
    std::optional<QString> extractVendor(const QString &filePath) const;

    // The line texts, untrimmed, joined with "\n".
    static QString recognizedText(const QList<TextObservation> &observations);
    // The text of the highest-scoring candidate; the first of equal scores wins.
    static std::optional<QString> extractVendor(const QList<TextObservation> &observations);
    static std::optional<VendorCandidate> vendorCandidate(const TextObservation &observation);
    static bool isPlausibleVendorLine(const QString &text);

    // Page images are at most this many pixels on their long side: recognition needs no more, and a
    // 100-megapixel photo or an outsized page then costs a fraction of its full size.
    static constexpr int maximumImageSide = 4000;
    // Decoding an image may take this much memory (Qt's default of 128 MB refuses a 600-dpi A4
    // scan); the reading process's own memory limit is the real bound.
    static constexpr int imageAllocationLimitMegabytes = 1024;

    static std::optional<PageImage> pageImage(const QString &filePath);
    // The first image of an image file (see ImageDecoder::decodeFirstImage), at most
    // maximumImageSide pixels on its long side; nothing when it is not a regular file or cannot be
    // decoded.
    static std::optional<PageImage> decodeImage(const QString &filePath);
    // Image files larger than this are not read: no receipt or scan comes near it.
    static constexpr qint64 maximumImageFileBytes = qint64(512) * 1024 * 1024;
    // The first PDF page at twice its size in points on opaque white, or nothing.
    static std::optional<QImage> renderFirstPDFPage(const QString &filePath);
    static std::optional<QImage> renderFirstPDFPage(QPdfDocument &document);
    // Twice the page size in points as whole pixels (truncated), scaled down to at most
    // maximumImageSide pixels on the long side; nothing when a side is not finite or below one pixel.
    static std::optional<QSize> pagePixelSize(const QSizeF &points);

    const std::shared_ptr<const TextRecognizer> &recognizer() const { return m_recognizer; }

private:
    std::shared_ptr<const TextRecognizer> m_recognizer;
};
